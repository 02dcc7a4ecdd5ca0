// The decoding layer fed with the simulated camera's access units: how many threads its decoder uses for
// large pictures, and that every picture still comes out whole and in order.
#include "support/rtp_capture.h"
#include "support/wait.h"
#include "video/decoder/av_frame_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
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
        if (self->values.empty() && self->source != nullptr) {
            self->threads = self->source->decodeThreads();
            self->frameThreads = self->source->frameThreads();
        }
        self->values.push_back(picture.userValue);
        self->corrupt += picture.corrupt ? 1 : 0;
        self->wake.notify_all();
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uint64_t> values;
    int corrupt = 0;
    // The decoder's threads when the first picture came (set before the first frame goes in).
    const AvFrameSource* source = nullptr;
    uint32_t threads = 0;
    bool frameThreads = false;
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
// thread. Every picture comes out, those the frame threads held once the input paused.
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
        log.source = &source;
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
            // A full queue holds the call back until the decoder took a frame.
            (void)testing_support::waitUntil([&] { return source.addFrame(frame); },
                                             std::chrono::seconds(60));
        }
        std::unique_lock lock(log.mutex);
        ASSERT_TRUE(log.wake.wait_for(lock, std::chrono::seconds(120),
                                      [&] { return log.values.size() >= units.size(); }))
            << log.values.size() << " of " << units.size();
        for (size_t i = 0; i < log.values.size(); ++i) {
            EXPECT_EQ(log.values[i], i);
        }
        EXPECT_EQ(log.corrupt, 0);
        EXPECT_EQ(log.threads > 1, c.threaded) << log.threads;
        EXPECT_EQ(log.frameThreads, c.frameThreads);
    }
}

