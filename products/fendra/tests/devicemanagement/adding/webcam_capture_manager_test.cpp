// Webcam capture through recorded frames behind the V4L2 seam: the real capture code lists the cameras and
// their formats, streams YUYV, NV12 and MJPEG through mmap buffers, hands the raw pictures to subscribers on
// its thread and the newest one as RGBA to the main thread, and ends cleanly when a camera is unplugged.

#include "devicemanagement/adding/webcam_capture_manager.h"
#include "io/jpeg.h"
#include "support/fake_v4l2_device.h"
#include "support/task_pump.h"
#include "sys/task_queue.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devicemanagement {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeV4l2Device;
using testing_support::FakeWebcam;
using testing_support::FakeWebcamMode;

constexpr std::uint32_t kCaptureTestWidth = 64;
constexpr std::uint32_t kCaptureTestHeight = 48;
// The recorded picture: a light left half and a dark right half (luminance), no colour.
constexpr std::uint8_t kCaptureTestLight = 200;
constexpr std::uint8_t kCaptureTestDark = 40;

std::uint8_t captureTestLuma(std::uint32_t x) {
    return x < kCaptureTestWidth / 2 ? kCaptureTestLight : kCaptureTestDark;
}

std::vector<std::uint8_t> captureTestFrame(std::uint32_t fourcc) {
    const std::uint32_t w = kCaptureTestWidth;
    const std::uint32_t h = kCaptureTestHeight;
    std::vector<std::uint8_t> frame;
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        frame.resize(static_cast<std::size_t>(w) * h * 2);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                frame[(y * w + x) * 2] = captureTestLuma(x);
                frame[(y * w + x) * 2 + 1] = 128;
            }
        }
    } else if (fourcc == V4L2_PIX_FMT_NV12) {
        frame.assign(static_cast<std::size_t>(w) * h * 3 / 2, 128);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                frame[y * w + x] = captureTestLuma(x);
            }
        }
    } else {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 255);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::fill_n(rgba.begin() + (y * w + x) * 4, 3, captureTestLuma(x));
            }
        }
        io::EncodedJPEG encoded = io::encodeJPEG(nullptr, rgba.data(), w, h, w * 4, io::kJPEGEncodeRGBA, 95);
        frame.assign(encoded.data, encoded.data + encoded.size);
        io::freeEncodedJPEG(&encoded);
    }
    return frame;
}

// The JPEG picture without its Huffman tables (DHT segments), as many cameras send MJPEG: the decoder must
// take the standard tables, which the encoder used.
std::vector<std::uint8_t> captureTestWithoutHuffmanTables(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2); // SOI
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xDA) {
            break; // start of scan: the rest is the entropy-coded data and EOI
        }
        if (marker != 0xC4) {
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        }
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

FakeWebcam captureTestCamera(const char* name, std::uint32_t fourcc) {
    FakeWebcam camera;
    camera.name = name;
    camera.modes.push_back({fourcc, kCaptureTestWidth, kCaptureTestHeight, {captureTestFrame(fourcc)}});
    return camera;
}

struct CaptureTestFrames {
    std::mutex lock;
    std::vector<WebcamFrame> frames;
    std::vector<std::uint8_t> firstRow;
    std::atomic<int> count{0};
    static void callback(void* context, const WebcamFrame& frame) {
        auto* self = static_cast<CaptureTestFrames*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        // The frame's memory is the driver's buffer: only valid during the call.
        self->firstRow.clear();
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            self->firstRow.push_back(frame.pixels[frame.layout == 1 ? x * 2 : x]);
        }
        self->frames.push_back(frame);
        ++self->count;
    }
};

class WebcamCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 512, nullptr);
        sys::setMainTaskQueue(queue_);
    }
    void TearDown() override {
        capture_.reset();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }
    void create() {
        WebcamCaptureSetup setup;
        setup.device = &device_;
        setup.mainQueue = queue_;
        setup.preview = [this](const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                               std::uint32_t stride) {
            previewWidth_ = width;
            previewHeight_ = height;
            previewRow_.assign(rgba, rgba + std::min<std::size_t>(stride, width * 4));
            ++previews_;
        };
        setup.lost = [this] { ++lost_; };
        capture_ = createWebcamCaptureManager(setup);
    }
    bool pumpUntil(const std::function<bool()>& done) {
        return testing_support::pumpUntil(queue_, done, 60s);
    }

    sys::TaskQueueManaged* queue_ = nullptr;
    FakeV4l2Device device_;
    std::unique_ptr<WebcamCaptureManager> capture_;
    int previews_ = 0;
    int lost_ = 0;
    std::uint32_t previewWidth_ = 0;
    std::uint32_t previewHeight_ = 0;
    std::vector<std::uint8_t> previewRow_;
};

