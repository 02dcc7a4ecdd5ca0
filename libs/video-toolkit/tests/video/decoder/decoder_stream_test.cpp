// Streams of the simulated camera through a decoder into the frame scheduler's NV12 images on the headless
// GL device, compared picture by picture with libavcodec decoding the camera's own elementary stream.
#include "gfx/render_system.h"
#include "support/headless_render_system.h"
#include "support/image_readback.h"
#include "support/rtp_capture.h"
#include "support/scheduler_frame_pool.h"
#include "video/decoder/decoder.h"
#include "video/decoder/decoder_backend_drelx.h"
#include "video/decoder/decoder_manager.h"
#include "video/decoder/frame_transfer.h"
#include "video/scheduler/video_frame_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace video {
namespace {

using test::Bytes;
using test::Codec;

// Forwards to a real scheduler, but hands every scheduled picture to the test thread, which reads its images
// back and returns it. The decode thread waits for that, so no picture is lost to a full pool.
class CapturingSink final : public test::SchedulerFramePool {
public:
    // After close, pictures go straight back: no frame keeps images past the render system.
    void scheduleFrame(VideoFrame* frame, uint32_t) override {
        std::unique_lock lock(mutex);
        if (!closing) {
            pending.push_back(frame);
            changed.notify_all();
            changed.wait(lock, [&] { return pending.empty() || closing; });
            const auto waiting = std::find(pending.begin(), pending.end(), frame);
            if (waiting == pending.end()) {
                return; // read back and returned by the test thread
            }
            pending.erase(waiting);
        }
        lock.unlock();
        scheduler.returnFrame(frame);
    }
    // Reads back and returns the waiting pictures; with a wait, first waits up to the deadline for one.
    void service(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        std::unique_lock lock(mutex);
        if (wait.count() > 0) {
            changed.wait_for(lock, wait, [&] { return !pending.empty(); });
        }
        while (!pending.empty()) {
            VideoFrame* frame = pending.front();
            pending.pop_front();
            pictures.push_back(readBack(*frame));
            scheduler.returnFrame(frame);
        }
        changed.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex);
        closing = true;
        changed.notify_all();
    }

    struct Picture {
        uint32_t rtpTimestamp;
        uint32_t flags;
        int width;
        int height;
        uint64_t checksum;
    };

    static std::vector<uint8_t> readPlane(uint32_t handle, uint32_t rowBytes, uint32_t rows) {
        return testing_support::readImageRows(gfx::ResourceHandle{handle}, rowBytes, rows);
    }

    // The reference decoder's checksum: the luma rows, then Cb, then Cr.
    static Picture readBack(const VideoFrame& frame) {
        const uint32_t w = frame.width;
        const uint32_t h = frame.height;
        uint64_t hash = 14695981039346656037ull;
        for (const std::vector<uint8_t>& plane :
             {readPlane(frame.texturePlane, w, h), readPlane(frame.texturePlaneChroma, w / 2, h / 2),
              readPlane(frame.texturePlaneCr, w / 2, h / 2)}) {
            for (uint8_t b : plane) {
                hash = (hash ^ b) * 1099511628211ull;
            }
        }
        return {frame.rtpTimestamp, frame.flags, int(w), int(h), hash};
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<VideoFrame*> pending;
    std::vector<Picture> pictures;
    bool closing = false;
};

struct Events {
    std::mutex mutex;
    std::map<uint32_t, int> counts;
    static void record(uint32_t event, void* self) {
        Events* events = static_cast<Events*>(self);
        std::lock_guard lock(events->mutex);
        ++events->counts[event];
    }
    int count(uint32_t event) {
        std::lock_guard lock(mutex);
        return counts[event];
    }
};

// The libavcodec back end, counting the frames its sessions accept: each of them brings one picture.
class CountingSession final : public IDecoderSession {
public:
    CountingSession(IDecoderSession* inner, IDecoderBackend* backend, size_t& accepted)
        : inner(inner), backend_(backend), accepted_(accepted) {}
    uint32_t decodeFrameAsync(const EncodedFrameDescriptor& descriptor, VideoFramePool* frameSink) override {
        const uint32_t result = inner->decodeFrameAsync(descriptor, frameSink);
        if (result == kDecodeAccepted) {
            ++accepted_;
        }
        return result;
    }
    void skipFrame(const EncodedFrameDescriptor& descriptor) override { inner->skipFrame(descriptor); }
    void flush() override { inner->flush(); }
    void setFlag(bool flag) override { inner->setFlag(flag); }
    IDecoderBackend* getBackend() override { return backend_; }