// Whether a length-prefixed access unit is a key picture: an H.265 IRAP slice, or an H.264 SPS (the camera
// sends one before every IDR and recovery-point I picture).
bool isKeyUnit(test::Codec codec, const Bytes& lengthPrefixedUnit) {
    for (size_t at = 0; at + 6 <= lengthPrefixedUnit.size();) {
        const size_t length = size_t(lengthPrefixedUnit[at]) << 24 |
                              size_t(lengthPrefixedUnit[at + 1]) << 16 |
                              size_t(lengthPrefixedUnit[at + 2]) << 8 | lengthPrefixedUnit[at + 3];
        const uint8_t header = lengthPrefixedUnit[at + 4];
        if (codec == test::Codec::H264 ? (header & 0x1F) == 7
                                       : ((header >> 1) & 0x3F) >= 16 && ((header >> 1) & 0x3F) <= 21) {
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// Pictures with a checksum of their planes (as the reference decode sums them), and a clock that moves on
// `stepUs` each time the decoder reads it.
struct CheckedPictures {
    static void onPicture(void* context, const SourcePicture& picture) {
        auto* self = static_cast<CheckedPictures*>(context);
        uint64_t hash = 14695981039346656037ull;
        for (int plane = 0; plane < 3; ++plane) {
            const uint32_t columns = plane == 0 ? picture.width : (picture.width + 1) / 2;
            const uint32_t rows = plane == 0 ? picture.height : (picture.height + 1) / 2;
            for (uint32_t row = 0; row < rows; ++row) {
                const uint8_t* p = picture.planes[plane] + size_t(row) * picture.pitches[plane];
                for (uint32_t x = 0; x < columns; ++x) {
                    hash = (hash ^ p[x]) * 1099511628211ull;
                }
            }
        }
        self->clockUs.fetch_add(self->receiverUs);
        std::unique_lock lock(self->mutex);
        // Frames wait for the decoder: the feeder keeps well ahead of the pictures.
        self->wake.wait(lock, [&] {
            return !self->keepFeederAhead || self->queued >= std::min(picture.userValue + 16, self->total);
        });
        self->pictures.emplace_back(picture.userValue, hash);
        self->wake.notify_all();
    }
    static uint64_t now(void* context) {
        auto* self = static_cast<CheckedPictures*>(context);
        return self->clockUs.fetch_add(self->stepUs);
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<uint64_t, uint64_t>> pictures;
    std::atomic<uint64_t> clockUs{0};
    uint64_t stepUs = 0;
    // What the receiver takes of each picture (a slow frame pool), on the same clock.
    uint64_t receiverUs = 0;
    // Frames the feeder has queued, of `total`; with keepFeederAhead a picture waits for the feeder.
    size_t queued = 0;
    size_t total = 0;
    bool keepFeederAhead = false;
};

// A recording as the tests feed it: its access units length-prefixed, each unit's RTP time from the first,
// and the reference decoder's pictures.
struct FedCapture {
    std::map<int64_t, test::Picture> reference;
    std::vector<Bytes> units;
    std::vector<uint32_t> timestampOfUnit;
};

FedCapture feedOf(test::Codec codec, const test::RtpCapture& capture) {
    FedCapture fed;
    fed.reference = test::decodeReference(codec, capture.accessUnits);
    for (const Bytes& unit : capture.accessUnits) {
        fed.units.push_back(lengthPrefixed(unit));
    }
    const uint32_t firstTimestamp = capture.unitOfTimestamp.begin()->first;
    fed.timestampOfUnit.resize(fed.units.size());
    for (const auto& [timestamp, unit] : capture.unitOfTimestamp) {
        fed.timestampOfUnit[unit] = timestamp - firstTimestamp;
    }
    return fed;
}

struct PaceCase {
    const char* what;
    test::Codec codec;
    uint64_t decodeUs; // what each frame takes, on the injected clock
    bool threaded;
    uint64_t receiverUs = 0;
};

// A decoder on one thread that takes longer per frame than the stream's frame interval (40 ms) goes over to
// frame threads at the next key frame, an open GOP's (an H.265 CRA picture, an H.264 recovery-point I
// picture): the leading pictures of that key frame, which refer to the pictures before it, still come out,
// and every picture comes out once and as the sender's. One that keeps up stays on its thread, also when the
// receiver of its pictures is slow.
TEST(AvFrameSourceThreads, ADecoderThatFallsBehindGoesOverAtAKeyFrameKeepingItsLeadingPictures) {
    const PaceCase cases[] = {
        {"H.265 slower than the stream", test::Codec::H265, 50000, true},
        {"H.265 keeping up", test::Codec::H265, 1000, false},
        {"H.264 slower than the stream", test::Codec::H264, 50000, true},
        {"H.265 keeping up, its pictures handed to a slow receiver", test::Codec::H265, 1000, false, 50000},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RtpCapture capture = test::captureFromCamera(c.codec, 320, 240, 75, 3);
        ASSERT_TRUE(capture.error.empty()) << capture.error;
        const FedCapture fed = feedOf(c.codec, capture);
        const std::map<int64_t, test::Picture>& reference = fed.reference;
        const std::vector<Bytes>& units = fed.units;
        const std::vector<uint32_t>& timestampOfUnit = fed.timestampOfUnit;
        CheckedPictures log;
        log.stepUs = c.decodeUs;
        log.receiverUs = c.receiverUs;
        log.total = units.size();
        log.keepFeederAhead = true;
        SourceCallbacks callbacks;
        callbacks.context = &log;
        callbacks.picture = &CheckedPictures::onPicture;
        callbacks.nowUs = &CheckedPictures::now;
        AvFrameSource source(callbacks);
        ASSERT_TRUE(source.started());
        // Leading pictures: shown before the key picture that came before them.
        std::vector<uint64_t> leadingOfLaterKey;
        uint32_t keyTimestamp = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            const bool key = isKeyUnit(c.codec, units[i]);
            keyTimestamp = key ? timestampOfUnit[i] : keyTimestamp;
            const bool leading = !key && timestampOfUnit[i] < keyTimestamp;
            if (leading) {
                leadingOfLaterKey.push_back(i);
            }
            SourceFrame frame;
            frame.codecKind = c.codec == test::Codec::H264 ? CodecKind::H264 : CodecKind::H265;
            frame.pictureType = key ? PictureType::Key : PictureType::P;
            frame.leading = leading;
            frame.userValue = i;
            frame.rtpTimestamp = timestampOfUnit[i];
            frame.pixels = 320 * 240;
            frame.data = units[i].data();
            frame.size = units[i].size();
            // A full queue holds the call back until the decoder took a frame.
            (void)testing_support::waitUntil([&] { return source.addFrame(frame); },
                                             std::chrono::seconds(60));
            std::lock_guard lock(log.mutex);
            ++log.queued;
            log.wake.notify_all();
        }
        ASSERT_FALSE(leadingOfLaterKey.empty());
        std::unique_lock lock(log.mutex);
        // Until more frames come, frame threads hold back a picture per thread beyond the first, and the
        // three B-frames theirs for reordering.
        constexpr size_t kHeldForReordering = 3;
        const size_t held = kHeldForReordering + (c.threaded ? AvFrameSource::kMaxDecodeThreads : 0);
        ASSERT_TRUE(log.wake.wait_for(lock, std::chrono::seconds(120),
                                      [&] { return log.pictures.size() + held >= units.size(); }))
            << log.pictures.size() << " of " << units.size();
        std::vector<uint64_t> shown;
        for (const auto& [value, hash] : log.pictures) {
            const auto expected = reference.find(int64_t(value));
            ASSERT_NE(expected, reference.end());
            EXPECT_EQ(hash, expected->second.checksum) << "picture of unit " << value;
            shown.push_back(value);
        }
        for (uint64_t leading : leadingOfLaterKey) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), leading), shown.end()) << "unit " << leading;
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a picture came twice";
        EXPECT_EQ(source.decodeThreads() > 1, c.threaded) << source.decodeThreads();
        EXPECT_EQ(source.frameThreads(), c.threaded);
    }
}

