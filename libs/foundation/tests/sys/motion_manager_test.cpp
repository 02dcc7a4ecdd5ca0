#include "sys/motion_manager.h"

#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the listeners saw.
struct Observer {
    std::vector<std::uint32_t> availability;
    std::vector<MotionPositionData> positions;

    static void onAvailability(void* self, std::uint32_t value) {
        static_cast<Observer*>(self)->availability.push_back(value);
    }
    static void onPosition(void* self, const MotionPositionData* data) {
        static_cast<Observer*>(self)->positions.push_back(*data);
    }
    void attach(sys::MotionManager* manager) {
        manager->availabilityListeners.add(onAvailability, this);
        manager->positionListeners.add(onPosition, this);
    }
};

class MotionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 16, 128, nullptr);
        ASSERT_NE(queue_, nullptr);
        const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        savedAddress_ = system != nullptr ? system : "";
        hadAddress_ = system != nullptr;
    }
    void TearDown() override {
        if (hadAddress_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        sys::destroyTaskQueueManaged(queue_);
    }

    template<class Condition>
    bool runUntil(Condition condition, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            queue_->execute(-1);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    sys::TaskQueueManaged* queue_ = nullptr;
    std::string savedAddress_;
    bool hadAddress_ = false;
};

// A private bus daemon with the GeoClue mock (tests/data/location/geoclue.py) on it; both processes end
// with the object.
class GeoClueMock {
public:
    ~GeoClueMock() {
        if (bus_ != nullptr)
            sd_bus_flush_close_unref(bus_);
        endProcess(mockPid_);
        endProcess(daemonPid_);
    }

    bool start(const char* parameters) {
        if (!startDaemon())
            return false;
        const std::string templatePath = std::string(KV_TEST_DATA_DIR) + "/location/geoclue.py";
        if (!spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", templatePath, "--parameters",
                    parameters},
                   "DBUS_SYSTEM_BUS_ADDRESS=" + address_, -1, mockPid_))
            return false;
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (serviceReady())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    const std::string& address() const { return address_; }

    void moveTo(double latitude, double longitude) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(bus_, kService, kManagerPath, "org.freedesktop.DBus.Mock", "MoveTo",
                                     &error, nullptr, "dd", latitude, longitude),
                  0)
            << (error.message != nullptr ? error.message : "");
        sd_bus_error_free(&error);
    }

    std::string clientSettings() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string settings;
        const char* text = nullptr;
        if (sd_bus_call_method(bus_, kService, kManagerPath, "org.freedesktop.DBus.Mock", "GetClientSettings",
                               &error, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "s", &text) > 0)
            settings = text;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return settings;
    }

private:
    static constexpr const char* kService = "org.freedesktop.GeoClue2";
    static constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";

    bool serviceReady() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int owned = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", kService) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return owned != 0;
    }

    bool startDaemon() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const bool spawned =
            spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=3"}, "",
                  fds[1], daemonPid_);
        close(fds[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (spawned && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t got = read(fds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            line.append(chunk, static_cast<std::size_t>(got));
        }
        close(fds[0]);
        const std::size_t end = line.find('\n');
        if (end == std::string::npos || line.compare(0, 5, "unix:") != 0)
            return false;
        address_ = line.substr(0, end);
        return true;
    }

    static bool spawn(const std::vector<std::string>& args, const std::string& extraEnvironment,
                      int addressFd, pid_t& pid) {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::string extra = extraEnvironment;
        std::vector<char*> envp;
        if (!extra.empty())
            envp.push_back(extra.data());
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0)
                envp.push_back(*entry);
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (addressFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            pid = -1;
        return result == 0;
    }

    static void endProcess(pid_t& pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }

    std::string address_;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
    sd_bus* bus_ = nullptr;
};

} // namespace

// --- Reports reaching the listeners ----------------------------------------------------------------------

