// What the camera does on its own: the messages a device sends (changed settings, restarts, bandwidth check
// results, analytics alarms), closing connections that never log in, and the bound on connections.
#include "camsim/camera.h"
#include "device/config_store.h"
#include "support/voq_test_client.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace camsim {
namespace {

namespace wire = voqplus::wire;
using namespace std::chrono_literals;
using test::VoqTestClient;

constexpr uint32_t kMessagesWriteUnitName = 0x00241431;
constexpr uint32_t kUnitNameChanged = 0x00241430;
constexpr uint32_t kMessagesReadMac = 0x00BC0C30;
constexpr uint32_t kRestarting = 0x08110030;
constexpr uint32_t kStartBandwidthCheck = 0x0B640831;
constexpr uint32_t kBandwidthCheckResult = 0x0B660C30;
constexpr uint32_t kAnalyticsAlarm = 0x08070C30;

CameraOptions messagesOptions(const std::string& address) {
    CameraOptions o;
    o.address = address;
    o.voqPort = 0;
    o.scanPort = 41517;
    o.servicePassword = "svc-secret";
    o.userPassword = "usr-secret";
    o.rebootDuration = 100ms;
    return o;
}

// The clock of the log-in time-out: it stands still until the test moves it on, so that a log-in on a
// loaded machine takes as long as it takes and a time-out comes when the test says.
class MessagesLoginClock {
public:
    std::function<std::chrono::steady_clock::time_point()> function() {
        return [this] { return start_ + std::chrono::milliseconds(offset_.load()); };
    }
    void advance(std::chrono::milliseconds by) { offset_ += by.count(); }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> offset_{0};
};

std::unique_ptr<VoqTestClient> messagesLoggedIn(const Camera& camera, const std::string& user = "service",
                                                const std::string& password = "svc-secret") {
    auto client = std::make_unique<VoqTestClient>();
    if (!client->connect(camera.address(), camera.voqPort())) {
        return nullptr;
    }
    auto login = client->login(user, password);
    return login && login->result == 0 ? std::move(client) : nullptr;
}

// The next message with `code`, also among the frames a request set aside.
std::optional<wire::Frame> messageWithCode(VoqTestClient& client, uint32_t code,
                                           std::chrono::milliseconds timeout = 10s) {
    for (auto it = client.others.begin(); it != client.others.end(); ++it) {
        if (it->header.kind == wire::FrameKind::Message && it->header.code == code) {
            wire::Frame frame = *it;
            client.others.erase(it);
            return frame;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto frame = client.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!frame) {
            return std::nullopt;
        }
        if (frame->header.kind == wire::FrameKind::Message && frame->header.code == code) {
            return frame;
        }
    }
    return std::nullopt;
}

// A plain TCP connection that never starts TLS; true when the camera closes it within the time-out.
bool closedByPeer(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

TEST(DeviceMessages, EveryLoggedInClientHearsOfAChangedSetting) {
    Camera camera(messagesOptions("127.0.26.1"));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto writer = messagesLoggedIn(camera);
    auto watcher = messagesLoggedIn(camera, "user", "usr-secret");
    ASSERT_TRUE(writer && watcher);
    const Bytes name = ConfigStore::utf16("Gate");
    const auto answer = writer->request(kMessagesWriteUnitName, 0, name);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->header.result, 0u);
    for (VoqTestClient* client : {watcher.get(), writer.get()}) {
        const auto message = messageWithCode(*client, kUnitNameChanged);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->payload, name);
        EXPECT_EQ(message->header.session, client->session());
    }
    // A refused write changes nothing and says nothing.
    const auto refused = watcher->request(kMessagesWriteUnitName, 0, ConfigStore::utf16("No"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->header.result, 0xA0u);
    ASSERT_TRUE(
        writer->request(kMessagesReadMac, 0, {})); // anything sent after the refusal has arrived by now
    EXPECT_FALSE(messageWithCode(*writer, kUnitNameChanged, 0ms));
}

TEST(DeviceMessages, ARestartIsAnnouncedBeforeTheConnectionCloses) {
    Camera camera(messagesOptions("127.0.26.2"));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto client = messagesLoggedIn(camera);
    ASSERT_TRUE(client);
    camera.reboot();
    const auto message = messageWithCode(*client, kRestarting);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, Bytes{1});
    EXPECT_FALSE(client->receive(10s));
    EXPECT_NE(client->state(), VoqTestClient::State::Open);
}

