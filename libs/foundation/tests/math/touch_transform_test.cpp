#include "math/touch_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ui {
namespace {

TouchTransform fitted(math::vec2 content, math::vec2 view, uint32_t alignment) {
    TouchTransform t;
    t.setAlignment(alignment);
    t.setViewSize(view, false, false);
    t.setContentSize(content);
    return t;
}

void runFrames(TouchTransform& t, int frames, float step = 0.01f) {
    for (int i = 0; i < frames; ++i) {
        t.update(step);
    }
}

TEST(TouchTransform, FitFollowsTheAlignment) {
    struct Case {
        math::vec2 content;
        uint32_t alignment;
        float scale;
        math::vec2 offset;
    };
    const Case cases[] = {
        {{100, 100}, kAlignCentre, 6, {100, 0}},
        {{100, 100}, kAlignLeft, 6, {0, 0}},
        {{100, 100}, kAlignRight, 6, {200, 0}},
        {{100, 100}, kAlignBottom, 6, {100, 0}}, // bottom alone keeps the horizontal centring
        {{200, 100}, kAlignCentre, 4, {0, 100}},
        {{200, 100}, kAlignTop, 4, {0, 0}},
        {{200, 100}, kAlignBottom | kAlignRight, 4, {0, 200}},
        {{200, 100}, 0, 1, {300, 250}}, // no fitting
    };
    for (const Case& c : cases) {
        const TouchTransform t = fitted(c.content, {800, 600}, c.alignment);
        EXPECT_FLOAT_EQ(t.scaleX(), c.scale) << c.alignment;
        EXPECT_FLOAT_EQ(t.translation().x, c.offset.x) << c.alignment;
        EXPECT_FLOAT_EQ(t.translation().y, c.offset.y) << c.alignment;
    }
    EXPECT_TRUE(fitted({200, 100}, {800, 600}, kAlignCentre).isAtRest());
}

TEST(TouchTransform, WheelZoomKeepsThePointAndRespectsTheLimits) {
    TouchTransform t = fitted({200, 100}, {800, 600}, kAlignCentre); // fit 4, upper limit (4 + 1) x 4 = 20
    t.setLimits(false, 4);
    EXPECT_FALSE(t.zoomAt({400, 300}, 0.8f)); // zoom-out at the fit scale is refused
    EXPECT_FLOAT_EQ(t.scaleX(), 4);
    EXPECT_TRUE(t.zoomAt({200, 200}, 2));
    EXPECT_FLOAT_EQ(t.scaleX(), 8);
    // The content point under (200, 200) stays there: it was (200 - 0) / 4 = 50 and (200 - 100) / 4 = 25.
    EXPECT_FLOAT_EQ(t.translation().x + 50 * 8, 200);
    EXPECT_FLOAT_EQ(t.translation().y + 25 * 8, 200);
    EXPECT_TRUE(t.zoomAt({200, 200}, 4)); // 32 is above the limit: refused without change
    EXPECT_FLOAT_EQ(t.scaleX(), 8);
    t.setLimits(true, 4);
    t.zoomAt({200, 200}, 4); // with the rubber band the scale stops at the limit
    EXPECT_FLOAT_EQ(t.scaleX(), 20);
}

TEST(TouchTransform, DragPansAThirdFingerDoesNothing) {
    TouchTransform t = fitted({200, 100}, {800, 600}, kAlignCentre);
    t.zoomAt({400, 300}, 2);
    const math::vec2 start = t.translation();
    t.touch(1, {400, 300}, kTouchDown);
    t.update(0.01f);
    t.touch(1, {380, 290}, kTouchMoved);
    t.update(0.01f);
    EXPECT_FLOAT_EQ(t.translation().x, start.x - 20);
    EXPECT_FLOAT_EQ(t.translation().y, start.y - 10);

    t.touch(2, {100, 100}, kTouchDown);
    t.update(0.01f);
    const float scale = t.scaleX();
    const math::vec2 at = t.translation();
    t.touch(3, {700, 500}, kTouchDown); // no slot left
    t.touch(3, {750, 550}, kTouchMoved);
    t.update(0.01f);
    EXPECT_FLOAT_EQ(t.scaleX(), scale);
    EXPECT_FLOAT_EQ(t.translation().x, at.x);
}

TEST(TouchTransform, DoubleTapSnapsInAndOut) {
    TouchTransform t = fitted({200, 100}, {800, 600}, kAlignCentre); // fit 4; filling the view needs 6
    auto tap = [&](math::vec2 p) {
        t.touch(1, p, kTouchDown);
        t.update(0.005f);
        t.touch(1, p, kTouchUp);
        t.update(0.005f);
    };
    tap({400, 300});
    tap({405, 302});
    runFrames(t, 200);
    EXPECT_NEAR(t.scaleX(), 6, 0.01);
    EXPECT_FALSE(t.isAnimatingSelf());
    runFrames(t, 10, 0.1f); // the tap sequence times out
    tap({400, 300});
    tap({400, 300});
    runFrames(t, 200);
    EXPECT_NEAR(t.scaleX(), 4, 0.01);
}

TEST(TouchTransform, InertiaAfterAFlickAndNoneAfterASlowRelease) {
    struct Case {
        float stepPixels;
        bool glides;
    };
    // Speeds are pixels per squared step: 0.05 pixels per 0.01 step is 500, below the stop threshold of
    // 800² + 2 x 600; 60 pixels per step is far above it.
    for (const Case c : {Case{0.05f, false}, Case{60, true}}) {
        TouchTransform t = fitted({200, 100}, {800, 600}, kAlignCentre);
        t.zoomAt({400, 300}, 3);
        math::vec2 p{400, 300};
        t.touch(1, p, kTouchDown);
        t.update(0.01f);
        for (int i = 0; i < 5; ++i) {
            p.x -= c.stepPixels;
            t.touch(1, p, kTouchMoved);
            t.update(0.01f);
        }
        t.touch(1, p, kTouchUp);
        t.update(0.01f);
        const float released = t.translation().x;
        runFrames(t, 5);
        EXPECT_EQ(t.translation().x < released - 1, c.glides) << c.stepPixels;
    }
}

TEST(TouchTransform, PinchBeyondTheLimitSpringsBack) {
    TouchTransform t = fitted({200, 100}, {800, 600}, kAlignCentre); // upper limit 20
    t.zoomAt({400, 300}, 4.5f);                                      // 18
    t.touch(1, {390, 300}, kTouchDown);
    t.touch(2, {410, 300}, kTouchDown);
    t.update(0.01f);
    t.touch(1, {300, 300}, kTouchMoved);
    t.touch(2, {500, 300}, kTouchMoved);
    t.update(0.01f);
    EXPECT_GT(t.scaleX(), 20); // the rubber band lets it overshoot while the fingers pull
    t.touch(1, {300, 300}, kTouchUp);
    t.touch(2, {500, 300}, kTouchUp);
    runFrames(t, 300);
    EXPECT_NEAR(t.scaleX(), 20, 0.05);
    EXPECT_TRUE(std::isfinite(t.translation().x));
}

TEST(RegionOfInterestZoom, UnitRectangleResetsAndZoomReportsTheVisibleCentre) {
    RegionOfInterestZoom zoom;
    zoom.setAlignmentFromSigns(0, 0, false);
    zoom.setViewRect(0, 0, 800, 450);
    zoom.setContentSize(1600, 900, true);
    struct Sink {
        static bool take(void* user, const RegionOfInterestReport& r) {
            static_cast<Sink*>(user)->last = r;
            ++static_cast<Sink*>(user)->count;
            return true;
        }
        RegionOfInterestReport last;
        int count = 0;
    } sink;
    zoom.setRegionCallback(&Sink::take, &sink);
    zoom.zoomToRect(0.5f, 0.5f, 0.25f, 0.25f);
    zoom.update(0.016f, nullptr);
    EXPECT_EQ(sink.count, 1);
    EXPECT_NEAR(sink.last.zoom, 0.25f, 1e-4);
    EXPECT_NEAR(sink.last.centreX, 0.625f, 1e-3);
    zoom.zoomToRect(0, 0, 1, 1);
    EXPECT_TRUE(zoom.isAtRest());
    zoom.update(0.016f, nullptr);
    EXPECT_FLOAT_EQ(sink.last.zoom, 1.0f);

    TouchTransformInput wheel;
    wheel.kind = 8;
    wheel.count = 1;
    wheel.pointers[0] = {0, 400, 225};
    wheel.wheelDelta = 1;
    EXPECT_TRUE(zoom.handleEvent(wheel));
    EXPECT_NEAR(zoom.scaleX(), 0.5f * 1.3f, 1e-5);
    wheel.fromPinch = true;
    EXPECT_FALSE(zoom.handleEvent(wheel));
    EXPECT_EQ(zoom.verticalAlignment(), 0);
}

} // namespace
} // namespace ui
