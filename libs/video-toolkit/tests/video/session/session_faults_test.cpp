// Every fault of the simulated camera's fault injection against a live session: the session either ends
// with the status the fault deserves or reconnects after the reconnect delay and shows pictures again; it
// never hangs. The sessions run with short delays, and short answer timeouts where a timeout is what ends the
// fault, so that each fault resolves quickly.
#include "support/session_fixture.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <optional>

namespace video {
namespace {

using camsim::FaultKind;
using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;
using namespace std::chrono_literals;

struct FaultCase {
    const char* name;
    camsim::Fault fault;
    uint32_t status;   // the status the fault brings (0: none)
    bool reconnects;   // pictures come back without the user's help
    bool tune = false; // the fault waits for a new stream value (the camera command chain)
};

// Shorter than the product's delays; the answer timeout stays well above the late and slow faults' 500 ms.
constexpr VideoSessionTimings kFaultTimings{.reconnectDelayMs = 150,
                                            .quickReconnectDelayMs = 50,
                                            .keepAliveMs = 1000,
                                            .directAnswerTimeoutMs = 3000,
                                            .remoteAnswerTimeoutMs = 3000,
                                            .streamTimeoutMs = 1000};
// A fault that the camera answers ends the attempt by itself: its answer may wait for the connect and the
// log-in, which on a loaded machine can take longer than the short time-outs above.
constexpr VideoSessionTimings kAnsweredFaultTimings{.reconnectDelayMs = kFaultTimings.reconnectDelayMs,
                                                    .quickReconnectDelayMs =
                                                        kFaultTimings.quickReconnectDelayMs,
                                                    .keepAliveMs = kFaultTimings.keepAliveMs,
                                                    .directAnswerTimeoutMs = 60000,
                                                    .remoteAnswerTimeoutMs = 60000,
                                                    .streamTimeoutMs = kFaultTimings.streamTimeoutMs};

constexpr uint32_t kStreamCommand = 0x0B4E0831; // the first command of the stream selection chain

const FaultCase kFaults[] = {
    {"RefusedStream", {FaultKind::ErrorResult, camsim::kMediaConnectCode, 1, 0ms, 0x40}, VS_Timeout, true},
    {"AccessRefused",
     {FaultKind::ErrorResult, camsim::kMediaConnectCode, 1, 0ms, 0xA0},
     VS_AuthenticationFailed,
     false},
    {"DroppedOnConnect", {FaultKind::DropConnection, camsim::kMediaConnectCode, 1}, VS_Timeout, true},
    {"GarbageOnConnect", {FaultKind::Garbage, camsim::kMediaConnectCode, 1}, VS_Timeout, true},
    {"StalledConnect", {FaultKind::Stall, camsim::kMediaConnectCode, 1}, VS_Timeout, true},
    {"LateConnect", {FaultKind::Late, camsim::kMediaConnectCode, 1, 500ms}, 0, true},
    {"RefusedLogin", {FaultKind::RefuseLogin, 0, 1}, VS_AuthenticationFailed, false},
    {"SlowLogin", {FaultKind::SlowLogin, 0, 1, 500ms}, 0, true},
    {"RebootDuringWrite", {FaultKind::RebootDuringWrite, kStreamCommand, 1}, VS_ConnectionLost, true, true},
};

class SessionFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SessionFaultTest, EndsOrReconnectsAsTheFaultDeserves) {
    const FaultCase& c = GetParam();
    // Without a reconnect to wait for, the session's timers run on the test's clock: "no reconnect" is
    // checked by moving that clock far past the reconnect delay.
    std::optional<testing_support::voq::ManualTimerClock> clock;
    if (!c.reconnects) {
        clock.emplace();
    }
    SessionFixture f(nullptr, c.reconnects ? kFaultTimings : kAnsweredFaultTimings);
    Device* device = f.addCamera(70, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    f.camera().injectFault(c.fault);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    const testing_support::StatusLog& log = f.log(video);
    uint32_t width = 0;
    uint32_t height = 0;
    if (c.tune) {
        ASSERT_TRUE(f.waitForPicture(video, width, height));
        video->setStreamSelection(StreamSelection{kSelectionRtp, 0, 0.5f, 0}, 0);
    }
    if (c.status != 0) {
        ASSERT_TRUE(f.runUntil([&] { return log.count(c.status) > 0; }, 40s))
            << ::testing::PrintToString(log.kinds());
    }
    if (c.reconnects) {
        if (c.tune) {
            ASSERT_TRUE(f.runUntil([&] { return log.count(VS_Connected) >= 2; }, 40s))
                << ::testing::PrintToString(log.kinds());
        }
        ASSERT_TRUE(f.waitForPicture(video, width, height, 40s)) << ::testing::PrintToString(log.kinds());
        EXPECT_EQ(width, 160u);
    } else {
        // No automatic reconnect: an hour later on the session's clock, once every timer due by then has run
        // and the queue has carried out what they asked for, still no picture and no new connect.
        const int connects = log.count(VS_Connecting);
        clock->advance(1h);
        ASSERT_TRUE(clock->fence());
        ASSERT_TRUE(f.runUntil([] { return true; }));
        EXPECT_EQ(log.count(VS_Connecting), connects) << ::testing::PrintToString(log.kinds());
        VideoFrame frame;
        EXPECT_FALSE(video->copyCurrentFrame(frame) && frame.width != 0);
        // The user's next attempt connects.
        video->selectStream(0, StreamSelection{});
        ASSERT_TRUE(f.waitForPicture(video, width, height, 30s)) << ::testing::PrintToString(log.kinds());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults in the middle of a stream: a camera that restarts (the connection is lost) and one whose encoder
// stalls (the stream times out), also after the video was stopped and started again on the same client.
// The session reports it and streams again once the camera is back.
struct StreamFaultCase {
    const char* name;
    VideoCodec codec;
    void (*fault)(camsim::Camera& camera);
    void (*recover)(camsim::Camera& camera);
    uint32_t status;
    bool restartFirst = false;
};

const StreamFaultCase kStreamFaults[] = {
    {"Reboot", VideoCodec::H265, [](camsim::Camera& c) { c.reboot(); }, [](camsim::Camera&) {},
     VS_ConnectionLost},
    {"SilentStream", VideoCodec::H264, [](camsim::Camera& c) { c.setVideoPaused(true); },
     [](camsim::Camera& c) { c.setVideoPaused(false); }, VS_Timeout},
    {"SilentStreamAfterRestart", VideoCodec::H264, [](camsim::Camera& c) { c.setVideoPaused(true); },
     [](camsim::Camera& c) { c.setVideoPaused(false); }, VS_Timeout, true},
};

class StreamFaultTest : public ::testing::TestWithParam<StreamFaultCase> {};

TEST_P(StreamFaultTest, SessionReportsAndStreamsAgain) {
    const StreamFaultCase& c = GetParam();
    SessionFixture f(nullptr, kFaultTimings);
    Device* device = f.addCamera(71, {smallLine(c.codec)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    if (c.restartFirst) {
        video->selectStream(2, StreamSelection{});
        ASSERT_TRUE(f.runUntil([&] { return !video->isConnected(); }));
        video->selectStream(0, StreamSelection{});
        ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) == 2; }));
        ASSERT_TRUE(f.waitForPicture(video, width, height));
    }
    // Counted from here: on a loaded machine the stream may already have timed out and come back once
    // before the fault.
    const int connected = f.log(video).count(VS_Connected);
    const int reported = f.log(video).count(c.status);
    c.fault(f.camera());
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(c.status) > reported; }, 40s))
        << ::testing::PrintToString(f.log(video).kinds());
    c.recover(f.camera());
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) > connected; }, 40s))
        << ::testing::PrintToString(f.log(video).kinds());
    ASSERT_TRUE(f.waitForPicture(video, width, height));
}

INSTANTIATE_TEST_SUITE_P(StreamFaults, StreamFaultTest, ::testing::ValuesIn(kStreamFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace video
