#include "ui/scroll_kinetics.h"

#include "sys/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ui {
namespace {

uint64_t kineticsTicks(uint64_t ms) {
    return sys::millisecondsToTicks(ms);
}

// A 100 x 400 view over 100 x 2000 content, resting at `y`.
UIScrollKinetics makeKinetics(float y) {
    UIScrollKinetics k;
    k.setBounds({100, 400}, {100, 2000}, true);
    k.setPosition({0, y});
    return k;
}

// Drags upward by `step` units every 16 ms for `count` samples, starting at 1000 ms.
void dragUp(UIScrollKinetics& k, float step, int count) {
    k.beginDrag(kineticsTicks(1000));
    for (int i = 1; i <= count; ++i) {
        k.addSample({0, step}, 16, kineticsTicks(1000 + 16 * static_cast<uint64_t>(i)));
    }
}

TEST(ScrollKineticsTest, ReleaseVelocityComesFromTheSamples) {
    UIScrollKinetics k = makeKinetics(-500);
    dragUp(k, 20, 5);
    k.endDrag(kineticsTicks(1000 + 16 * 5 + 10));
    EXPECT_NEAR(k.getVelocity().y, 100.0f / 0.08f, 0.5f);
    bool moved = false;
    ASSERT_TRUE(k.step(16, moved));
    EXPECT_TRUE(moved);
    // First step: a t^2/2 + v t with a = sum / time^2.
    const float expected = -500.0f - (15625.0f * 0.5f * 0.016f * 0.016f + 1250.0f * 0.016f);
    EXPECT_NEAR(k.getPosition().y, expected, 1e-3f);
}

TEST(ScrollKineticsTest, LateReleaseOrEmptyDragDoesNotGlide) {
    struct Case {
        const char* name;
        uint64_t releaseAfterLastSampleMs;
        int samples;
    };
    const Case cases[] = {{"release 41 ms after the last sample", 41, 5},
                          {"release at 40 ms still glides", 40, 5},
                          {"no samples", 10, 0}};
    for (const Case& c : cases) {
        UIScrollKinetics k = makeKinetics(-500);
        dragUp(k, 20, c.samples);
        k.endDrag(kineticsTicks(1000 + 16 * static_cast<uint64_t>(c.samples) + c.releaseAfterLastSampleMs));
        bool moved = false;
        k.step(16, moved);
        const bool glides = c.samples > 0 && c.releaseAfterLastSampleMs <= 40;
        EXPECT_EQ(moved, glides) << c.name;
        if (!glides) {
            EXPECT_TRUE(k.isAtRest()) << c.name;
            EXPECT_EQ(k.getPosition().y, -500.0f) << c.name;
        }
    }
}

TEST(ScrollKineticsTest, TurnOfMoreThan45DegreesRestartsTheEstimate) {
    UIScrollKinetics k = makeKinetics(-500);
    k.beginDrag(kineticsTicks(0));
    k.addSample({0, 50}, 16, kineticsTicks(16));
    k.addSample({0, -10}, 16, kineticsTicks(32)); // reversal: dropped, estimate restarted
    k.addSample({0, -10}, 16, kineticsTicks(48));
    k.endDrag(kineticsTicks(50));
    EXPECT_NEAR(k.getVelocity().y, -10.0f / 0.016f, 0.5f);
}

TEST(ScrollKineticsTest, GlideSlowsWithFrictionAndStops) {
    UIScrollKinetics k = makeKinetics(-500);
    dragUp(k, 20, 5);
    k.endDrag(kineticsTicks(1000 + 80));
    bool moved = false;
    k.step(16, moved); // the first step still carries the drag's acceleration
    float lastSpeed = std::fabs(k.getVelocity().y);
    int steps = 1;
    while (k.step(16, moved) && steps < 1000) {
        ++steps;
        const float speed = std::fabs(k.getVelocity().y);
        if (!k.isAtRest()) {
            EXPECT_LT(speed, lastSpeed);
        }
        lastSpeed = speed;
    }
    EXPECT_TRUE(k.isAtRest());
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 200);
    // The glide ends at the first step that would move one unit or less.
    EXPECT_LE(std::fabs(k.getStepDelta().y), 1.0f);
}