TEST_F(WebcamCaptureTest, EachFormatStreamsToTheSubscribersAndThePreviewAndStopsCleanly) {
    struct Case {
        const char* what;
        std::uint32_t fourcc;
        WebcamFormatKind kind;
        std::uint32_t layout;
        int tolerance;
        // The preview's light and dark halves: BT.601 limited range stretches what the raw formats carry;
        // a JPEG picture is RGB already.
        int light;
        int dark;
        bool withoutHuffmanTables = false;
    };
    const Case cases[] = {
        {"YUYV", V4L2_PIX_FMT_YUYV, WebcamFormatKind::Yuyv, 1, 0, 215, 28},
        {"NV12", V4L2_PIX_FMT_NV12, WebcamFormatKind::Nv12, 0, 0, 215, 28},
        {"MJPEG", V4L2_PIX_FMT_MJPEG, WebcamFormatKind::Mjpeg, 0, 6, kCaptureTestLight, kCaptureTestDark},
        {"MJPEG without Huffman tables", V4L2_PIX_FMT_MJPEG, WebcamFormatKind::Mjpeg, 0, 6, kCaptureTestLight,
         kCaptureTestDark, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeV4l2Device device;
        FakeWebcam camera = captureTestCamera("Desk camera", c.fourcc);
        if (c.withoutHuffmanTables) {
            std::vector<std::uint8_t>& picture = camera.modes[0].frames[0];
            const std::size_t before = picture.size();
            picture = captureTestWithoutHuffmanTables(picture);
            ASSERT_LT(picture.size(), before) << "the encoder wrote Huffman tables";
        }
        device.addCamera(camera);
        CaptureTestFrames frames;
        int previews = 0;
        std::vector<std::uint8_t> previewRow;
        WebcamCaptureSetup setup;
        setup.device = &device;
        setup.mainQueue = queue_;
        setup.preview = [&](const std::uint8_t* rgba, std::uint32_t width, std::uint32_t, std::uint32_t) {
            previewRow.assign(rgba, rgba + width * 4);
            ++previews;
        };
        std::unique_ptr<WebcamCaptureManager> capture = createWebcamCaptureManager(setup);
        ASSERT_EQ(capture->getErrorState(), kWebcamReady);
        ASSERT_EQ(capture->getDeviceCount(), 1u);
        EXPECT_EQ(capture->getDeviceName(0), "Desk camera");

        std::vector<WebcamFormat> formats;
        ASSERT_TRUE(capture->listFormats(0, formats));
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].kind, c.kind);
        WebcamFormat chosen;
        ASSERT_TRUE(capture->selectFormatForDevice(0, 640, 480, chosen));
        EXPECT_EQ(chosen.device, 0);

        capture->subscribeFrames(&CaptureTestFrames::callback, &frames);
        ASSERT_TRUE(capture->startCapture(0, 640, 480, -1));
        ASSERT_TRUE(pumpUntil([&] { return frames.count.load() >= 3 && previews >= 2; }));
        capture->stopCapture();
        capture->unsubscribeFrames(nullptr, &frames);
        EXPECT_FALSE(capture->isCapturing());

        {
            std::lock_guard<std::mutex> guard(frames.lock);
            const WebcamFrame& frame = frames.frames.back();
            EXPECT_EQ(frame.width, kCaptureTestWidth);
            EXPECT_EQ(frame.height, kCaptureTestHeight);
            EXPECT_EQ(frame.layout, c.layout);
            ASSERT_EQ(frames.firstRow.size(), kCaptureTestWidth);
            EXPECT_NEAR(frames.firstRow[2], kCaptureTestLight, c.tolerance);
            EXPECT_NEAR(frames.firstRow[kCaptureTestWidth - 3], kCaptureTestDark, c.tolerance);
        }
        // Grey in, grey out.
        ASSERT_EQ(previewRow.size(), kCaptureTestWidth * 4);
        EXPECT_NEAR(previewRow[2 * 4], c.light, 8);
        EXPECT_NEAR(previewRow[2 * 4], previewRow[2 * 4 + 2], 4);
        EXPECT_NEAR(previewRow[(kCaptureTestWidth - 3) * 4], c.dark, 8);
        EXPECT_EQ(previewRow[3], 255);

        // The driver saw the whole streaming sequence and has every descriptor and buffer back.
        const std::vector<std::string> calls = device.calls();
        std::vector<std::string> order;
        for (const char* name :
             {"VIDIOC_QUERYCAP", "VIDIOC_ENUM_FMT", "VIDIOC_S_FMT", "VIDIOC_REQBUFS", "VIDIOC_QUERYBUF",
              "VIDIOC_QBUF", "VIDIOC_STREAMON", "VIDIOC_DQBUF", "VIDIOC_STREAMOFF"}) {
            const auto at = std::find(calls.begin(), calls.end(), name);
            ASSERT_NE(at, calls.end()) << name;
            order.emplace_back(name);
        }
        auto at = calls.begin();
        for (const std::string& name : order) {
            at = std::find(at, calls.end(), name);
            EXPECT_NE(at, calls.end()) << name << " out of order";
        }
        EXPECT_EQ(device.openCount(), 0);
        EXPECT_EQ(device.mappedCount(), 0);

        // Nothing arrives after the stop.
        const int after = frames.count.load();
        queue_->execute(-1);
        EXPECT_EQ(frames.count.load(), after);
    }
}

