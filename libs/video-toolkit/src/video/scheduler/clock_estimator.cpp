#include "video/scheduler/clock_estimator.h"

#include <algorithm>

namespace video {

ClockEstimator::ClockEstimator(uint64_t ticksPerSecond)
    : ticksPerSecond_(static_cast<int64_t>(ticksPerSecond)), tolerance_(static_cast<int64_t>(ticksPerSecond)),
      deadBand_(static_cast<int64_t>(ticksPerSecond * 20 / 1000)),
      rebaseDelay_(static_cast<int64_t>(ticksPerSecond * 100 / 1000)) {}

void ClockEstimator::clearSamples() {
    jitterCount_ = 0;
    decodeDelayCount_ = 0;
}

ClockEstimate ClockEstimator::estimate(int64_t now, int64_t streamNow, int64_t presentationTime,
                                       int64_t completionTime, int64_t decodeTime) {
    jitter_[jitterCount_ % kJitterSamples] = completionTime - presentationTime;
    ++jitterCount_;
    decodeDelay_[decodeDelayCount_ % kDecodeDelaySamples] = decodeTime - presentationTime;
    ++decodeDelayCount_;

    ClockEstimate result;
    const uint32_t delays = std::min(decodeDelayCount_, kDecodeDelaySamples);
    result.maxDecodeDelay = *std::max_element(decodeDelay_, decodeDelay_ + delays);

    const uint32_t jitters = std::min(jitterCount_, kJitterSamples);
    const auto [low, high] = std::minmax_element(jitter_, jitter_ + jitters);
    const int64_t mid = (*high + *low) / 2;
    const int64_t half = (*high - *low) / 2;
    if (jitters < 2) {
        return result;
    }

    result.targetStreamBase = now - mid - rebaseDelay_;
    const int64_t offset = now - streamNow;
    if (offset > tolerance_ + half + mid || offset < mid - tolerance_ - half) {
        result.flags = ClockEstimate::Resynchronise;
        return result;
    }
    int64_t slack = result.maxDecodeDelay - offset;
    if (slack < 0) {
        slack = slack < -deadBand_ ? slack + deadBand_ : 0;
    }
    result.flags = ClockEstimate::RateValid;
    result.newRate = std::clamp(1.0 - static_cast<double>(slack) / static_cast<double>(ticksPerSecond_),
                                kMinRate, kMaxRate);
    return result;
}

} // namespace video