struct FeedCase {
    const char* what;
    test::Codec codec;
    int width;
    int height;
    int frames;
    uint64_t decodeUs; // on the injected clock; 0 for the system's
};

// A caller that hands over one frame and waits for its picture before the next gets every picture, whole:
// a 4K stream that starts on frame threads gives out what they hold once the input pauses and goes on on
// one thread from the frames since its key frame, and a decoder slower than its stream does not go over to
// frame threads at its next key frame when no frame waits for it.
TEST(AvFrameSourcePause, ACallerWaitingForEachPictureGetsEveryOne) {
    const FeedCase cases[] = {
        {"4K H.264 on frame threads from its first key frame", test::Codec::H264, 3840, 2160, 4, 0},
        {"H.264 slower than the stream", test::Codec::H264, 320, 240, 75, 50000},
        {"H.265 slower than the stream", test::Codec::H265, 320, 240, 75, 50000},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::RtpCapture capture = test::captureFromCamera(c.codec, c.width, c.height, c.frames);
        ASSERT_TRUE(capture.error.empty()) << capture.error;
        const FedCapture fed = feedOf(c.codec, capture);
        const std::map<int64_t, test::Picture>& reference = fed.reference;
        const std::vector<Bytes>& units = fed.units;
        const std::vector<uint32_t>& timestampOfUnit = fed.timestampOfUnit;
        CheckedPictures log;
        log.stepUs = c.decodeUs;
        SourceCallbacks callbacks;
        callbacks.context = &log;
        callbacks.picture = &CheckedPictures::onPicture;
        callbacks.nowUs = c.decodeUs != 0 ? &CheckedPictures::now : nullptr;
        AvFrameSource source(callbacks);
        ASSERT_TRUE(source.started());
        size_t keys = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            const bool key = isKeyUnit(c.codec, units[i]);
            keys += key ? 1 : 0;
            SourceFrame frame;
            frame.codecKind = c.codec == test::Codec::H264 ? CodecKind::H264 : CodecKind::H265;
            frame.pictureType = key ? PictureType::Key : PictureType::P;
            frame.userValue = i;
            frame.rtpTimestamp = timestampOfUnit[i];
            frame.pixels = uint64_t(c.width) * uint64_t(c.height);
            frame.data = units[i].data();
            frame.size = units[i].size();
            ASSERT_TRUE(source.addFrame(frame)) << "frame " << i;
            std::unique_lock lock(log.mutex);
            ASSERT_TRUE(
                log.wake.wait_for(lock, std::chrono::seconds(60), [&] { return log.pictures.size() > i; }))
                << "no picture for frame " << i << " (" << log.pictures.size() << " came)";
        }
        EXPECT_GE(keys, c.frames > 30 ? 2u : 1u);
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.pictures.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(log.pictures[i].first, i);
            const auto expected = reference.find(int64_t(i));
            ASSERT_NE(expected, reference.end());
            EXPECT_EQ(log.pictures[i].second, expected->second.checksum) << "picture of unit " << i;
        }
        EXPECT_FALSE(source.frameThreads());
    }
}

