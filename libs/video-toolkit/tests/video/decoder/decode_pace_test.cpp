#include "video/decoder/decode_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace video {
namespace {

struct PaceWindowCase {
    const char* what;
    uint32_t firstTimestamp;
    std::vector<int32_t> pictureOrder; // presentation position of each frame in turn, repeated
    uint64_t spentUs;
    bool behind;
};

// 25 frames a second (3600 ticks of 90 kHz apart): a decoder is behind once a whole window took more than
// three quarters of the 40 ms interval a frame, whatever order the frames come in and across the
// timestamp's wrap.
TEST(DecodePace, BehindWhenFramesTakeMostOfTheirInterval) {
    const PaceWindowCase cases[] = {
        {"in order, 35 ms a frame", 0, {0}, 35000, true},
        {"in order, 25 ms a frame", 0, {0}, 25000, false},
        {"B-frames in decoding order, 35 ms", 0, {0, 4, 2, 1, 3}, 35000, true},
        {"B-frames in decoding order, 25 ms", 0, {0, 4, 2, 1, 3}, 25000, false},
        {"across the wrap, 35 ms", 0xFFFFFFFFu - 5 * 3600, {0}, 35000, true},
        {"across the wrap, 25 ms", 0xFFFFFFFFu - 5 * 3600, {0}, 25000, false},
    };
    for (const PaceWindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        DecodePace pace;
        const size_t period = c.pictureOrder.size();
        for (size_t i = 0; i < 40; ++i) {
            const int64_t picture = int64_t(i / period * period) + c.pictureOrder[i % period];
            EXPECT_FALSE(i < DecodePace::kWindow && pace.behind()) << "before a whole window, frame " << i;
            pace.noteFrame(c.firstTimestamp + uint32_t(picture * 3600), c.spentUs);
        }
        EXPECT_EQ(pace.behind(), c.behind);
    }
}

// Frames without timestamps (all 0) say nothing of the pace.
TEST(DecodePace, AStreamWithoutTimestampsIsNeverBehind) {
    DecodePace pace;
    for (size_t i = 0; i < 2 * DecodePace::kWindow; ++i) {
        pace.noteFrame(0, 1000000);
    }
    EXPECT_FALSE(pace.behind());
}

} // namespace
} // namespace video
