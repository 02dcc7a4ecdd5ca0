// Requests that arrive while a connection is still connecting, shaking hands or logging in.

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "support/voq_test_support.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

constexpr uint32_t kConnReadSoftwareVersion = 0x002F1030;
const uint32_t kConnConnectionCodes[] = {kMsgConnected,    kMsgDisconnected,   kMsgConnectFailed,
                                         kMsgLoginRefused, kMsgConnectionLost, kMsgDeviceRefused};

std::chrono::nanoseconds processCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class ConnectingTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = startCamera(cameraOptions(45));
        ASSERT_TRUE(camera_);
        System::setOption(kOptionProxy, "");
        VoqClient::setConnectTimeout(60000); // a loaded machine may take long; nothing here waits for it
    }
    void TearDown() override { System::setOption(kOptionProxy, ""); }

    // Sends `count` reads and expects each answered, after one log-in and no failure.
    static void expectAnswered(Recorder& messages, Recorder& answers, size_t count, const std::string& what) {
        ASSERT_TRUE(answers.waitFor(count, 60000ms)) << what;
        for (const Event& e : answers.events()) {
            EXPECT_EQ(e.result, kSuccess) << what << ": result 0x" << std::hex << e.result;
        }
        EXPECT_EQ(messages.countCode(kMsgConnected), 1u) << what;
        EXPECT_EQ(messages.countCode(kMsgConnectFailed), 0u) << what;
    }

    std::unique_ptr<camsim::Camera> camera_;
};