TEST_F(WebcamCaptureTest, AnUnpluggedCameraEndsTheCaptureWithAReportAndDamagedPicturesAreDropped) {
    FakeWebcam camera = captureTestCamera("Desk camera", V4L2_PIX_FMT_MJPEG);
    // A damaged picture and a short one between good ones.
    std::vector<std::uint8_t> good = camera.modes[0].frames[0];
    std::vector<std::uint8_t> damaged(good.begin(),
                                      good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
    std::vector<std::uint8_t> garbage(500, 0xA5);
    camera.modes[0].frames = {damaged, good, garbage, good};
    camera.unplugAfter = 12;
    device_.addCamera(camera);
    create();
    CaptureTestFrames frames;
    capture_->subscribeFrames(&CaptureTestFrames::callback, &frames);
    ASSERT_TRUE(capture_->startCapture(0, 64, 48, -1));
    ASSERT_TRUE(pumpUntil([&] { return lost_ == 1; }));
    EXPECT_FALSE(capture_->isCapturing());
    EXPECT_EQ(device_.openCount(), 0);
    EXPECT_EQ(device_.mappedCount(), 0);
    // Only the whole pictures reached the subscribers (decoders may show a cut JPEG partially; a garbage one
    // never).
    EXPECT_GE(frames.count.load(), 5);
    EXPECT_LE(frames.count.load(), 9);
    EXPECT_GE(previews_, 1);

    // The camera is gone: starting again fails, stopping again is harmless.
    EXPECT_FALSE(capture_->startCapture(0, 64, 48, -1));
    capture_->stopCapture();
    EXPECT_EQ(lost_, 1);
    capture_->unsubscribeFrames(nullptr, &frames);
}

TEST_F(WebcamCaptureTest, ARawPictureShorterThanItsFormatIsDropped) {
    FakeWebcam camera = captureTestCamera("Desk camera", V4L2_PIX_FMT_YUYV);
    std::vector<std::uint8_t> good = camera.modes[0].frames[0];
    camera.modes[0].frames = {std::vector<std::uint8_t>(good.begin(), good.end() - 10), good};
    device_.addCamera(camera);
    create();
    CaptureTestFrames frames;
    capture_->subscribeFrames(&CaptureTestFrames::callback, &frames);
    ASSERT_TRUE(capture_->startCapture(0, 64, 48, -1));
    ASSERT_TRUE(pumpUntil([&] { return device_.framesDelivered(0) >= 6; }));
    capture_->stopCapture();
    capture_->unsubscribeFrames(nullptr, &frames);
    EXPECT_GE(frames.count.load(), 2);
    EXPECT_LE(static_cast<std::uint32_t>(frames.count.load()), (device_.framesDelivered(0) + 1) / 2);
}

TEST_F(WebcamCaptureTest, WithoutCamerasTheErrorStateSaysSoAndNothingStarts) {
    create();
    EXPECT_EQ(capture_->getErrorState(), kWebcamNoDevice);
    EXPECT_EQ(capture_->getDeviceCount(), 0u);
    EXPECT_EQ(capture_->findRearCamera(), -1);
    EXPECT_EQ(capture_->findFrontCamera(), -1);
    EXPECT_FALSE(capture_->startCapture(0, 640, 480, -1));
}

TEST_F(WebcamCaptureTest, RearAndFrontCamerasByNameThenBySize) {
    FakeWebcam small = captureTestCamera("Integrated Camera", V4L2_PIX_FMT_YUYV);
    FakeWebcam large = captureTestCamera("USB Video", V4L2_PIX_FMT_YUYV);
    large.modes.push_back({V4L2_PIX_FMT_NV12, 1280, 720, {}});
    large.focus = false;
    device_.addCamera(small);
    device_.addCamera(large);
    device_.addCamera(captureTestCamera("Tablet REAR camera", V4L2_PIX_FMT_NV12));
    create();
    EXPECT_EQ(capture_->findRearCamera(), 2) << "the name wins";
    EXPECT_EQ(capture_->findFrontCamera(), 0) << "the smallest largest size";
    EXPECT_TRUE(capture_->hasFocusControl(0));
    EXPECT_FALSE(capture_->hasFocusControl(1));
    EXPECT_FALSE(capture_->hasFocusControl(7));

    // Two unnamed cameras with the same largest size: both searches answer device 0.
    FakeV4l2Device twins;
    twins.addCamera(captureTestCamera("Camera A", V4L2_PIX_FMT_YUYV));
    twins.addCamera(captureTestCamera("Camera B", V4L2_PIX_FMT_YUYV));
    WebcamCaptureSetup setup;
    setup.device = &twins;
    std::unique_ptr<WebcamCaptureManager> pair = createWebcamCaptureManager(setup);
    EXPECT_EQ(pair->findRearCamera(), 0);
    EXPECT_EQ(pair->findFrontCamera(), 0);
}

TEST(WebcamFormatChoice, NearestAreaByKindInTheOrderNv12YuyvMjpeg) {
    const auto format = [](WebcamFormatKind kind, std::uint64_t w, std::uint64_t h, std::uint64_t index) {
        WebcamFormat f;
        f.kind = kind;
        f.width = w;
        f.height = h;
        f.mediaType = index;
        return f;
    };
    using K = WebcamFormatKind;
    struct Case {
        const char* what;
        std::vector<WebcamFormat> formats;
        bool found;
        std::uint64_t width;
        K kind;
    };
    const Case cases[] = {
        {"smallest above",
         {format(K::Nv12, 320, 240, 0), format(K::Nv12, 1280, 720, 1)},
         true,
         1280,
         K::Nv12},
        {"largest below", {format(K::Nv12, 320, 240, 0), format(K::Nv12, 160, 120, 1)}, true, 320, K::Nv12},
        {"YUYV exact beats NV12",
         {format(K::Nv12, 1280, 720, 0), format(K::Yuyv, 640, 480, 1)},
         true,
         640,
         K::Yuyv},
        {"NV12 nearer than YUYV",
         {format(K::Nv12, 1280, 720, 0), format(K::Yuyv, 1920, 1080, 1)},
         true,
         1280,
         K::Nv12},
        {"NV12 exact first",
         {format(K::Yuyv, 640, 480, 0), format(K::Nv12, 640, 480, 1)},
         true,
         640,
         K::Nv12},
        {"MJPEG only", {format(K::Mjpeg, 1920, 1080, 0), format(K::Mjpeg, 640, 480, 1)}, true, 640, K::Mjpeg},
        {"MJPEG not nearer",
         {format(K::Yuyv, 800, 600, 0), format(K::Mjpeg, 1024, 768, 1)},
         true,
         800,
         K::Yuyv},
        {"nothing", {}, false, 0, K::Nv12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WebcamFormat chosen;
        ASSERT_EQ(chooseWebcamFormat(640, 480, c.formats, chosen), c.found);
        if (c.found) {
            EXPECT_EQ(chosen.width, c.width);
            EXPECT_EQ(chosen.kind, c.kind);
        }
    }
}

} // namespace
} // namespace devicemanagement
