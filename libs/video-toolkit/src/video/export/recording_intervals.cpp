#include "video/export/recording_intervals.h"

#include <algorithm>

namespace video {

void RecordingIntervals::add(uint64_t begin, uint64_t end) {
    if (end <= begin) {
        return;
    }
    // The first interval that ends at or after the new one's begin, and the first that begins after its end.
    auto first = std::lower_bound(intervals_.begin(), intervals_.end(), begin,
                                  [](const Interval& interval, uint64_t at) { return interval.end < at; });
    auto last = std::upper_bound(first, intervals_.end(), end,
                                 [](uint64_t at, const Interval& interval) { return at < interval.begin; });
    Interval merged{begin, end};
    if (first != last) {
        merged.begin = std::min(begin, first->begin);
        merged.end = std::max(end, (last - 1)->end);
    }
    const auto at = intervals_.erase(first, last);
    intervals_.insert(at, merged);
}

void RecordingIntervals::addAll(const RecordingIntervals& other) {
    for (const Interval& interval : other.intervals_) {
        add(interval.begin, interval.end);
    }
}

uint64_t RecordingIntervals::coveredWithin(uint64_t from, uint64_t to) const {
    uint64_t covered = 0;
    for (const Interval& interval : intervals_) {
        const uint64_t begin = std::max(interval.begin, from);
        const uint64_t end = std::min(interval.end, to);
        covered += end > begin ? end - begin : 0;
    }
    return covered;
}

} // namespace video