    IDecoderSession* const inner;

private:
    IDecoderBackend* backend_;
    size_t& accepted_;
};

class CountingBackend final : public IDecoderBackend {
public:
    uint32_t init(const DecoderManagerDesc& desc) override { return inner_.init(desc); }
    void shutdown() override { inner_.shutdown(); }
    bool canDecode(const EncodedFrameDescriptor& descriptor) override { return inner_.canDecode(descriptor); }
    uint32_t createSession(IDecoderSession*& out, const EncodedFrameDescriptor& descriptor,
                           DecoderEventCallback eventCallback, void* userData) override {
        IDecoderSession* session = nullptr;
        const uint32_t result = inner_.createSession(session, descriptor, eventCallback, userData);
        out = result == 0 ? new CountingSession(session, this, accepted) : nullptr;
        return result;
    }
    void destroySession(IDecoderSession* session) override {
        auto* counting = static_cast<CountingSession*>(session);
        inner_.destroySession(counting->inner);
        delete counting;
    }
    const char* getName() override { return "CountingBackend"; }
    void update() override { inner_.update(); }
    void suspend() override { inner_.suspend(); }
    void getCapabilities(DecoderCapabilities& out) override { inner_.getCapabilities(out); }
    uint32_t getSessionCount() override { return inner_.getSessionCount(); }

    size_t accepted = 0; // packet thread (the test thread)

private:
    DecoderBackendDRELX inner_{utils::defaultHeap()};
};

class DecoderStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderSystem = std::make_unique<testing_support::HeadlessRenderSystem>("kv-decode");
        ASSERT_NE(renderSystem->get(), nullptr);
        manager = createDecoderManagerWithoutPlatform(DecoderManagerDesc());
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->registerBackend(&backend), 0u);
        decoder = createDecoder(manager, &sink, Events::record, &events);
        ASSERT_NE(decoder, nullptr);
    }
    void TearDown() override {
        sink.close();
        destroyDecoder(decoder);
        manager->unregisterBackend(&backend);
        destroyDecoderManager(manager);
        renderSystem.reset();
    }

    // Feeds the packets as fast as the decoder takes them, with at most 8 accepted frames waiting for their
    // pictures (the session queues up to 32 and refuses more), then reads back every picture still to come.
    void feed(const std::vector<Bytes>& packets) {
        for (const Bytes& packet : packets) {
            decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
            sink.service();
            waitForPictures(std::max<size_t>(backend.accepted, 8) - 8);
        }
        waitForPictures(backend.accepted);
    }

    // Reads pictures back until `count` accepted frames are accounted for. A picture that does not come
    // within the (generous) deadline is counted as missing, so that one loss cannot stall the rest of the
    // run.
    void waitForPictures(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sink.pictures.size() + missing < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                missing = count - sink.pictures.size();
                return;
            }
            sink.service(std::chrono::milliseconds(200));
        }
    }

    std::unique_ptr<testing_support::HeadlessRenderSystem> renderSystem;
    CapturingSink sink;
    Events events;
    CountingBackend backend;
    size_t missing = 0;
    DecoderManager* manager = nullptr;
    Decoder* decoder = nullptr;
};

struct StreamCase {
    const char* name;
    Codec codec;
    int width;
    int height;
};

const StreamCase kStreams[] = {
    {"H.264", Codec::H264, 320, 240},
    {"H.265", Codec::H265, 320, 240},
    {"JPEG", Codec::Jpeg, 320, 240},
};

void expectReferencePictures(Codec codec, const test::RtpCapture& capture,
                             const std::vector<CapturingSink::Picture>& pictures, size_t& compared) {
    const std::map<int64_t, test::Picture> reference = test::decodeReference(codec, capture.accessUnits);
    compared = 0;
    for (const CapturingSink::Picture& p : pictures) {
        const auto unit = capture.unitOfTimestamp.find(p.rtpTimestamp);
        ASSERT_NE(unit, capture.unitOfTimestamp.end()) << "unknown timestamp " << p.rtpTimestamp;
        const auto expected = reference.find(int64_t(unit->second));
        ASSERT_NE(expected, reference.end());
        EXPECT_EQ(p.width, expected->second.width);
        EXPECT_EQ(p.height, expected->second.height);
        EXPECT_EQ(p.checksum, expected->second.checksum) << "picture of unit " << unit->second;
        ++compared;
    }
}

