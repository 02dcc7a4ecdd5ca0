// Every fault of the simulated camera's fault injection against a live session: the session either ends
// with the status the fault deserves or reconnects 5 seconds later and shows pictures again; it never hangs.
#include "support/session_fixture.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

namespace video {
namespace {

using camsim::FaultKind;
using camsim::VideoCodec;
using videotest::SessionFixture;
using videotest::smallLine;
using namespace std::chrono_literals;

struct FaultCase {
    const char* name;
    camsim::Fault fault;
    uint32_t status;   // the status the fault brings (0: none)
    bool reconnects;   // pictures come back without the user's help
    bool tune = false; // the fault waits for a new stream value (the camera command chain)
};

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
    {"LateConnect", {FaultKind::Late, camsim::kMediaConnectCode, 1, 1500ms}, 0, true},
    {"RefusedLogin", {FaultKind::RefuseLogin, 0, 1}, VS_AuthenticationFailed, false},
    {"SlowLogin", {FaultKind::SlowLogin, 0, 1, 1500ms}, 0, true},
    {"RebootDuringWrite", {FaultKind::RebootDuringWrite, kStreamCommand, 1}, VS_ConnectionLost, true, true},
};

class SessionFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SessionFaultTest, EndsOrReconnectsAsTheFaultDeserves) {
    const FaultCase& c = GetParam();
    SessionFixture f;
    Device* device = f.addCamera(70, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    f.camera().injectFault(c.fault);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    const videotest::StatusLog& log = f.log(video);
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
        // No automatic reconnect: after the reconnect delay and more, still no picture and no new connect.
        const int connects = log.count(VS_Connecting);
        EXPECT_FALSE(f.waitForPicture(video, width, height, 7s));
        EXPECT_EQ(log.count(VS_Connecting), connects);
        // The user's next attempt connects.
        video->selectStream(0, StreamSelection{});
        ASSERT_TRUE(f.waitForPicture(video, width, height, 30s)) << ::testing::PrintToString(log.kinds());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera that restarts while streaming: the session reports the lost connection and streams again once
// the camera is back.
TEST(SessionFault, CameraRebootWhileStreamingReconnects) {
    SessionFixture f;
    Device* device = f.addCamera(71, {smallLine(VideoCodec::H265)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    const int connected = f.log(video).count(VS_Connected);
    f.camera().reboot();
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_ConnectionLost) > 0; }));
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) > connected; }, 40s))
        << ::testing::PrintToString(f.log(video).kinds());
    ASSERT_TRUE(f.waitForPicture(video, width, height));
}

// A camera that stops sending in the middle of a stream (it stalls): the stream's time-out reaches the
// video as status 8 and the session connects again.
TEST(SessionFault, StreamThatFallsSilentTimesOutAndReconnects) {
    SessionFixture f;
    Device* device = f.addCamera(72, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    const int connected = f.log(video).count(VS_Connected);
    f.camera().setVideoPaused(true);
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Timeout) > 0; }, 40s));
    f.camera().setVideoPaused(false);
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) > connected; }, 40s));
    ASSERT_TRUE(f.waitForPicture(video, width, height));
}

} // namespace
} // namespace video
