// Live video sessions end to end against simulated cameras: the video manager connects a video, the session
// asks the camera for its stream, the feed decodes it and the picture reaches the video's current frame.
#include "support/session_fixture.h"
#include "video/session/tarsel_video_session.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

bool sawInOrder(const std::vector<uint32_t>& kinds, std::initializer_list<uint32_t> wanted) {
    auto it = kinds.begin();
    for (uint32_t kind : wanted) {
        it = std::find(it, kinds.end(), kind);
        if (it == kinds.end()) {
            return false;
        }
        ++it;
    }
    return true;
}

struct LiveCase {
    const char* name;
    VideoCodec codec;
    uint32_t options;
};

class LiveSessionTest : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveSessionTest, DecodedPictureOfTheCameraReachesTheVideo) {
    const LiveCase& c = GetParam();
    SessionFixture f;
    Device* device = f.addCamera(60, {smallLine(c.codec, 160, 120)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device, c.options);
    ASSERT_NE(getVideoSession(video), nullptr) << "a ready camera connects at once";
    video->selectStream(0, StreamSelection{});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height)) << ::testing::PrintToString(f.log(video).kinds());
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    EXPECT_TRUE(video->isConnected());
    // The statuses reach the log through the main queue, which may still hold them when the picture is there.
    EXPECT_TRUE(f.runUntil([&] {
        return sawInOrder(f.log(video).kinds(), {VS_Connecting, VS_Connected});
    })) << ::testing::PrintToString(f.log(video).kinds());
    FeedStreamInfo info;
    ASSERT_TRUE(video->getFeedStreamInfo(info));
    EXPECT_GT(info.packetsReceived, 0u);
    EXPECT_GT(info.bytesReceived, info.packetsReceived * 12);
    EXPECT_NE(video->getProtocolSessionId(), 0u);

    // Stopping ends the stream: status 0, no longer connected, and the camera stops sending.
    video->selectStream(2, StreamSelection{});
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Disconnected) > 0; }));
    EXPECT_FALSE(video->isConnected());
    EXPECT_EQ(video->getMode(nullptr), 2u);
}

INSTANTIATE_TEST_SUITE_P(CodecsAndTransports, LiveSessionTest,
                         ::testing::Values(LiveCase{"H264Interleaved", VideoCodec::H264, 0},
                                           LiveCase{"H265Interleaved", VideoCodec::H265, 0},
                                           LiveCase{"JpegInterleaved", VideoCodec::Jpeg, 0},
                                           LiveCase{"H264Udp", VideoCodec::H264, kStreamOptionUdp},
                                           LiveCase{"H265Udp", VideoCodec::H265, kStreamOptionUdp},
                                           LiveCase{"JpegUdp", VideoCodec::Jpeg, kStreamOptionUdp}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveSession, SecondLineStreamsItsOwnPicture) {
    SessionFixture f;
    Device* device =
        f.addCamera(61, {smallLine(VideoCodec::H264, 160, 120), smallLine(VideoCodec::H265, 240, 176)}, 2);
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    EXPECT_EQ(width, 240u);
    EXPECT_EQ(height, 176u);
}

TEST(LiveSession, RestartAfterStopStreamsAgain) {
    SessionFixture f;
    Device* device = f.addCamera(62, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    uint32_t width = 0;
    uint32_t height = 0;
    for (int round = 0; round < 2; ++round) {
        video->selectStream(0, StreamSelection{});
        ASSERT_TRUE(f.waitForPicture(video, width, height)) << "round " << round;
        video->selectStream(2, StreamSelection{});
        ASSERT_TRUE(f.runUntil([&] { return !video->isConnected(); }));
    }
    EXPECT_EQ(f.log(video).count(VS_Connected), 2);
}

// A new value of the RTP stream is applied on the camera by the command chain: the camera state first after
// a connection, then only the commands whose value changes, and the commit; the video learns the applied
// selection as status 13.
TEST(LiveSession, SwitchingTheStreamValueTunesTheCamera) {
    SessionFixture f;
    Device* device = f.addCamera(63, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{kSelectionRtp, 0, 1.0f, 0});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_StreamSelectionChanged) >= 1; }));
    auto writesAfter = [&](float value, int statuses) {
        f.camera().clearWrites();
        EXPECT_TRUE(video->setStreamSelection(StreamSelection{kSelectionRtp, 0, value, 0}, 0));
        EXPECT_TRUE(f.runUntil([&] { return f.log(video).count(VS_StreamSelectionChanged) >= statuses; }));
        std::vector<uint32_t> codes;
        for (const camsim::WriteRecord& w : f.camera().writes()) {
            codes.push_back(w.code);
        }
        return codes;
    };
    // First adjustment after the connection: camera state, class 3, level 383, step 1, commit.
    EXPECT_EQ(writesAfter(0.5f, 2),
              (std::vector<uint32_t>{0x0B4E0831, 0x06080831, 0x06120831, 0x06060831, 0x06000831}));
    StreamSelection applied = selectionFromStatus(f.log(video).events.back());
    EXPECT_EQ(applied.kind, kSelectionRtp);
    EXPECT_NEAR(applied.value, 0.5f, 0.001f);
    // 0.0: level 10 is class 1 and step 4, so class, level and step change.
    EXPECT_EQ(writesAfter(0.0f, 3), (std::vector<uint32_t>{0x06080831, 0x06120831, 0x06060831, 0x06000831}));
    applied = selectionFromStatus(f.log(video).events.back());
    EXPECT_NEAR(applied.value, 0.0f, 0.001f);
    EXPECT_NEAR(video->getStreamSelection().value, 0.0f, 0.001f);
    const std::vector<camsim::WriteRecord> writes = f.camera().writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1].payload, (camsim::Bytes{0, 0, 0, 10}));
}

