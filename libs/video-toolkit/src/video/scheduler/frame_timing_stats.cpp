#include "video/scheduler/frame_timing_stats.h"

#include "video/video_frame.h"

#include <cmath>

namespace video {

template<uint32_t N>
void RunningWindow<N>::add(double value) {
    if (count_ == N) {
        sum_ -= samples_[next_];
        sumOfSquares_ -= samples_[next_] * samples_[next_];
    } else {
        ++count_;
    }
    samples_[next_] = value;
    sum_ += value;
    sumOfSquares_ += value * value;
    next_ = (next_ + 1) % N;
}

template<uint32_t N>
void RunningWindow<N>::clear() {
    *this = RunningWindow<N>();
}

template<uint32_t N>
double RunningWindow<N>::mean() const {
    return count_ == 0 ? 0.0 : sum_ / count_;
}

template<uint32_t N>
double RunningWindow<N>::deviation() const {
    if (count_ < 2) {
        return 0.0;
    }
    const double n = count_;
    const double variance = (n * sumOfSquares_ - sum_ * sum_) / (n * (n - 1));
    return variance > 0 ? std::sqrt(variance) : 0.0;
}

template class RunningWindow<16>;
template class RunningWindow<24>;

void FrameTimingStats::clear() {
    *this = FrameTimingStats();
}

void FrameTimingStats::record(uint32_t rtpTimestamp, sys::Time64 localTime) {
    previousRtp_ = rtpTimestamp;
    previousWall_ = localTime;
    public_.lastWallTime = localTime;
    lastReader_ = nullptr;
}

void FrameTimingStats::addFrame(uint32_t a, sys::Time64 c, uint32_t flags) {
    if ((flags & VFF_BFrame) != 0) {
        return;
    }
    const uint32_t b = previousRtp_;
    const sys::Time64 d = previousWall_;
    constexpr uint32_t kMaxSpacing = 0x1FFFFFFF;
    const uint32_t diff = a - b;
    if (a == b || b == 0 || diff > kMaxSpacing) {
        record(a, c);
        return;
    }
    if ((c - d) + (1ull << 31) > (1ull << 32)) {
        previousWall_ = c;
        return;
    }
    if (diff < kMaxSpacing && a >= b) {
        ++public_.framesCounted;
        const double wallDiff = static_cast<double>(static_cast<int64_t>(c - d));
        if (d != 0) {
            const double tolerance = 3 * wallSpacing_.deviation() + std::fabs(wallSpacing_.mean());
            const double expected = static_cast<double>(d);
            const double at = static_cast<double>(c);
            if (at < expected - tolerance || at > expected + tolerance || (flags & VFF_Discontinuity) != 0) {
                ++public_.timingOutliers;
            }
        }
        if (wallSpacing_.mean() > 2147483648.0) {
            wallSpacing_.clear();
        }
        wallSpacing_.add(wallDiff);
        rtpSpacing_.add(diff);
        if (rtpSpacing_.mean() > kMaxSpacing) {
            rtpSpacing_.clear();
            rtpSpacing_.add(diff);
        }
        public_.meanRtpInterval = static_cast<uint32_t>(rtpSpacing_.mean());
        public_.rtpIntervalDeviation = static_cast<uint32_t>(rtpSpacing_.deviation());
        ratio_.add(static_cast<float>(wallDiff / diff));
        public_.clockRatioDeviation = static_cast<float>(ratio_.deviation());
        if (public_.clockRatioDeviation < 0.1f) {
            public_.clockRatio = static_cast<float>(ratio_.mean());
        }
    }
    record(a, c);
}

bool FrameTimingStats::read(const void* reader, FrameTiming& out) {
    if (reader == lastReader_) {
        return false;
    }
    out = public_;
    lastReader_ = reader;
    return true;
}

} // namespace video