// A 4K stream on frame threads that starts again after a break: the pictures the threads held before it
// come out whole and first, then every picture after it.
TEST(AvFrameSourcePause, ABreakOnFrameThreadsGivesOutTheHeldPicturesWhole) {
    const test::RtpCapture capture = test::captureFromCamera(test::Codec::H264, 3840, 2160, 4);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const FedCapture fed = feedOf(test::Codec::H264, capture);
    const std::map<int64_t, test::Picture>& reference = fed.reference;
    const std::vector<Bytes>& units = fed.units;
    CheckedPictures log;
    SourceCallbacks callbacks;
    callbacks.context = &log;
    callbacks.picture = &CheckedPictures::onPicture;
    AvFrameSource source(callbacks);
    ASSERT_TRUE(source.started());
    // The recording twice, the second time after a break: no frame waits for a picture.
    const size_t total = 2 * units.size();
    for (size_t i = 0; i < total; ++i) {
        const size_t unit = i % units.size();
        SourceFrame frame;
        frame.codecKind = CodecKind::H264;
        frame.pictureType = isKeyUnit(test::Codec::H264, units[unit]) ? PictureType::Key : PictureType::P;
        frame.discontinuity = i == units.size();
        frame.userValue = i;
        frame.rtpTimestamp = uint32_t(i * 3600);
        frame.pixels = 3840ull * 2160;
        frame.data = units[unit].data();
        frame.size = units[unit].size();
        ASSERT_TRUE(source.addFrame(frame)) << "frame " << i;
    }
    std::unique_lock lock(log.mutex);
    ASSERT_TRUE(
        log.wake.wait_for(lock, std::chrono::seconds(120), [&] { return log.pictures.size() >= total; }))
        << log.pictures.size() << " of " << total;
    for (size_t i = 0; i < total; ++i) {
        EXPECT_EQ(log.pictures[i].first, i);
        const auto expected = reference.find(int64_t(i % units.size()));
        ASSERT_NE(expected, reference.end());
        EXPECT_EQ(log.pictures[i].second, expected->second.checksum) << "picture of frame " << i;
    }
}

// A receiver that holds the decode thread (a busy frame pool) fills the queue: the caller is held back
// until the decoder takes frames again, and no frame is refused or lost.
TEST(AvFrameSourceQueue, AFullQueueHoldsTheCallerBackAndLosesNoFrame) {
    const test::RtpCapture capture = test::captureFromCamera(test::Codec::H264, 320, 240, 48);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    ASSERT_GT(capture.accessUnits.size(), AvFrameSource::kMaxQueuedFrames + 2);
    struct GatedPictures {
        static void onPicture(void* context, const SourcePicture& picture) {
            auto* self = static_cast<GatedPictures*>(context);
            std::unique_lock lock(self->mutex);
            self->wake.wait(lock, [self] { return self->open; });
            self->values.push_back(picture.userValue);
            self->corrupt += picture.corrupt ? 1 : 0;
            self->wake.notify_all();
        }
        std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        std::vector<uint64_t> values;
        int corrupt = 0;
    } log;
    SourceCallbacks callbacks;
    callbacks.context = &log;
    callbacks.picture = &GatedPictures::onPicture;
    AvFrameSource source(callbacks);
    ASSERT_TRUE(source.started());
    std::vector<Bytes> units;
    for (const Bytes& unit : capture.accessUnits) {
        units.push_back(lengthPrefixed(unit));
    }
    std::atomic<size_t> offered{0};
    std::vector<int> accepted(units.size(), -1);
    std::thread feeder([&] {
        for (size_t i = 0; i < units.size(); ++i) {
            SourceFrame frame;
            frame.codecKind = CodecKind::H264;
            frame.pictureType = holdsIdr(units[i]) ? PictureType::Key : PictureType::P;
            frame.userValue = i;
            frame.pixels = 320 * 240;
            frame.data = units[i].data();
            frame.size = units[i].size();
            offered.fetch_add(1);
            accepted[i] = source.addFrame(frame) ? 1 : 0;
        }
    });
    // One frame with the held receiver, a full queue, and one more offered.
    const size_t full = AvFrameSource::kMaxQueuedFrames + 2;
    const bool filled =
        testing_support::waitUntil([&] { return offered.load() >= full; }, std::chrono::seconds(60));
    {
        std::lock_guard lock(log.mutex);
        log.open = true;
    }
    log.wake.notify_all();
    feeder.join();
    ASSERT_TRUE(filled);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(accepted[i], 1) << "frame " << i;
    }
    std::unique_lock lock(log.mutex);
    ASSERT_TRUE(
        log.wake.wait_for(lock, std::chrono::seconds(120), [&] { return log.values.size() >= units.size(); }))
        << log.values.size() << " of " << units.size();
    for (size_t i = 0; i < log.values.size(); ++i) {
        EXPECT_EQ(log.values[i], i);
    }
    EXPECT_EQ(log.corrupt, 0);
}

} // namespace
} // namespace video