TEST(LiveSession, WaitingVideoConnectsWhenItsCameraBecomesReady) {
    SessionFixture f;
    camsim::CameraOptions options = testing_support::deviceCameraOptions(64);
    options.lines = {smallLine(VideoCodec::H264)};
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    auto d = testing_support::describe(*camera, "service", "service-pw");
    Device* device = f.devices.add(*d);
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    if (getVideoSession(video) == nullptr) {
        ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_WaitingForDevice) == 1; }));
    }
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height));
    EXPECT_NE(getVideoSession(video), nullptr);
    f.disconnect(video);
}

// At most 16 videos stream at once: a 17th is refused with status 25 and stays stopped until one of the
// others has stopped.
TEST(LiveSession, SeventeenthStreamingVideoIsRefused) {
    SessionFixture f;
    Device* device = f.addCamera(65, {smallLine(VideoCodec::Jpeg, 64, 48)});
    ASSERT_NE(device, nullptr);
    std::vector<IVideo*> videos;
    for (uint32_t i = 0; i < kMaxStreamingSessions + 1; ++i) {
        videos.push_back(f.connect(device));
        videos.back()->selectStream(0, StreamSelection{});
    }
    IVideo* last = videos.back();
    ASSERT_TRUE(f.runUntil([&] {
        return std::all_of(videos.begin(), videos.end() - 1, [&](IVideo* v) { return v->isConnected(); });
    }));
    EXPECT_TRUE(f.runUntil([&] { return f.log(last).count(VS_OutOfDecoderSessions) == 1; }));
    EXPECT_EQ(last->getMode(nullptr), 2u);
    EXPECT_EQ(f.log(last).count(VS_Connecting), 0);

    f.disconnect(videos.front());
    last->selectStream(0, StreamSelection{});
    EXPECT_TRUE(f.runUntil([&] { return last->isConnected(); }));
}

TEST(SessionProtocol, RequestBeyondTheLastFreeSlotIsRefusedAndNeverCompletes) {
    SessionFixture f;
    Device* device = f.addCamera(66, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    auto* session = static_cast<TarselVideoSession*>(getVideoSession(video));
    ASSERT_NE(session, nullptr);
    // The camera keeps every request of this code unanswered.
    constexpr uint32_t kStalled = 0x0AEA1030;
    f.camera().injectFault({camsim::FaultKind::Stall, kStalled, -1});
    std::atomic<int> completions{0};
    auto done = [](void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream&) {
        ++*static_cast<std::atomic<int>*>(user);
    };
    TARSELSessionVoqProtocol& protocol = session->protocol();
    for (uint32_t i = 0; i < TARSELSessionVoqProtocol::kRequestSlots; ++i) {
        ASSERT_NE(
            protocol.sendRequest(600000, kStalled, 0, 0, voqplus::noPayload(), done, &completions, nullptr),
            0)
            << "request " << i;
    }
    EXPECT_EQ(protocol.busySlots(), TARSELSessionVoqProtocol::kRequestSlots);
    EXPECT_EQ(protocol.sendRequest(600000, kStalled, 0, 0, voqplus::noPayload(), done, &completions, nullptr),
              0);
    // Dropping the client's requests frees every slot without calling anyone.
    protocol.unregisterCallback(done, &completions);
    EXPECT_EQ(protocol.busySlots(), 0u);
    EXPECT_EQ(completions.load(), 0);
    f.camera().clearFaults();
}

} // namespace
} // namespace video
