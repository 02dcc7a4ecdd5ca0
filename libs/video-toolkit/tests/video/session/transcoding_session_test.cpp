// Camera-side transcoding end to end: a camera with a transcoder, a video asking for the transcoded stream,
// the session's route connect naming the camera's own line, the encoder set-up or bandwidth check before the
// stream, and the picture the camera's transcoder makes from it.
#include "support/session_fixture.h"
#include "video/device_info.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

constexpr uint32_t kTranscodingTestCapability = 4;
constexpr uint32_t kTranscodingTestCheckRequest = 0x0B640831;
constexpr uint32_t kTranscodingTestCheckResult = 0x0B660C30;

// The camera's transcoder with `sessions` sessions on one line.
Device* addTranscodingCamera(SessionFixture& f, int host, camsim::VideoLine line, int sessions) {
    return f.addCamera(host, {line}, 1, [&](camsim::CameraOptions& o) { o.transcoderSessions = sessions; });
}

// The payloads the camera stored for one write code, in order.
std::vector<camsim::Bytes> writesOf(camsim::Camera& camera, uint32_t code) {
    std::vector<camsim::Bytes> out;
    for (const camsim::WriteRecord& w : camera.writes()) {
        if (w.code == code) {
            out.push_back(w.payload);
        }
    }
    return out;
}

// The camera tells the device of a link it measured earlier; the device keeps it in its information.
bool rememberMeasuredBandwidth(SessionFixture& f, Device* device, uint8_t kbits) {
    f.camera().pushMessage(kTranscodingTestCheckResult, {0, 0, 0, 0, 0, 0, 0, kbits});
    return f.runUntil([&] {
        DeviceInfo info;
        return device->copyDeviceInfo(info) && info.bandwidthCheckValue == kbits;
    });
}

const VideoStatusEvent* lastOf(const testing_support::StatusLog& log, uint32_t kind) {
    for (auto it = log.events.rbegin(); it != log.events.rend(); ++it) {
        if (it->kind == kind) {
            return &*it;
        }
    }
    return nullptr;
}

// A known bandwidth of 150 kbit/s sets the camera's encoder (reduced class, full frame rate, 150 kbit/s)
// without a check; the transcoder then sends H.264 at half the H.265 line's size, which the video decodes.
// A second video finds the only transcoder session taken: status 19, and the live video falls back to
// snapshots.
TEST(TranscodedSession, KnownBandwidthShapesTheCamerasTranscodedStream) {
    SessionFixture f;
    Device* device = addTranscodingCamera(f, 67, smallLine(VideoCodec::H265, 320, 240), 1);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->hasCapabilities(kTranscodingTestCapability)) << "the transcoder is a capability";
    ASSERT_TRUE(rememberMeasuredBandwidth(f, device, 150));
    f.camera().clearWrites();

    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{kSelectionTranscoded, 0, 1.0f, 0});
    // Until the switch to live the route connect carries the line's recording at its own size.
    ASSERT_TRUE(f.runUntil([&] {
        VideoFrame frame;
        return video->copyCurrentFrame(frame) && frame.width == 160 && frame.height == 120;
    })) << ::testing::PrintToString(f.log(video).kinds());
    const std::vector<camsim::VideoLine> streams = f.camera().transcodedStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, VideoCodec::H264);
    EXPECT_EQ(streams[0].width, 160);
    EXPECT_EQ(streams[0].framesPerSecond, 10);

    EXPECT_EQ(f.camera().requestCount(kTranscodingTestCheckRequest), 0) << "a known value needs no check";
    EXPECT_EQ(writesOf(f.camera(), 0x06070831), (std::vector<camsim::Bytes>{{0, 0, 0, 150}}));
    EXPECT_EQ(writesOf(f.camera(), 0x06080831), (std::vector<camsim::Bytes>{{0, 0, 0, 1}}));
    // The route connect names the camera's own line and stream 1.
    const std::vector<camsim::Bytes> salvos = writesOf(f.camera(), 0xFF130C31);
    ASSERT_EQ(salvos.size(), 1u);
    EXPECT_EQ(salvos[0], (camsim::Bytes{0, 1, 0, 1}));

    ASSERT_TRUE(f.runUntil([&] { return lastOf(f.log(video), VS_StreamSelectionChanged) != nullptr; }));
    const StreamSelection applied = selectionFromStatus(*lastOf(f.log(video), VS_StreamSelectionChanged));
    EXPECT_EQ(applied.kind, kSelectionTranscoded);
    EXPECT_TRUE(applied.hasFlag(kSelectionTakenOver)) << "the feed took the transcoded stream over";
    const VideoStatusEvent* connected = lastOf(f.log(video), VS_Connected);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->info1 & 0xFFFF, 0x8007u) << "snapshots, RTP video and both transcoded kinds";

    IVideo* second = f.connect(device);
    second->selectStream(0, StreamSelection{kSelectionTranscoded, 0, 1.0f, 0});
    ASSERT_TRUE(f.runUntil([&] { return f.log(second).count(VS_OutOfTranscoderSessions) > 0; }));
    EXPECT_TRUE(f.runUntil([&] { return second->getStreamSelection().kind == kSelectionJpeg; }))
        << "live video without a transcoder session falls back to snapshots";
    EXPECT_EQ(f.camera().transcodedStreams().size(), 1u);

    // Stopping hands the transcoder session back.
    video->selectStream(2, StreamSelection{});
    EXPECT_TRUE(f.runUntil([&] { return f.camera().transcodedStreams().empty(); }));
}

// Without a measured value the session has the camera check the link for 3 s first (status 18 while it
// runs, then the result), leaves the encoder alone, and the transcoder sends the JPEG line's full size as
// H.264.
TEST(TranscodedSession, UnknownBandwidthIsMeasuredBeforeTheStream) {
    SessionFixture f;
    Device* device = addTranscodingCamera(f, 68, smallLine(VideoCodec::Jpeg, 160, 120), 2);
    ASSERT_NE(device, nullptr);
    f.camera().clearWrites();
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{kSelectionTranscoded, 0, 1.0f, 0});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height)) << ::testing::PrintToString(f.log(video).kinds());
    EXPECT_EQ(width, 160u);
    EXPECT_EQ(height, 120u);
    const std::vector<camsim::VideoLine> streams = f.camera().transcodedStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, VideoCodec::H264);

    EXPECT_EQ(writesOf(f.camera(), kTranscodingTestCheckRequest),
              (std::vector<camsim::Bytes>{{0, 0, 0x0B, 0xB8}}))
        << "a check of 3000 ms";
    EXPECT_TRUE(writesOf(f.camera(), 0x06070831).empty()) << "the encoder is set only for a known value";
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_BandwidthCheck) >= 2; }));
    int running = 0;
    int measured = 0;
    for (const VideoStatusEvent& e : f.log(video).events) {
        if (e.kind == VS_BandwidthCheck) {
            (e.info1 == 0 ? running : measured) += 1;
        }
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(measured, 1);
    // The selection follows its status event, which may arrive after the first picture.
    EXPECT_TRUE(f.runUntil([&] { return video->getStreamSelection().kind == kSelectionTranscoded; }))
        << "a fast link keeps the stream";
}

} // namespace
} // namespace video