TEST_F(MotionManagerTest, AvailabilityListenersHearOnlyChanges) {
    // A manager without a system source: the test plays the system's part.
    auto* manager = utils::createHeapObject<sys::MotionManager>(nullptr, queue_);
    Observer observer;
    observer.attach(manager);
    // 2 (no data), 2 (initialising), 0, 0, 1: the starting value and repeats are not news.
    for (std::uint32_t value : {2u, 2u, 0u, 0u, 1u})
        manager->postAvailability(value);
    queue_->execute(-1);
    EXPECT_EQ(observer.availability, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(manager->availability(), 1u);
    utils::destroyHeapObject(manager);
}

TEST_F(MotionManagerTest, EveryPositionReportReachesTheListeners) {
    auto* manager = utils::createHeapObject<sys::MotionManager>(nullptr, queue_);
    Observer observer;
    observer.attach(manager);
    EXPECT_FALSE(manager->hasPosition());
    manager->postPosition(11.5, 48.1, 100);
    manager->postPosition(11.5, 48.1, 200); // unchanged position, still passed on
    queue_->execute(-1);
    ASSERT_EQ(observer.positions.size(), 2u);
    EXPECT_EQ(observer.positions[1].timestamp, 200);
    EXPECT_TRUE(manager->hasPosition());
    EXPECT_EQ(manager->flags() & sys::MotionManager::kFlagHasPosition, sys::MotionManager::kFlagHasPosition);
    EXPECT_EQ(manager->latestPosition().longitude, 11.5);
    EXPECT_EQ(manager->latestPosition().latitude, 48.1);

    // A listener that leaves during a report is not called again; the others still are.
    struct Leaver {
        sys::MotionManager* manager;
        int calls = 0;
        static void onPosition(void* self, const MotionPositionData*) {
            auto* leaver = static_cast<Leaver*>(self);
            ++leaver->calls;
            leaver->manager->positionListeners.remove(nullptr, leaver);
        }
    } leaver{manager};
    manager->positionListeners.add(Leaver::onPosition, &leaver);
    manager->postPosition(1, 2, 300);
    manager->postPosition(1, 2, 400);
    queue_->execute(-1);
    EXPECT_EQ(leaver.calls, 1);
    EXPECT_EQ(observer.positions.size(), 4u);
    utils::destroyHeapObject(manager);
}

TEST_F(MotionManagerTest, DestroyingCancelsQueuedReports) {
    auto* manager = utils::createHeapObject<sys::MotionManager>(nullptr, queue_);
    manager->postPosition(1, 2, 3);
    manager->postAvailability(0);
    utils::destroyHeapObject(manager);
    queue_->execute(-1); // would touch the freed manager if the tasks were still queued
}

// --- The system's location service -----------------------------------------------------------------------

TEST_F(MotionManagerTest, WithoutALocationServiceNothingIsReported) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvara-test-bus", 1);
    sys::MotionManager* manager = sys::createMotionManager(nullptr, queue_);
    ASSERT_NE(manager, nullptr);
    Observer observer;
    observer.attach(manager);
    runUntil([] { return false; }, 300);
    EXPECT_EQ(manager->availability(), sys::kLocationUnknown);
    EXPECT_FALSE(manager->hasPosition());
    EXPECT_TRUE(observer.availability.empty());
    sys::destroyMotionManager(manager);
}

TEST_F(MotionManagerTest, GeoClueReportsPositionsAndAvailability) {
    GeoClueMock mock;
    ASSERT_TRUE(mock.start("{}")) << "private bus with the GeoClue mock";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address().c_str(), 1);
    sys::MotionManager* manager = sys::createMotionManager(nullptr, queue_);
    Observer observer;
    observer.attach(manager);

    ASSERT_TRUE(runUntil([&] { return manager->availability() == sys::kLocationAvailable; }));
    EXPECT_EQ(mock.clientSettings(), "kelvara 60 8");
    EXPECT_FALSE(manager->hasPosition()) << "GeoClue had no location yet";

    mock.moveTo(48.137, 11.575);
    ASSERT_TRUE(runUntil([&] { return observer.positions.size() == 1; }));
    EXPECT_DOUBLE_EQ(observer.positions[0].latitude, 48.137);
    EXPECT_DOUBLE_EQ(observer.positions[0].longitude, 11.575);
    EXPECT_GT(observer.positions[0].timestamp, 0);
    mock.moveTo(48.137, 11.575);
    ASSERT_TRUE(runUntil([&] { return observer.positions.size() == 2; }));
    EXPECT_EQ(observer.availability, (std::vector<std::uint32_t>{0}));
    sys::destroyMotionManager(manager);
}

TEST_F(MotionManagerTest, RefusedByGeoClueReportsDisabled) {
    GeoClueMock mock;
    ASSERT_TRUE(mock.start("{\"refuse\": true}"));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address().c_str(), 1);
    sys::MotionManager* manager = sys::createMotionManager(nullptr, queue_);
    Observer observer;
    observer.attach(manager);
    ASSERT_TRUE(runUntil([&] { return !observer.availability.empty(); }));
    EXPECT_EQ(observer.availability, (std::vector<std::uint32_t>{sys::kLocationDisabled}));
    sys::destroyMotionManager(manager);
}
