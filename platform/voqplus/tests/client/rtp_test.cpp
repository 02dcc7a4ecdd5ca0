// RTP streams from a simulated camera, interleaved and over UDP, and talkback towards it.

#include <gtest/gtest.h>

#include <map>

#include "support/voq_test_support.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

struct Packets {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint8_t, int> byType;
    int lost = 0;

    static void receive(void* context, uint8_t payloadType, const uint8_t* data, uint32_t length) {
        auto* self = static_cast<Packets*>(context);
        {
            std::lock_guard lock(self->mutex);
            if (length == 0) {
                self->lost++;
            } else if (data && (data[1] & 0x7F) == payloadType) {
                self->byType[payloadType]++;
            }
        }
        self->changed.notify_all();
    }

    bool waitFor(uint8_t type, int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return byType[type] >= count; });
    }
    bool waitLost() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return lost > 0; });
    }
};

class RtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        VoqClient::setConnectTimeout(60000); // a loaded machine may take long to connect
        auto options = cameraOptions(30);
        options.lines = {camsim::VideoLine{camsim::VideoCodec::H264, 160, 96, 15},
                         camsim::VideoLine{camsim::VideoCodec::H265, 160, 96, 15},
                         camsim::VideoLine{camsim::VideoCodec::Jpeg, 160, 96, 15}};
        camera_ = startCamera(options);
        ASSERT_TRUE(camera_);
        url_ = "voqp://service:service-pw@" + camera_->address() + ":" + std::to_string(camera_->voqPort());
    }

    std::unique_ptr<camsim::Camera> camera_;
    std::string url_;
};

TEST_F(RtpTest, PacketsOfEachPayloadTypeArrive) {
    struct Case {
        uint16_t line;
        uint8_t payloadType;
        RtpTransport transport;
    };
    const Case cases[] = {{1, 35, kRtpInterleaved},
                          {2, 102, kRtpInterleaved},
                          {3, 26, kRtpInterleaved},
                          {1, 35, kRtpUdp},
                          {3, 26, kRtpUdp}};
    for (const Case& c : cases) {
        Packets packets;
        Recorder answer;
        Recorder connection;
        const uint32_t codes[] = {kMsgConnectFailed, kMsgLoginRefused, kMsgDeviceRefused, kMsgConnectionLost};
        RtpStreamer streamer(url_.c_str(), c.line);
        streamer.subscribeMessageCallback(Recorder::callback, &connection, codes, 4);
        streamer.setTransport(c.transport);
        ASSERT_TRUE(streamer.registerReceiverCallback(true, Packets::receive, &packets));
        streamer.connectVideo(30000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, Recorder::callback, &answer);
        ASSERT_TRUE(answer.waitFor(1)) << "line " << c.line;
        EXPECT_EQ(answer.events()[0].flags, kHeaderAccepted)
            << std::hex << answer.events()[0].result << " "
            << (connection.count() ? connection.events()[0].code : 0);
        EXPECT_NE(answer.events()[0].session, 0u);
        EXPECT_TRUE(packets.waitFor(c.payloadType, 5))
            << "line " << c.line << " transport " << int(c.transport);
        streamer.disconnectVideo();
        streamer.registerReceiverCallback(true, nullptr, &packets);
    }
}

TEST_F(RtpTest, StreamLossIsReportedWithLengthZero) {
    Packets packets;
    Recorder answer;
    RtpStreamer streamer(url_.c_str(), 1);
    streamer.registerReceiverCallback(true, Packets::receive, &packets);
    streamer.connectVideo(30000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, Recorder::callback, &answer);
    ASSERT_TRUE(packets.waitFor(35, 3));
    camera_->stop();
    EXPECT_TRUE(packets.waitLost());
}