TEST(ScrollKineticsTest, ReleaseBeyondAnEdgeSpringsBackWithoutOvershoot) {
    UIScrollKinetics k = makeKinetics(60);
    k.beginDrag(kineticsTicks(0));
    k.addSample({0, -20}, 16, kineticsTicks(16));
    k.endDrag(kineticsTicks(20));
    EXPECT_EQ(k.getVelocity().y, 0.0f);
    bool moved = false;
    float previous = k.getPosition().y;
    int steps = 0;
    while (k.isOutOfRange() && steps < 500) {
        k.step(16, moved);
        EXPECT_TRUE(moved);
        EXPECT_LE(k.getPosition().y, previous);
        EXPECT_GE(k.getPosition().y, -0.5f) << "critically damped: no overshoot past the edge";
        previous = k.getPosition().y;
        ++steps;
    }
    EXPECT_FALSE(k.isOutOfRange());
    EXPECT_LT(steps, 100);
}

TEST(ScrollKineticsTest, WheelFlingAndItsRefusals) {
    UIScrollKinetics k = makeKinetics(-500);
    k.fling({0, 100}, 0.033f);
    EXPECT_NEAR(k.getVelocity().y, 3030.3f, 0.5f);
    EXPECT_FALSE(k.isAtRest());

    struct Case {
        const char* name;
        float position;
        float dy;
    };
    const Case refused[] = {{"toward the top at the top", 0, -100},
                            {"-0.9 truncates to 0", -0.9f, -100},
                            {"toward the bottom at the far edge", -1600, 100}};
    for (const Case& c : refused) {
        UIScrollKinetics r = makeKinetics(c.position);
        r.fling({0, c.dy}, 0.033f);
        EXPECT_TRUE(r.isAtRest()) << c.name;
        EXPECT_EQ(r.getVelocity().y, 0.0f) << c.name;
    }
}

TEST(ScrollKineticsTest, FixedStepsCarryTheRemainderPerInstance) {
    UIScrollKinetics a = makeKinetics(-500);
    UIScrollKinetics b = makeKinetics(-500);
    a.fling({0, 100}, 0.033f);
    b.fling({0, 100}, 0.033f);
    bool moved = false;
    EXPECT_TRUE(a.step(10, moved));
    EXPECT_FALSE(moved) << "less than one step only accumulates";
    EXPECT_NEAR(a.carriedTime(), 0.010f, 1e-6f);
    EXPECT_EQ(b.carriedTime(), 0.0f) << "the carried time belongs to each instance";
    EXPECT_TRUE(b.step(40, moved));
    EXPECT_TRUE(moved);
    EXPECT_NEAR(b.carriedTime(), 0.008f, 1e-6f) << "40 ms: two steps, 8 ms carried";
    UIScrollKinetics c = makeKinetics(-500);
    c.fling({0, 100}, 0.033f);
    c.step(48, moved);
    EXPECT_NEAR(c.carriedTime(), 0.0f, 1e-5f) << "48 ms are three whole steps";
}

TEST(ScrollKineticsTest, ZeroTimeOrDraggingChangesNothing) {
    UIScrollKinetics k = makeKinetics(-500);
    k.fling({0, 100}, 0.033f);
    bool moved = true;
    EXPECT_TRUE(k.step(0, moved));
    EXPECT_FALSE(moved);
    k.beginDrag(kineticsTicks(0));
    EXPECT_TRUE(k.step(100, moved));
    EXPECT_FALSE(moved);
    EXPECT_EQ(k.getPosition().y, -500.0f);
    EXPECT_EQ(k.carriedTime(), 0.0f);
    // A release without samples within 40 ms lets the frozen glide continue.
    k.endDrag(kineticsTicks(30));
    EXPECT_TRUE(k.step(16, moved));
    EXPECT_TRUE(moved);
}

} // namespace
} // namespace ui
