// The covered stretches of a recording: overlapping and touching stretches count once, gaps stay.
#include "video/export/recording_intervals.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct IntervalsCase {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> added;
    uint64_t from;
    uint64_t to;
    uint64_t covered;
};

TEST(RecordingIntervalsTest, StretchesWrittenTwiceCountOnce) {
    const IntervalsCase cases[] = {
        {"none", {}, 0, 100, 0},
        {"apart", {{10, 20}, {30, 40}}, 0, 100, 20},
        {"the second inside the first", {{10, 50}, {20, 30}}, 0, 100, 40},
        {"overlapping, added out of order", {{30, 60}, {10, 40}}, 0, 100, 50},
        {"touching", {{10, 20}, {20, 30}}, 0, 100, 20},
        {"one bridging three", {{10, 20}, {30, 40}, {50, 60}, {15, 55}}, 0, 100, 50},
        {"empty stretches add nothing", {{10, 10}, {30, 20}}, 0, 100, 0},
        {"clipped to the range", {{0, 50}, {80, 200}}, 20, 100, 50},
    };
    for (const IntervalsCase& c : cases) {
        SCOPED_TRACE(c.what);
        video::RecordingIntervals intervals;
        for (const auto& [begin, end] : c.added) {
            intervals.add(begin, end);
        }
        EXPECT_EQ(intervals.coveredWithin(c.from, c.to), c.covered);
        video::RecordingIntervals copy;
        copy.addAll(intervals);
        copy.addAll(intervals);
        EXPECT_EQ(copy.coveredWithin(c.from, c.to), c.covered) << "merged twice";
    }
}

} // namespace