class CameraStreamTest : public DecoderStreamTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CameraStreamTest, DecodesToTheReferencePictures) {
    const StreamCase& c = GetParam();
    const test::RtpCapture capture = test::captureFromCamera(c.codec, c.width, c.height, 60);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    feed(capture.packets);
    size_t compared = 0;
    expectReferencePictures(c.codec, capture, sink.pictures, compared);
    EXPECT_EQ(compared, capture.accessUnits.size());
    EXPECT_EQ(events.count(kDecoderEventNoFrame), 0);
}

// Later packets of the same stream: timestamps go on where `before` ended, and sequence numbers `gap` after
// its last packet (0: the next one).
test::RtpCapture continueStream(const test::RtpCapture& before, test::RtpCapture after, uint16_t gap,
                                uint32_t timestampShift) {
    const Bytes& last = before.packets.back();
    uint16_t sequence = uint16_t(((last[2] << 8) | last[3]) + 1 + gap);
    for (Bytes& packet : after.packets) {
        packet[2] = uint8_t(sequence >> 8);
        packet[3] = uint8_t(sequence);
        ++sequence;
        uint32_t ts = (uint32_t(packet[4]) << 24) | (uint32_t(packet[5]) << 16) | (uint32_t(packet[6]) << 8) |
                      packet[7];
        ts += timestampShift;
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = uint8_t(ts >> (24 - 8 * i));
        }
    }
    std::map<uint32_t, size_t> shifted;
    for (const auto& [ts, unit] : after.unitOfTimestamp) {
        shifted[ts + timestampShift] = unit;
    }
    after.unitOfTimestamp = shifted;
    return after;
}

struct SizeChangeCase {
    const char* name;
    uint16_t sequenceGap;
};

// The larger pictures follow in sequence, or after a jump in sequence numbers (a sender that starts its
// packets afresh): the receiver first waits for the packets in between, then takes them for lost and lets
// the held ones through together, several pictures at once.
const SizeChangeCase kSizeChanges[] = {
    {"InSequence", 0},
    {"AfterASequenceJump", 1000},
};

class SizeChangeTest : public DecoderStreamTest, public ::testing::WithParamInterface<SizeChangeCase> {};

TEST_P(SizeChangeTest, MidStreamDecodesBothSizes) {
    const test::RtpCapture small = test::captureFromCamera(Codec::H264, 320, 240, 30);
    ASSERT_TRUE(small.error.empty()) << small.error;
    const test::RtpCapture large = continueStream(small, test::captureFromCamera(Codec::H264, 640, 360, 30),
                                                  GetParam().sequenceGap, 30 * 3600);
    ASSERT_TRUE(large.error.empty()) << large.error;
    std::vector<Bytes> packets = small.packets;
    packets.insert(packets.end(), large.packets.begin(), large.packets.end());
    feed(packets);
    std::vector<CapturingSink::Picture> first;
    std::vector<CapturingSink::Picture> second;
    for (const CapturingSink::Picture& p : sink.pictures) {
        (small.unitOfTimestamp.count(p.rtpTimestamp) != 0 ? first : second).push_back(p);
    }
    size_t comparedSmall = 0;
    size_t comparedLarge = 0;
    expectReferencePictures(Codec::H264, small, first, comparedSmall);
    expectReferencePictures(Codec::H264, large, second, comparedLarge);
    EXPECT_EQ(comparedSmall, 30u);
    EXPECT_EQ(comparedLarge, 30u);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back().width, 640);
}