TEST_F(ConnectingTest, RequestsWhileAPhaseIsHeldDoNotCancelIt) {
    struct Case {
        const char* phase;
        bool throughProxy; // a held proxy answers CONNECT late; a held relay lets no handshake byte through
    };
    const Case cases[] = {{"waiting for the proxy's answer", true}, {"TLS handshake", false}};
    int host = 46;
    for (const Case& c : cases) {
        Relay relay(loopbackAddress(host), camera_->address(), camera_->voqPort(), c.throughProxy);
        relay.freeze();
        std::string url = "voqp://" + loopbackAddress(host) + ":" + std::to_string(relay.port());
        if (c.throughProxy) {
            url = voqUrl(*camera_);
            System::setOption(kOptionProxy,
                              (loopbackAddress(host) + ":" + std::to_string(relay.port())).c_str());
        }
        ++host;
        Recorder messages, answers;
        VoqClient client(url.c_str(), Credentials("service", "service-pw"), 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
        client.connect();
        ASSERT_TRUE(relay.waitForConnections(1)) << c.phase;
        for (int i = 0; i < 3; ++i) {
            client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        }
        relay.thaw();
        expectAnswered(messages, answers, 3, c.phase);
        System::setOption(kOptionProxy, "");
    }
}

TEST_F(ConnectingTest, RequestsAtAnyMomentAfterConnectAreAnswered) {
    // From at once to well after the log-in, so that some land in each phase.
    const std::chrono::microseconds delays[] = {0us,    50us,   200us,   500us,   1000us,
                                                2000us, 5000us, 10000us, 20000us, 50000us};
    for (const auto delay : delays) {
        Recorder messages, answers;
        VoqClient client(voqUrl(*camera_).c_str(), Credentials("service", "service-pw"), 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
        client.connect();
        // The pause places the request in the connecting sequence; nothing is checked by time.
        std::this_thread::sleep_for(delay);
        client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        expectAnswered(messages, answers, 1, std::to_string(delay.count()) + " us");
    }
}

TEST_F(ConnectingTest, APendingRequestDoesNotBusyTheLogIn) {
    // The camera holds its challenge; a request queued meanwhile must leave the connection thread asleep:
    // a busy loop would burn about the whole hold on one core, an idle wait next to nothing.
    constexpr auto kHeld = 1500ms;
    camsim::Fault slow;
    slow.kind = camsim::FaultKind::SlowLogin;
    slow.count = 1;
    slow.delay = kHeld;
    camera_->injectFault(slow);
    Recorder messages, answers;
    VoqClient client(voqUrl(*camera_).c_str(), Credentials("service", "service-pw"), 0, 0);
    client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
    client.connect();
    ASSERT_TRUE(waitUntil([&] { return camera_->loginCount() == 1; }));
    const auto before = processCpuTime();
    client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    expectAnswered(messages, answers, 1, "held log-in");
    EXPECT_LT(processCpuTime() - before, kHeld / 2);
}

TEST_F(ConnectingTest, DisconnectStillCancelsAHeldHandshake) {
    Relay relay(loopbackAddress(48), camera_->address(), camera_->voqPort());
    relay.freeze();
    const std::string url = "voqp://" + loopbackAddress(48) + ":" + std::to_string(relay.port());
    Recorder messages, answers;
    VoqClient client(url.c_str(), Credentials("service", "service-pw"), 0, 0);
    client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
    client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(relay.waitForConnections(1));
    client.disconnect();
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kConnectionError);
    EXPECT_EQ(messages.countCode(kMsgConnected), 0u);
}

// A disconnect that comes while a request waits for its connection to open (the connection thread not yet
// awake) leaves the request neither forgotten nor waiting on a connection that nothing opens: it is
// answered, over a session of its own or as ended by the disconnect. Many rounds, so that some disconnects
// land before the thread wakes and some after.
TEST_F(ConnectingTest, ARequestQueuedJustBeforeADisconnectIsAnswered) {
    for (int round = 0; round < 20; ++round) {
        Recorder messages, answers;
        VoqClient client(voqUrl(*camera_).c_str(), Credentials("service", "service-pw"), 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
        client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        client.disconnect();
        ASSERT_TRUE(answers.waitFor(1, 120000ms)) << "round " << round;
        const uint32_t result = answers.events()[0].result;
        EXPECT_TRUE(result == kSuccess || result == kConnectionError)
            << "round " << round << ": 0x" << std::hex << result;
        // The next round starts from a closed connection.
        client.disconnect();
        ASSERT_TRUE(waitUntil([&] { return messages.countCode(kMsgDisconnected) >= 1; }))
            << "round " << round;
    }
}

// What a caller does right after disconnect() while the session is still open: the answer that makes the
// calls runs on the connection thread, so that the session cannot end before both are made.
struct ConnAfterDisconnect {
    VoqClient* client = nullptr;
    bool connectAgain = false; // else a request
    Recorder* answers = nullptr;
    std::atomic<bool> done{false};

    static void callback(void* user, const VoqHeader&, VoqInputStream&) {
        auto* self = static_cast<ConnAfterDisconnect*>(user);
        self->client->disconnect();
        if (self->connectAgain) {
            self->client->connect();
        } else {
            self->client->sendRequest(60000, kConnReadSoftwareVersion, noPayload(), Recorder::callback,
                                      self->answers);
        }
        self->done = true;
    }
};

// A request or connect that follows a disconnect() belongs to the next session: the ending one neither fails
// it nor leaves it waiting; a new connection opens for it once the old one has closed.
TEST_F(ConnectingTest, WhatFollowsADisconnectOpensTheNextSession) {
    const struct {
        const char* what;
        bool connectAgain;
    } cases[] = {{"a request", false}, {"a connect", true}};
    for (const auto& c : cases) {
        Recorder messages, answers;
        VoqClient client(voqUrl(*camera_).c_str(), Credentials("service", "service-pw"), 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kConnConnectionCodes, 6);
        ConnAfterDisconnect after;
        after.client = &client;
        after.connectAgain = c.connectAgain;
        after.answers = &answers;
        client.sendRequest(60000, kConnReadSoftwareVersion, noPayload(), ConnAfterDisconnect::callback,
                           &after);
        ASSERT_TRUE(waitUntil([&] { return after.done.load(); })) << c.what;
        if (!c.connectAgain) {
            ASSERT_TRUE(answers.waitFor(1, 60000ms)) << c.what;
            EXPECT_EQ(answers.events()[0].result, kSuccess)
                << c.what << ": result 0x" << std::hex << answers.events()[0].result;
        }
        ASSERT_TRUE(waitUntil([&] { return messages.countCode(kMsgConnected) >= 2; })) << c.what;
        EXPECT_EQ(messages.countCode(kMsgDisconnected), 1u) << c.what;
        EXPECT_EQ(messages.countCode(kMsgConnectFailed), 0u) << c.what;
    }
}

} // namespace
} // namespace voqplus
