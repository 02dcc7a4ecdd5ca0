#include "video/scheduler/clock_estimator.h"

#include <gtest/gtest.h>

namespace video {
namespace {

constexpr int64_t kEstimatorSecond = 1000000;
constexpr int64_t kEstimatorMs = kEstimatorSecond / 1000;

// Two samples with no jitter and the given decode delay; `offset` = now - streamNow.
ClockEstimate estimateWith(int64_t decodeDelay, int64_t offset) {
    ClockEstimator estimator(kEstimatorSecond);
    const int64_t now = 50 * kEstimatorSecond;
    estimator.estimate(now, now - offset, now - kEstimatorSecond, now - kEstimatorSecond,
                       now - kEstimatorSecond + decodeDelay);
    return estimator.estimate(now, now - offset, now, now, now + decodeDelay);
}

TEST(ClockEstimator, RateFollowsDecodeDelaySlackOutsideDeadBand) {
    struct Case {
        const char* name;
        int64_t decodeDelay;
        int64_t offset;
        double rate;
    } cases[] = {
        {"no slack", 0, 0, 1.0},
        {"10 ms spare inside the dead band", 0, 10 * kEstimatorMs, 1.0},
        {"70 ms spare at the fast limit", 0, 70 * kEstimatorMs, 1.05},
        {"45 ms spare", 0, 45 * kEstimatorMs, 1.025},
        {"decoded 30 ms late", 30 * kEstimatorMs, 0, 0.97},
        {"decoded 200 ms late at the slow limit", 200 * kEstimatorMs, 0, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClockEstimate e = estimateWith(c.decodeDelay, c.offset);
        EXPECT_EQ(e.flags, uint32_t(ClockEstimate::RateValid));
        EXPECT_NEAR(e.newRate, c.rate, 1e-9);
        EXPECT_EQ(e.maxDecodeDelay, c.decodeDelay);
    }
}

TEST(ClockEstimator, SingleSampleChangesNothingAndLargeOffsetResynchronises) {
    ClockEstimator estimator(kEstimatorSecond);
    const ClockEstimate first = estimator.estimate(10 * kEstimatorSecond, 0, 10 * kEstimatorSecond,
                                                   10 * kEstimatorSecond, 10 * kEstimatorSecond);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.newRate, 0.0);

    // Offsets beyond one second plus the jitter spread re-base; target = now - mid jitter - 100 ms.
    for (int64_t offset : {2 * kEstimatorSecond, -2 * kEstimatorSecond}) {
        SCOPED_TRACE(offset);
        ClockEstimator e(kEstimatorSecond);
        const int64_t now = 20 * kEstimatorSecond;
        e.estimate(now, now - offset, now, now + 10 * kEstimatorMs, now);
        const ClockEstimate r = e.estimate(now, now - offset, now, now + 30 * kEstimatorMs, now);
        EXPECT_EQ(r.flags, uint32_t(ClockEstimate::Resynchronise));
        EXPECT_EQ(r.targetStreamBase, now - 20 * kEstimatorMs - 100 * kEstimatorMs);
    }
}

TEST(ClockEstimator, ClearedSamplesStartOver) {
    ClockEstimator estimator(kEstimatorSecond);
    estimator.estimate(0, 0, 0, 0, 0);
    estimator.estimate(0, 0, 0, 0, 0);
    estimator.clearSamples();
    EXPECT_EQ(estimator.estimate(0, 0, 0, 0, 0).flags, 0u);
}

} // namespace
} // namespace video
