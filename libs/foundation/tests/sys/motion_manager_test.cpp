#include "sys/motion_manager.h"

#include "support/private_dbus.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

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
        if (hadAddress_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_.c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        sys::destroyTaskQueueManaged(queue_);
    }

    template<class Condition>
    bool runUntil(Condition condition, int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            queue_->execute(-1);
            if (condition()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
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
    bool start(const char* parameters) {
        const std::string templatePath = std::string(KV_TEST_DATA_DIR) + "/location/geoclue.py";
        return dbus_.start(templatePath, {"--parameters", parameters}, kService, "GeoClue");
    }

    const std::string& address() const { return dbus_.address(); }

    void moveTo(double latitude, double longitude) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        EXPECT_GE(sd_bus_call_method(dbus_.bus(), kService, kManagerPath, "org.freedesktop.DBus.Mock",
                                     "MoveTo", &error, nullptr, "dd", latitude, longitude),
                  0)
            << (error.message != nullptr ? error.message : "");
        sd_bus_error_free(&error);
    }

    std::string clientSettings() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string settings;
        const char* text = nullptr;
        if (sd_bus_call_method(dbus_.bus(), kService, kManagerPath, "org.freedesktop.DBus.Mock",
                               "GetClientSettings", &error, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "s", &text) > 0) {
            settings = text;
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return settings;
    }

private:
    static constexpr const char* kService = "org.freedesktop.GeoClue2";
    static constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";

    testing_support::PrivateDbus dbus_;
};

} // namespace

// --- Reports reaching the listeners ----------------------------------------------------------------------

TEST_F(MotionManagerTest, AvailabilityListenersHearOnlyChanges) {
    // A manager without a system source: the test plays the system's role.
    auto* manager = utils::createHeapObject<sys::MotionManager>(nullptr, queue_);
    Observer observer;
    observer.attach(manager);
    // 2 (no data), 2 (initialising), 0, 0, 1: the starting value and repeats are not news.
    for (std::uint32_t value : {2u, 2u, 0u, 0u, 1u}) {
        manager->postAvailability(value);
    }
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
    Observer observer;
    observer.attach(manager);
    manager->postPosition(1, 2, 3);
    manager->postAvailability(0);
    utils::destroyHeapObject(manager);
    queue_->execute(-1); // would touch the freed manager if the tasks were still queued
    EXPECT_TRUE(observer.positions.empty());
    EXPECT_TRUE(observer.availability.empty());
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