TEST_F(RtpTest, VideoTimeoutMarksASilentStreamLost) {
    Relay relay(loopbackAddress(31), camera_->address(), camera_->voqPort());
    const std::string url =
        "voqp://service:service-pw@" + loopbackAddress(31) + ":" + std::to_string(relay.port());
    // Two streams through the same relay, one with a short and one with a long time-out: when the relay stops
    // passing anything, the short one is lost and the long one is not yet.
    Packets packets, patient;
    Recorder answer, patientAnswer;
    RtpStreamer streamer(url.c_str(), 1);
    streamer.setVideoTimeout(2000);
    streamer.registerReceiverCallback(true, Packets::receive, &packets);
    streamer.connectVideo(30000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, Recorder::callback, &answer);
    RtpStreamer patientStreamer(url.c_str(), 1);
    patientStreamer.setVideoTimeout(60000);
    patientStreamer.registerReceiverCallback(true, Packets::receive, &patient);
    patientStreamer.connectVideo(30000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, Recorder::callback, &patientAnswer);
    ASSERT_TRUE(packets.waitFor(35, 3));
    ASSERT_TRUE(patient.waitFor(35, 3));
    relay.freeze();
    ASSERT_TRUE(packets.waitLost());
    std::lock_guard lock(patient.mutex);
    EXPECT_EQ(patient.lost, 0) << "lost by its own time-out, not by the relay's silence alone";
}

TEST_F(RtpTest, TalkbackTransmitsOnlyWhileConnected) {
    RtpStreamer streamer(url_.c_str(), Credentials("service", "service-pw"), 0);
    const uint8_t audio[640] = {};
    EXPECT_EQ(streamer.transmit(0, audio, sizeof audio, 0, 0), 0);
    Recorder answer;
    streamer.connectVideo(0, 0x8008, 0, 2, 0, Recorder::callback, &answer);
    ASSERT_TRUE(answer.waitFor(1));
    ASSERT_EQ(answer.events()[0].flags, kHeaderAccepted)
        << "result 0x" << std::hex << answer.events()[0].result;
    EXPECT_EQ(streamer.transmit(0, audio, sizeof audio, 0, 0), 640);
    streamer.disconnectVideo();
    EXPECT_EQ(streamer.transmit(0, audio, sizeof audio, 0, 0), 0);
}

TEST_F(RtpTest, WithCredentialsTheThirdArgumentIsThePort) {
    const std::string host = "voqp://" + camera_->address();
    const std::string port = std::to_string(camera_->voqPort());
    struct Case {
        const char* what;
        std::string address;
        uint16_t port;
    };
    const Case cases[] = {
        {"port given, address without one", host, camera_->voqPort()},
        {"port given, address with another", host + ":9", camera_->voqPort()},
        {"0 keeps the address's port", host + ":" + port, 0},
    };
    for (const Case& c : cases) {
        RtpStreamer streamer(c.address.c_str(), Credentials("service", "service-pw"), c.port);
        EXPECT_EQ(streamer.getLine(), 0) << c.what;
        Recorder answer;
        streamer.connectVideo(0, 0x8008, 0, 2, 0, Recorder::callback, &answer);
        ASSERT_TRUE(answer.waitFor(1)) << c.what;
        EXPECT_EQ(answer.events()[0].flags, kHeaderAccepted)
            << c.what << ": result 0x" << std::hex << answer.events()[0].result;
    }
}

struct RemovalProbe {
    std::atomic<bool> removed{false};
    std::atomic<int> late{0};
    Packets packets;
    static void receive(void* context, uint8_t payloadType, const uint8_t* data, uint32_t length) {
        auto* self = static_cast<RemovalProbe*>(context);
        if (self->removed) {
            self->late++;
        }
        Packets::receive(&self->packets, payloadType, data, length);
        std::this_thread::sleep_for(100us); // widens the window in which a removal meets a running call
    }
};

// Packets reach one receiver at a time in arrival order: once a receiver registered after the removal has
// had packets, every packet before them was delivered, and none went to the removed receiver.
TEST_F(RtpTest, NoPacketReachesARemovedReceiver) {
    // Declared before the streamer, so that they outlive every delivery it makes.
    RemovalProbe probe;
    Packets fence;
    Recorder answer;
    RtpStreamer streamer(url_.c_str(), 3);
    streamer.registerReceiverCallback(true, RemovalProbe::receive, &probe);
    streamer.connectVideo(30000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, Recorder::callback, &answer);
    ASSERT_TRUE(answer.waitFor(1));
    ASSERT_TRUE(probe.packets.waitFor(26, 10)) << "the stream runs";
    streamer.registerReceiverCallback(true, nullptr, &probe);
    probe.removed = true;
    streamer.registerReceiverCallback(true, Packets::receive, &fence);
    ASSERT_TRUE(fence.waitFor(26, 3));
    EXPECT_EQ(probe.late.load(), 0);
}

} // namespace
} // namespace voqplus