INSTANTIATE_TEST_SUITE_P(Sequences, SizeChangeTest, ::testing::ValuesIn(kSizeChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CameraStreamTest, LostPacketsNeverShowDamagedPictures) {
    const StreamCase& c = GetParam();
    const test::RtpCapture capture = test::captureFromCamera(c.codec, c.width, c.height, 120);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    feed(test::dropEvery(capture.packets, 53, 20));
    EXPECT_EQ(missing, 0u);
    size_t compared = 0;
    expectReferencePictures(c.codec, capture, sink.pictures, compared);
    EXPECT_GT(compared, 0u);
    EXPECT_LT(compared, capture.accessUnits.size());
}

struct OpenGopCase {
    const char* name;
    Codec codec;
    const char* encoder;
    const char* payloader;
    uint8_t payloadType;
};

const OpenGopCase kOpenGops[] = {
    {"H265", Codec::H265,
     "x265enc speed-preset=ultrafast key-int-max=12 option-string=bframes=3:open-gop=1 ! h265parse ! "
     "video/x-h265,stream-format=byte-stream,alignment=au",
     "rtph265pay mtu=400 config-interval=-1", 102},
    {"H264", Codec::H264,
     "x264enc speed-preset=ultrafast bframes=3 key-int-max=12 option-string=open-gop=1 ! h264parse ! "
     "video/x-h264,stream-format=byte-stream,alignment=au",
     "rtph264pay mtu=400 config-interval=-1", 35},
};

// Whether the packet begins a key picture: an IRAP slice (H.265, alone or as a start fragment) or an SPS
// (H.264, alone or first in an aggregation packet; every key picture of the sender carries one).
bool startsKeyPicture(Codec codec, const Bytes& packet) {
    constexpr size_t kHeader = 12;
    if (packet.size() < kHeader + 6) {
        return false;
    }
    const uint8_t* p = packet.data() + kHeader;
    if (codec == Codec::H265) {
        const uint32_t type = (p[0] >> 1) & 0x3F;
        const bool startFragment = type == 49 && (p[2] & 0x80) != 0;
        const uint32_t unitType = startFragment ? p[2] & 0x3Fu : type;
        return unitType >= 16 && unitType <= 21;
    }
    const uint32_t type = p[0] & 0x1F;
    return type == 7 || (type == 24 && (p[3] & 0x1F) == 7);
}

class OpenGopStreamTest : public DecoderStreamTest, public ::testing::WithParamInterface<OpenGopCase> {};

// Open GOPs (x265's default, x264's open-gop): after one lost packet decoding resumes at the next CRA or
// recovery-point I picture, and that picture's leading pictures, which refer to pictures never decoded, are
// not shown. Every picture shown is the sender's, and most of the stream is shown.
TEST_P(OpenGopStreamTest, ResumesAtTheNextRandomAccessPointWithoutDamagedPictures) {
    const OpenGopCase& c = GetParam();
    const std::string encoderElement = c.codec == Codec::H265 ? "x265enc" : "x264enc";
    if (!test::haveGstreamerElement(encoderElement.c_str())) {
        GTEST_SKIP() << encoderElement << " is missing";
    }
    const test::RtpCapture capture =
        test::captureFromGstreamer("videotestsrc num-buffers=48 pattern=ball ! "
                                   "video/x-raw,format=I420,width=320,height=240,framerate=25/1",
                                   c.encoder, c.payloader, c.payloadType);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    // One loss a few packets before the third key picture, whose leading pictures then refer to the damaged
    // GOP before it.
    std::vector<Bytes> packets = capture.packets;
    std::vector<size_t> keyStarts;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (startsKeyPicture(c.codec, packets[i])) {
            keyStarts.push_back(i);
        }
    }
    ASSERT_GE(keyStarts.size(), 3u);
    ASSERT_GT(keyStarts[2], keyStarts[1] + 6);
    packets.erase(packets.begin() + ptrdiff_t(keyStarts[2] - 6));
    feed(packets);
    // At the end of the stream the decoder still holds up to three pictures back for reordering (bframes=3);
    // every other accepted frame, including those decoded before the resumption, gives its picture.
    EXPECT_LE(missing, 3u);
    size_t compared = 0;
    expectReferencePictures(c.codec, capture, sink.pictures, compared);
    EXPECT_GT(compared, capture.accessUnits.size() / 2);
    EXPECT_LT(compared, capture.accessUnits.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, OpenGopStreamTest, ::testing::ValuesIn(kOpenGops),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Codecs, CameraStreamTest, ::testing::ValuesIn(kStreams), [](const auto& info) {
    return std::string(info.param.name == std::string("H.264")   ? "H264"
                       : info.param.name == std::string("H.265") ? "H265"
                                                                 : "Jpeg");
});

} // namespace
} // namespace video
