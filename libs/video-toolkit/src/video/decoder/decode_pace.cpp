#include "decode_pace.h"

#include <algorithm>

namespace video {
namespace {

constexpr uint64_t kRtpTicksPerMs = 90;

} // namespace

void DecodePace::noteFrame(uint32_t rtpTimestamp, uint64_t spentUs) {
    timestamps_[next_] = rtpTimestamp;
    spentUs_[next_] = spentUs;
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
}

bool DecodePace::behind() const {
    if (count_ < kWindow) {
        return false;
    }
    // The window's span, measured from its oldest frame (the differences survive the timestamp's wrap).
    const uint32_t oldest = timestamps_[next_];
    int64_t low = 0;
    int64_t high = 0;
    uint64_t spent = 0;
    for (size_t i = 0; i < kWindow; ++i) {
        const int64_t offset = int32_t(timestamps_[i] - oldest);
        low = std::min(low, offset);
        high = std::max(high, offset);
        spent += spentUs_[i];
    }
    const uint64_t spanUs = uint64_t(high - low) * 1000 / kRtpTicksPerMs;
    if (spanUs == 0) {
        return false; // a stream without timestamps says nothing of its pace
    }
    // spent / kWindow > 3/4 * span / (kWindow - 1)
    return spent * 4 * (kWindow - 1) > spanUs * 3 * kWindow;
}

} // namespace video
