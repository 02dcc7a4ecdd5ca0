// Route and transcoding connects of the RTP video client against a simulated camera: the post-connect
// sequence (bandwidth check or known bandwidth, connect salvo, switch to live 500 ms after the salvo), the
// switch of a kept connection between live and replay, and the encoder set-up for a known bandwidth.
#include "support/device_fixture.h"
#include "video/device.h"
#include "video/session/rtp_video_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace video {
namespace {

using voqplus::RtpVideoClient;
using namespace std::chrono_literals;

constexpr uint32_t kRouteTestSalvo = 0xFF130C31;
constexpr uint32_t kRouteTestCodingFlags = 0x01000402 | 0x02200000;

struct EncoderCase {
    uint32_t bandwidth;
    uint32_t c;
    uint32_t d;
};

TEST(RouteConnect, EncoderSettingsFollowTheBandwidth) {
    const EncoderCase cases[] = {{1, 4, 1},  {19, 4, 1},  {20, 3, 1},  {49, 3, 1},  {50, 2, 1},
                                 {99, 2, 1}, {100, 1, 1}, {199, 1, 1}, {200, 1, 3}, {5000, 1, 3}};
    for (const EncoderCase& c : cases) {
        const RtpVideoClient::EncoderSettings s = RtpVideoClient::encoderSettingsFor(c.bandwidth);
        EXPECT_EQ(s.c, c.c) << c.bandwidth;
        EXPECT_EQ(s.d, c.d) << c.bandwidth;
    }
}

// What the client reported: state codes, completions, media packets.
struct RouteLog {
    std::mutex mutex;
    std::vector<uint32_t> states;
    std::vector<uint32_t> connectedModes;
    std::vector<uint32_t> completions;
    std::atomic<int> packets{0};

    static void onState(void* user, uint32_t code, const void* data) {
        auto* self = static_cast<RouteLog*>(user);
        std::lock_guard lock(self->mutex);
        self->states.push_back(code);
        if (code == voqplus::kClientStateConnected) {
            self->connectedModes.push_back(static_cast<const uint32_t*>(data)[0]);
        }
    }
    static void onDone(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
        auto* self = static_cast<RouteLog*>(user);
        std::lock_guard lock(self->mutex);
        self->completions.push_back(header.result);
    }
    static void onPacket(void* user, uint8_t payloadType, const uint8_t*, uint32_t length) {
        if (payloadType == 35 && length > 12) {
            static_cast<RouteLog*>(user)->packets.fetch_add(1);
        }
    }
    size_t completionCount() {
        std::lock_guard lock(mutex);
        return completions.size();
    }
    bool saw(uint32_t code) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), code) != states.end();
    }
};

class RouteConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = testing_support::voq::startCamera(testing_support::deviceCameraOptions(97));
        ASSERT_TRUE(camera_);
        descriptor_ = testing_support::describe(*camera_, "service", "service-pw");
        device_ = devices_.add(*descriptor_);
        ASSERT_NE(device_, nullptr);
        ASSERT_TRUE(devices_.waitForState(device_, DS_Ready));
        char url[512] = {};
        ASSERT_TRUE(device_->buildUrl(url, sizeof url, true));
        client_ = std::make_unique<RtpVideoClient>(url, 1);
        client_->registerReceiverCallback(true, RouteLog::onPacket, &log_);
        client_->setClientStateCallback(RouteLog::onState, &log_);
    }
    void TearDown() override {
        if (client_) {
            client_->disconnect();
            client_.reset();
        }
    }

    RouteConnectRecord liveRecord() const {
        RouteConnectRecord record;
        record.input = 1;
        record.stream = 1;
        record.replay = 0;
        record.webPort = 80;
        std::snprintf(record.host, sizeof record.host, "10.1.2.3");
        std::snprintf(record.user, sizeof record.user, "service");
        return record;
    }

    std::vector<camsim::Bytes> writesOf(uint32_t code) {
        std::vector<camsim::Bytes> out;
        for (const auto& w : camera_->writes()) {
            if (w.code == code) {
                out.push_back(w.payload);
            }
        }
        return out;
    }

    std::unique_ptr<camsim::Camera> camera_;
    testing_support::ManagerFixture devices_;
    std::unique_ptr<testing_support::CameraDescriptor> descriptor_;
    Device* device_ = nullptr;
    std::unique_ptr<RtpVideoClient> client_;
    RouteLog log_;
};