TEST(DeviceMessages, ABandwidthCheckEndsWithItsResult) {
    Camera camera(messagesOptions("127.0.26.3"));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto client = messagesLoggedIn(camera);
    ASSERT_TRUE(client);
    const auto answer = client->request(kStartBandwidthCheck, 0, ConfigStore::u32(200));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->header.result, 0u);
    const auto result = messageWithCode(*client, kBandwidthCheckResult);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->payload.size(), 8u);
    EXPECT_EQ(Bytes(result->payload.begin(), result->payload.begin() + 4), ConfigStore::u32(0)) << "status";
    EXPECT_NE(Bytes(result->payload.begin() + 4, result->payload.end()), ConfigStore::u32(0)) << "kbit/s";
}

TEST(DeviceMessages, TheAnalyticsAlarmComesAndGoesOnItsOwn) {
    auto o = messagesOptions("127.0.26.4");
    o.alarmInterval = 50ms;
    Camera camera(o);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto client = messagesLoggedIn(camera);
    ASSERT_TRUE(client);
    bool sawOn = false;
    bool sawOff = false;
    while (!(sawOn && sawOff)) {
        const auto alarm = messageWithCode(*client, kAnalyticsAlarm);
        ASSERT_TRUE(alarm);
        ASSERT_GE(alarm->payload.size(), 2u);
        ((alarm->payload[0] & 0x80) != 0 ? sawOn : sawOff) = true;
    }
}

TEST(DeviceLimits, ConnectionsThatDoNotLogInAreClosed) {
    MessagesLoginClock clock;
    auto o = messagesOptions("127.0.26.5");
    o.loginTimeout = 5s;
    o.loginClock = clock.function();
    Camera camera(o);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto early = messagesLoggedIn(camera); // logged in before the time-out: stays

    VoqTestClient silent; // TLS, then nothing
    ASSERT_TRUE(silent.connect(camera.address(), camera.voqPort()));
    const int bare = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); // not even TLS
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(camera.voqPort());
    inet_pton(AF_INET, camera.address().c_str(), &to.sin_addr);
    ASSERT_EQ(::connect(bare, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return camera.connectionCount() == 3; })) << "all accepted";
    clock.advance(5s); // the deadline of the two that did not log in

    EXPECT_FALSE(silent.receive(60s));
    EXPECT_NE(silent.state(), VoqTestClient::State::Open) << "a TLS connection without log-in";
    EXPECT_TRUE(closedByPeer(bare, 60s)) << "a TCP connection without TLS";
    ::close(bare);
    ASSERT_TRUE(early);
    const auto answer = early->request(kMessagesReadMac, 0, {});
    ASSERT_TRUE(answer) << "the logged-in connection outlived the time-out";
    EXPECT_EQ(answer->header.result, 0u);
}

TEST(DeviceLimits, AnonymousConnectionsAreTimedOutCountedAndToldNothing) {
    MessagesLoginClock clock;
    auto o = messagesOptions("127.0.26.7");
    o.loginTimeout = 8s;
    o.loginClock = clock.function();
    o.maxConnections = 2;
    Camera camera(o);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto service = messagesLoggedIn(camera);
    auto anonymous = messagesLoggedIn(camera, "", "");
    ASSERT_TRUE(service && anonymous);
    EXPECT_FALSE(messagesLoggedIn(camera)) << "the anonymous connection holds a slot";

    const auto written = service->request(kMessagesWriteUnitName, 0, ConfigStore::utf16("Hall"));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->header.result, 0u);
    ASSERT_TRUE(messageWithCode(*service, kUnitNameChanged)) << "a logged-in account hears of the change";

    // The anonymous connection hears nothing and is closed at the log-in time-out.
    clock.advance(8s);
    int messages = 0;
    while (auto frame = anonymous->receive(60s)) {
        messages += frame->header.kind == wire::FrameKind::Message ? 1 : 0;
    }
    EXPECT_EQ(messages, 0);
    EXPECT_NE(anonymous->state(), VoqTestClient::State::Open) << "closed at the log-in time-out";
    ASSERT_TRUE(testing_support::waitUntil([&] { return camera.connectionCount() < 2; }));
    EXPECT_TRUE(messagesLoggedIn(camera)) << "its slot is free again";
}

TEST(DeviceLimits, ConnectionsBeyondTheBoundAreTurnedAway) {
    auto o = messagesOptions("127.0.26.6");
    o.maxConnections = 2;
    Camera camera(o);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto first = messagesLoggedIn(camera);
    auto second = messagesLoggedIn(camera);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(messagesLoggedIn(camera)) << "a third connection";
    first.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return camera.connectionCount() < 2; }));
    EXPECT_TRUE(messagesLoggedIn(camera)) << "room again once one has gone";
}

} // namespace
} // namespace camsim
