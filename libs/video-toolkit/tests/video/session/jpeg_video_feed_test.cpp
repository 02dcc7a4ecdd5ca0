// The JPEG feed polling still pictures from the simulated camera's web server, and its safety rules: no
// Basic credentials over plain HTTP, no decoding of pictures beyond the size cap.
#include "io/jpeg.h"
#include "support/session_fixture.h"
#include "video/session/jpeg_video_feed.h"
#include "video/session/tarsel_video_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

TEST(JpegFeed, SizeParameterFollowsTheValueAndTheStyle) {
    struct Case {
        uint32_t style;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0.1f, "&JpegSize=S"},     {0, 0.5f, "&JpegSize=M"},    {0, 0.9f, "&JpegSize=L"},
        {1, 0.25f, "&JpegSize=x270"}, {1, 0.5f, "&JpegSize=x540"}, {1, 0.75f, "&JpegSize=x810"},
        {1, 1.0f, "&JpegSize=x1080"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(JpegVideoFeed::sizeParameter(c.style, c.value), c.expected) << c.style << " " << c.value;
    }
}

// Live JPEG selection: no stream is connected; the feed polls the camera's "/snap.jpg" with Digest
// credentials over HTTP and the pictures reach the video.
TEST(JpegFeed, LiveSnapshotsReachTheVideo) {
    SessionFixture f;
    Device* device = f.addCamera(75, {smallLine(VideoCodec::H264, 160, 120)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{kSelectionJpeg, 0, 0.1f, 0});
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(f.waitForPicture(video, width, height)) << ::testing::PrintToString(f.log(video).kinds());
    EXPECT_EQ(height == 180 || height == 270, true) << width << "x" << height;
    EXPECT_EQ(f.log(video).count(VS_Connecting), 0) << "snapshots need no stream";
    EXPECT_GE(f.log(video).count(VS_Connected), 1);
}

// Pictures beyond the size cap are refused from their header, before anything is decoded.
TEST(JpegFeed, PicturesBeyondTheCapAreRefusedUndecoded) {
    struct Case {
        uint32_t width;
        uint32_t height;
        bool accepted;
    };
    const Case cases[] = {{64, 48, true},
                          {JpegVideoFeed::kMaxPictureWidth, 8, true},
                          {JpegVideoFeed::kMaxPictureWidth + 8, 8, false},
                          {8, JpegVideoFeed::kMaxPictureHeight + 8, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.width) * c.height * 4, 0x80);
        io::EncodedJPEG jpeg =
            io::encodeJPEG(nullptr, pixels.data(), c.width, c.height, c.width * 4, io::kJPEGEncodeRGBA, 50);
        ASSERT_NE(jpeg.data, nullptr);
        EXPECT_EQ(JpegVideoFeed::pictureAcceptable(jpeg.data, jpeg.size), c.accepted)
            << c.width << "x" << c.height;
        io::freeEncodedJPEG(&jpeg);
    }
    const uint8_t garbage[] = {0xFF, 0xD8, 0x00, 0x01, 0x02};
    EXPECT_FALSE(JpegVideoFeed::pictureAcceptable(garbage, sizeof garbage));
}

} // namespace
} // namespace video