TEST_F(RouteConnectTest, LiveRouteConnectFinishesAfterTheSwitchThatFollowsTheSalvo) {
    client_->setBandwidthCheck(1, 300, 0);
    client_->connectThroughRoute(10000, kRouteTestCodingFlags, liveRecord(), RouteLog::onDone, &log_);
    ASSERT_TRUE(testing_support::waitUntil([&] { return log_.completionCount() == 1; }, 20s));
    EXPECT_EQ(log_.completions[0], 0u);
    EXPECT_TRUE(log_.saw(voqplus::kClientStateBandwidthCheck));
    EXPECT_TRUE(log_.saw(voqplus::kClientStateSwitched)) << "live: the switch after the salvo";
    ASSERT_EQ(log_.connectedModes.size(), 1u);
    EXPECT_EQ(log_.connectedModes[0], 0u);
    EXPECT_GT(client_->bandwidthResult(), 0) << "the camera's measured bandwidth";

    const std::vector<camsim::Bytes> salvos = writesOf(kRouteTestSalvo);
    ASSERT_EQ(salvos.size(), 1u);
    camsim::Bytes expected = {0, 1, 0, 1, 0, 80, 0, 0, 0, 0, 0, 0, 0, 9};
    for (char ch : std::string("10.1.2.3")) {
        expected.push_back(uint8_t(ch));
    }
    expected.insert(expected.end(), {0, 0, 8});
    for (char ch : std::string("service")) {
        expected.push_back(uint8_t(ch));
    }
    expected.push_back(0);
    EXPECT_EQ(salvos[0], expected);
    EXPECT_TRUE(testing_support::waitUntil([&] { return log_.packets.load() > 5; }, 20s)) << "live video";
}

TEST_F(RouteConnectTest, KnownBandwidthSetsTheEncoderAndTheKeptConnectionSwitchesToReplay) {
    client_->setBandwidthCheck(2, 0, 30);
    client_->connectThroughRoute(10000, kRouteTestCodingFlags, liveRecord(), RouteLog::onDone, &log_);
    ASSERT_TRUE(testing_support::waitUntil([&] { return log_.completionCount() == 1; }, 20s));
    EXPECT_FALSE(log_.saw(voqplus::kClientStateBandwidthCheck)) << "a known value needs no check";
    const uint32_t codes[] = {0x06080831, 0x06070831, 0x06060831, 0x06000831};
    const uint8_t values[] = {1, 30, 3, 0};
    for (size_t i = 0; i < 4; ++i) {
        const auto written = writesOf(codes[i]);
        ASSERT_EQ(written.size(), 1u) << std::hex << codes[i];
        EXPECT_EQ(written[0], (camsim::Bytes{0, 0, 0, values[i]})) << std::hex << codes[i];
    }

    client_->switchStream(10000, true, RouteLog::onDone, &log_);
    ASSERT_TRUE(testing_support::waitUntil([&] { return log_.completionCount() == 2; }, 20s));
    EXPECT_EQ(log_.completions[1], 0u);
    ASSERT_EQ(log_.connectedModes.size(), 2u);
    EXPECT_EQ(log_.connectedModes[1], 1u) << "replay";
    EXPECT_TRUE(testing_support::waitUntil([&] { return client_->getReplayPosition() != 0; }, 20s))
        << "the recording reports where it plays";
    const int before = log_.packets.load();
    EXPECT_TRUE(testing_support::waitUntil([&] { return log_.packets.load() > before + 5; }, 20s))
        << "recorded video on the same connection";
}

// A connect completion that at once asks for replay on the same connection, as a session does when the user
// has chosen a recording while live video was still connecting.
struct ReplayOnConnect {
    RtpVideoClient* client;
    RouteLog* log;

    static void onDone(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
        auto* self = static_cast<ReplayOnConnect*>(user);
        RouteLog::onDone(self->log, header, payload);
        if (self->log->completionCount() == 1) {
            self->client->switchStream(10000, true, RouteLog::onDone, self->log);
        }
    }
};

TEST_F(RouteConnectTest, SwitchAskedForFromTheConnectCompletionIsSent) {
    ReplayOnConnect chain{client_.get(), &log_};
    client_->setBandwidthCheck(2, 0, 30);
    client_->connectThroughRoute(10000, kRouteTestCodingFlags, liveRecord(), ReplayOnConnect::onDone, &chain);
    ASSERT_TRUE(testing_support::waitUntil([&] { return log_.completionCount() == 2; }, 20s));
    EXPECT_EQ(log_.completions[0], 0u);
    EXPECT_EQ(log_.completions[1], 0u);
    std::lock_guard lock(log_.mutex);
    ASSERT_EQ(log_.connectedModes.size(), 2u);
    EXPECT_EQ(log_.connectedModes[0], 0u) << "live";
    EXPECT_EQ(log_.connectedModes[1], 1u) << "replay";
}

} // namespace
} // namespace video
