// The decoding layer fed with the simulated camera's access units: how many threads its decoder uses for
// large pictures, and that every picture still comes out whole and in order.
#include "support/rtp_capture.h"
#include "video/decoder/av_frame_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace video {
namespace {

using test::Bytes;

// Annex B units as the length-prefixed form the decoding layer takes.
Bytes lengthPrefixed(const Bytes& annexB) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annexB.size(); ++i) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    Bytes out;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
        while (end > starts[n] && annexB[end - 1] == 0) {
            --end; // the leading zero of a four-byte start code
        }
        const size_t length = end - starts[n];
        out.insert(out.end(),
                   {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), annexB.begin() + ptrdiff_t(starts[n]), annexB.begin() + ptrdiff_t(end));
    }
    return out;
}

bool holdsIdr(const Bytes& lengthPrefixedUnit) {
    for (size_t at = 0; at + 5 <= lengthPrefixedUnit.size();) {
        const size_t length = size_t(lengthPrefixedUnit[at]) << 24 |
                              size_t(lengthPrefixedUnit[at + 1]) << 16 |
                              size_t(lengthPrefixedUnit[at + 2]) << 8 | lengthPrefixedUnit[at + 3];
        if ((lengthPrefixedUnit[at + 4] & 0x1F) == 5) {
            return true;
        }
        at += 4 + length;
    }
    return false;
}

struct PictureLog {
    static void onPicture(void* context, const SourcePicture& picture) {
        auto* self = static_cast<PictureLog*>(context);
        std::lock_guard lock(self->mutex);
        self->values.push_back(picture.userValue);
        self->corrupt += picture.corrupt ? 1 : 0;
        self->wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uint64_t> values;
    int corrupt = 0;
};

struct ThreadCase {
    const char* what;
    int width;
    int height;
    int frames;
    bool threaded;
    bool frameThreads;
};

// A 4K stream decodes on frame and slice threads from its first key frame; a smaller one stays on one
// thread, which holds back no picture.
TEST(AvFrameSourceThreads, LargePicturesUseSeveralThreads) {
    const ThreadCase cases[] = {
        {"4K", 3840, 2160, 8, true, true},
        {"720p", 1280, 720, 4, false, false},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RtpCapture capture =
            test::captureFromCamera(test::Codec::H264, c.width, c.height, c.frames);
        ASSERT_TRUE(capture.error.empty()) << capture.error;
        PictureLog log;
        SourceCallbacks callbacks;
        callbacks.context = &log;
        callbacks.picture = &PictureLog::onPicture;
        AvFrameSource source(callbacks);
        ASSERT_TRUE(source.started());
        std::vector<Bytes> units;
        for (const Bytes& unit : capture.accessUnits) {
            units.push_back(lengthPrefixed(unit));
        }
        for (size_t i = 0; i < units.size(); ++i) {
            SourceFrame frame;
            frame.codecKind = CodecKind::H264;
            frame.pictureType = holdsIdr(units[i]) ? PictureType::Key : PictureType::P;
            frame.userValue = i;
            frame.pixels = uint64_t(c.width) * uint64_t(c.height);
            frame.data = units[i].data();
            frame.size = units[i].size();
            // A full queue refuses a frame: it is offered again once the decoder took one.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!source.addFrame(frame) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Frame threads hold back a picture per thread beyond the first until more frames come.
        const size_t expected = units.size() - (c.frameThreads ? AvFrameSource::kMaxDecodeThreads : 0);
        {
            std::unique_lock lock(log.mutex);
            ASSERT_TRUE(log.wake.wait_for(lock, std::chrono::seconds(120),
                                          [&] { return log.values.size() >= expected; }));
            for (size_t i = 1; i < log.values.size(); ++i) {
                EXPECT_EQ(log.values[i], log.values[i - 1] + 1);
            }
            EXPECT_EQ(log.corrupt, 0);
        }
        EXPECT_EQ(source.decodeThreads() > 1, c.threaded) << source.decodeThreads();
        EXPECT_EQ(source.frameThreads(), c.frameThreads);
    }
}

} // namespace
} // namespace video
