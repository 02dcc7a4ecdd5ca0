#pragma once
// The stretches of a recording that an export's files hold, in 90 kHz ticks of recording time. Stretches
// that overlap or touch become one: a stretch written twice (a resumed export starts a little before
// where the one before stopped) counts once, and a stretch no session wrote stays a gap.
//
// No lock: one thread at a time.
#include <cstdint>
#include <vector>

namespace video {

class RecordingIntervals {
public:
    struct Interval {
        uint64_t begin = 0;
        uint64_t end = 0;
    };

    void add(uint64_t begin, uint64_t end);
    void addAll(const RecordingIntervals& other);
    // The recording time held within [from, to).
    uint64_t coveredWithin(uint64_t from, uint64_t to) const;
    bool empty() const { return intervals_.empty(); }
    const std::vector<Interval>& intervals() const { return intervals_; }

private:
    std::vector<Interval> intervals_; // in order, apart from each other
};

} // namespace video
