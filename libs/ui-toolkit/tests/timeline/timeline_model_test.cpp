#include "timeline/recording_canvas.h"
#include "ui/timeline/timeline_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ui {
namespace {

constexpr Time64 kMiddle = 0x7FFFFFFFFFFFFFFFULL;
constexpr uint64_t kHour = 324000000;
constexpr Time64 kMaxTime = std::numeric_limits<Time64>::max();

// A row of a fixed height that draws one rectangle and records the pointer input it gets.
class ModelBoxItem : public UITimelineItem {
public:
    explicit ModelBoxItem(float height, std::string name = "box") : height_(height), name_(std::move(name)) {}
    float getHeight() const override { return height_; }
    void draw(UITimelineCanvas& canvas) override {
        canvas.setColor({1, 1, 0, 0});
        canvas.drawRect(canvas.visibleStart(), canvas.visibleEnd(), 0, height_, true);
    }
    uint32_t handlePointer(Time64 time, float y, uint32_t flags, bool outside) override {
        pointer.push_back({time, y, flags, outside});
        return consume ? 0 : flags;
    }
    void setStyle(int style) override { styles.push_back(style); }
    bool isAnimating() const override { return animating; }

    struct Pointer {
        Time64 time;
        float y;
        uint32_t flags;
        bool outside;
    };
    std::vector<Pointer> pointer;
    std::vector<int> styles;
    bool consume = false;
    bool animating = false;

private:
    float height_;
    std::string name_;
};

class ModelCountingRenderer : public UITimelineBaseRenderer {
public:
    int overlays = 0;
    int backgrounds = 0;
    std::vector<float> thumbs;
    void drawOverlay(UITimelineModel&) override { ++overlays; }
    void drawBackground(const UITimelineRect&) override { ++backgrounds; }
    void drawScrollIndicator(uint32_t, float start, float length, UITimelineModel&) override {
        thumbs = {start, length};
    }
};

TEST(TimelineModelTest, ConstructionCentresTheWindowWithoutWrapping) {
    struct Case {
        Time64 centre;
        uint64_t minutes;
        Time64 start;
        Time64 end;
    };
    const Case cases[] = {
        {kMiddle, 60, kMiddle - kHour / 2, kMiddle + kHour / 2},
        {1000, 60, 0, 1000 + kHour / 2},                        // earlier than half the window: start 0
        {kMaxTime - 5, 60, kMaxTime - 5 - kHour / 2, kMaxTime}, // later: end saturates
        // A minute count whose tick product does not fit 32 bits (and one that does not fit 64).
        {kMiddle, 100000, kMiddle - 100000ULL * 2700000, kMiddle + 100000ULL * 2700000},
        {kMiddle, uint64_t{1} << 50, 0, kMaxTime},
    };
    for (const Case& c : cases) {
        UITimelineModel model(c.centre, c.minutes);
        EXPECT_EQ(model.visibleStart(true), c.start) << c.centre << " " << c.minutes;
        EXPECT_EQ(model.visibleEnd(true), c.end) << c.centre << " " << c.minutes;
        EXPECT_EQ(model.playhead(), c.centre);
    }
    UITimelineModel model(kMiddle, 60);
    EXPECT_EQ(model.visibleEnd() - model.visibleStart(), kHour);
    EXPECT_EQ(model.bounds(), (UITimelineRect{0, 0, 800, 600}));
}

TEST(TimelineModelTest, RangeRequestsAndTheirLimits) {
    struct Case {
        const char* name;
        Time64 start;
        uint64_t span;
        uint32_t kind;
        int result;
    };
    const Time64 base = 1000000000000ULL;
    const Case cases[] = {
        {"365 days widening", base, kTimelineMaximumSpan, kTimelineRangeWidened, -1},
        {"365 days narrowing", base, kTimelineMaximumSpan, kTimelineRangeNarrowed, 1},
        {"0.5 s narrowing", base, kTimelineMinimumSpan, kTimelineRangeNarrowed, -1},
        {"0.5 s widening", base, kTimelineMinimumSpan, kTimelineRangeWidened, 1},
        {"0.5 s moving is not refused", base, kTimelineMinimumSpan, kTimelineRangeEarlier, 1},
        {"empty", base, 0, kTimelineRangeEarlier, 0},
    };
    for (const Case& c : cases) {
        UITimelineModel model(kMiddle, 60);
        EXPECT_EQ(model.requestRange(c.start, c.start + c.span, c.kind, true), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(model.visibleStart(), c.start) << c.name;
            EXPECT_EQ(model.visibleEnd(), c.start + c.span) << c.name;
        }
    }

    // Entirely after the latest time: moving earlier is applied as asked, moving later is clamped so that a
    // quarter of the span stays inside the limits.
    UITimelineModel model(kMiddle, 60);
    const Time64 latest = 5000000000ULL;
    model.setTimeLimits(0, latest);
    EXPECT_EQ(model.requestRange(latest + 100, latest + 100 + kHour, kTimelineRangeEarlier, false), 1);
    EXPECT_EQ(model.visibleStart(false), latest + 100);
    EXPECT_EQ(model.requestRange(latest + 100, latest + 100 + kHour, kTimelineRangeLater, false), 2);
    EXPECT_EQ(model.visibleStart(false), latest - kHour / 4);
    EXPECT_EQ(model.visibleEnd(false), latest - kHour / 4 + kHour);
    EXPECT_EQ(model.setVisibleRange(latest + 100, latest + 100 + kHour, true), 2);
    EXPECT_EQ(model.visibleStart(false), latest - kHour / 4);
}

TEST(TimelineModelTest, FollowingThePlayheadPagesTheWindow) {
    const Time64 start = 10 * kHour;
    struct Case {
        const char* name;
        Time64 playhead;
        Time64 expectedStart;
    };
    const Case cases[] = {
        {"inside: nothing changes", start + kHour / 2, start},
        {"after: playhead at 10 %", start + 3 * kHour, start + 3 * kHour - kHour / 10},
        {"before: playhead at 90 %", start - kHour, start - kHour - kHour * 9 / 10},
    };
    for (const Case& c : cases) {
        UITimelineModel model(kMiddle, 60);
        ASSERT_EQ(model.setVisibleRange(start, start + kHour, true), 1);
        model.setPlayhead(c.playhead);
        EXPECT_EQ(model.visibleStart(false), c.expectedStart) << c.name;
        EXPECT_EQ(model.visibleEnd(false), c.expectedStart + kHour) << c.name;
    }
    UITimelineModel model(kMiddle, 60);
    model.setFollowPlayhead(false);
    const Time64 before = model.visibleStart(false);
    model.setPlayhead(5);
    EXPECT_EQ(model.visibleStart(false), before);
    EXPECT_EQ(model.playhead(), 5u);
}

// Scrolling and zooming near the ends of the time scale stop there instead of wrapping around.
TEST(TimelineModelTest, TimeArithmeticSaturates) {
    UITimelineModel early(kMiddle, 60);
    ASSERT_EQ(early.setVisibleRange(1000, 1000 + kHour, true), 1);
    early.scrollByTime(5000, -1, true);
    EXPECT_EQ(early.visibleStart(), 0u);
    EXPECT_EQ(early.visibleEnd(), kHour);
    early.scrollByPixels(-800, true);
    EXPECT_EQ(early.visibleStart(), 0u);

    UITimelineModel late(kMiddle, 60);
    ASSERT_EQ(late.setVisibleRange(kMaxTime - kHour - 10, kMaxTime - 10, true), 1);
    late.scrollByTime(kHour, 1, true);
    EXPECT_EQ(late.visibleEnd(), kMaxTime);
    EXPECT_EQ(late.visibleEnd() - late.visibleStart(), kHour);

    // Centring near 0 keeps the span and starts at 0.
    UITimelineModel centred(kMiddle, 60);
    centred.centreOn(100, 10, true);
    EXPECT_EQ(centred.visibleStart(), 0u);
    EXPECT_EQ(centred.visibleEnd(), 10 * 2 * kTimelineHalfMinuteTicks);

    // Zooming out at time 0 with the window at the start: the start stays at 0.
    UITimelineModel zoomed(kMiddle, 60);
    ASSERT_EQ(zoomed.setVisibleRange(0, kHour, true), 1);
    zoomed.zoomAt(400, 0.5f, true);
    EXPECT_EQ(zoomed.visibleStart(), 0u);
    EXPECT_EQ(zoomed.visibleEnd(), kHour + kHour / 4);
}

TEST(TimelineModelTest, ZoomAndPinch) {
    for (const float factor : {0.0f, 1.0f, -1.0f, 2.0f}) {
        UITimelineModel model(kMiddle, 60);
        const Time64 start = model.visibleStart();
        model.zoomAt(400, factor, true);
        EXPECT_EQ(model.visibleStart(), start) << factor;
    }
    UITimelineModel model(kMiddle, 60);
    const Time64 start = model.visibleStart();
    model.zoomAt(0, 0.5f, true); // widen by half a span around the left edge
    EXPECT_EQ(model.visibleStart(), start);
    EXPECT_EQ(model.visibleEnd() - model.visibleStart(), kHour + kHour / 2);
    model.zoomAt(800, -0.2f, false); // narrow around the right edge, animated
    EXPECT_EQ(model.visibleEnd(false), model.visibleEnd(true));
    EXPECT_NEAR(static_cast<double>(model.visibleStart(false) - model.visibleStart(true)), kHour * 3.0 / 10,
                10);

    UITimelineModel pinched(kMiddle, 60);
    const Time64 before = pinched.visibleStart();
    pinched.pinch(100, 0, 500, 0);
    EXPECT_EQ(pinched.visibleStart(), before);
    // The second finger still: it is the pivot. The first came 40 pixels closer, to 100 (from 60, 440
    // pixels from the pivot): the window widens by 440 / 400, so the time under each finger stays there.
    UITimelineModel reference(kMiddle, 60);
    reference.zoomAt(500, -40.0f / (100 - 500), true);
    const Time64 underFirst = pinched.xToTime(60);
    pinched.pinch(100, 40, 500, 0);
    EXPECT_EQ(pinched.visibleStart(), reference.visibleStart());
    EXPECT_EQ(pinched.visibleEnd(), reference.visibleEnd());
    EXPECT_GT(pinched.visibleEnd() - pinched.visibleStart(), kHour);
    EXPECT_NEAR(static_cast<double>(pinched.xToTime(100)), static_cast<double>(underFirst), kHour / 800.0);
    // Two fingers moving apart narrow it.
    UITimelineModel spread(kMiddle, 60);
    spread.pinch(90, -10, 510, 10);
    EXPECT_LT(spread.visibleEnd() - spread.visibleStart(), kHour);
}

TEST(TimelineModelTest, MappingAndLens) {
    UITimelineModel model(kMiddle, 60);
    const Time64 start = model.visibleStart();
    EXPECT_FLOAT_EQ(model.timeToX(start, true), 0);
    EXPECT_FLOAT_EQ(model.timeToX(start + kHour / 2, true), 400);
    EXPECT_FLOAT_EQ(model.timeToX(start - 1, true), -1);
    EXPECT_FLOAT_EQ(model.timeToX(start + kHour + 1, true), 801);
    EXPECT_FLOAT_EQ(model.timeToX(start - kHour / 2, false), -400);
    UITimelineModel early(1000000000000ULL, 60);
    EXPECT_FLOAT_EQ(early.timeToX(kMaxTime, false), 0) << "a difference beyond 63 bits";

    EXPECT_EQ(model.lensMap(123.5f, false, 0), 123.5f);
    for (const float d : {10.0f, 200.0f, 399.0f, 401.0f, 650.0f, 790.0f}) {
        const float forward = model.lensMap(d, false, 20);
        EXPECT_NEAR(model.lensMap(forward, true, 20), d, 0.01f) << d;
    }
    EXPECT_EQ(model.lensMap(-10, false, 20), -10);
    EXPECT_EQ(model.lensMap(900, false, 20), 900);
    EXPECT_FLOAT_EQ(model.flingDistance(2), 40);
}

TEST(TimelineModelTest, SpringsReachTheirTargetAndReportTheChange) {
    UITimelineModel model(kMiddle, 60);
    const Time64 start = model.visibleStart();
    EXPECT_EQ(model.updateFrame(1, true), 0u) << "nothing moved";
    ASSERT_EQ(model.requestRange(start + kHour, start + 2 * kHour, kTimelineRangeLater, false), 1);
    uint32_t seen = 0;
    for (int frame = 0; frame < 400; ++frame) {
        seen |= model.updateFrame(1.6f, true);
    }
    // Truncation to whole ticks leaves the spring a few ticks short at rest.
    EXPECT_NEAR(static_cast<double>(model.visibleStart() - start), static_cast<double>(kHour), 100);
    EXPECT_NEAR(static_cast<double>(model.visibleEnd() - start), 2.0 * kHour, 100);
    EXPECT_NE(seen & kTimelineRangeLater, 0u);

    // After an immediate request the next frame reports even a change too slow to see.
    ASSERT_EQ(model.requestRange(start, start + kHour / 2, kTimelineRangeNarrowed, true), 1);
    EXPECT_EQ(model.updateFrame(1.6f, true), kTimelineRangeEarlier);
}

TEST(TimelineModelTest, ItemsAreOrderedAndDrawnByRow) {
    UITimelineModel model(kMiddle, 60);
    ModelBoxItem a(20, "a");
    ModelBoxItem b(20, "b");
    ModelBoxItem c(30, "c");
    ModelBoxItem d(10, "d");
    EXPECT_TRUE(model.addItem(&c, 1, 5));
    EXPECT_TRUE(model.addItem(&a, 0, 1));
    EXPECT_TRUE(model.addItem(&b, 0, 1));
    EXPECT_FALSE(model.addItem(&b, 0, 2)) << "already in a model";
    EXPECT_TRUE(model.addItem(&d, 1, 9));
    EXPECT_EQ(model.items(), (std::vector<UITimelineItem*>{&b, &a, &c, &d}))
        << "the newest of equal keys first";
    EXPECT_EQ(a.index(), 1);
    EXPECT_EQ(a.styles, std::vector<int>{0});

    test::RecordingTimelineCanvas canvas;
    ModelCountingRenderer renderer;
    model.attachCanvas(&canvas);
    model.setRenderer(&renderer);
    model.setViewSize(800, 100);
    model.updateFrame(1, true);
    // Row 0 at y 0 (20 high), row 1 after the 6-pixel spacing.
    std::vector<std::string> rows;
    for (const std::string& call : canvas.only("row")) {
        rows.push_back(call.substr(0, call.find(" @")));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"row 0 1", "row 0 1", "row 26 1", "row 26 1", "row 0 1"}));
    EXPECT_EQ(canvas.only("rect").front(), "rect " + std::to_string(model.visibleStart()) + " " +
                                               std::to_string(model.visibleEnd()) + " 0 20 filled @FFFF0000");
    EXPECT_EQ(canvas.only("clip").size(), 1u);
    EXPECT_EQ(renderer.backgrounds, 1);
    EXPECT_EQ(renderer.overlays, 1);

    EXPECT_TRUE(model.removeItem(&a));
    EXPECT_FALSE(model.removeItem(&a));
    EXPECT_EQ(a.index(), -1);
    EXPECT_EQ(c.index(), 1);
    EXPECT_EQ(model.removeAllItems(), 3u);
    EXPECT_EQ(b.model(), nullptr);
}

TEST(TimelineModelTest, ScrollingRowsAndPointerDispatch) {
    UITimelineModel model(kMiddle, 60);
    test::RecordingTimelineCanvas canvas;
    ModelCountingRenderer renderer;
    model.attachCanvas(&canvas);
    model.setRenderer(&renderer);
    model.setViewSize(800, 100);
    model.setFixedRowLimit(0);
    ModelBoxItem top(20);
    ModelBoxItem first(50);
    ModelBoxItem second(50);
    model.addItem(&top, 0, 0);
    model.addItem(&first, 1, 0);
    model.addItem(&second, 2, 0);
    model.updateFrame(1, true);
    // 20 fixed + 6 + 50 + 6 + 50 exceeds 100: content continues below.
    EXPECT_EQ(model.fixedHeight(), 26) << "the fixed row and the spacing below it";
    EXPECT_EQ(model.edgeFlags(), kTimelineEdgeBelow);
    EXPECT_EQ(renderer.thumbs.size(), 2u);

    EXPECT_FALSE(model.scrollVertical(-10, false)) << "nothing hidden above yet";
    EXPECT_TRUE(model.scrollVertical(30, false));
    EXPECT_EQ(model.scrollOffset(), -30);
    model.updateFrame(1, true);
    EXPECT_EQ(model.edgeFlags() & kTimelineEdgeAbove, kTimelineEdgeAbove);
    EXPECT_TRUE(model.scrollVertical(-100, false));
    EXPECT_EQ(model.scrollOffset(), 0) << "never positive when coming from a non-positive offset";

    // A press at x 400 in the first scrolling row reaches every row with the time under the pointer.
    model.pointerEvent(400, 40, kTimelinePointerPress, 1);
    model.updateFrame(1, true);
    ASSERT_EQ(first.pointer.size(), 1u);
    EXPECT_EQ(first.pointer[0].time, model.visibleStart() + kHour / 2);
    EXPECT_FALSE(first.pointer[0].outside);
    EXPECT_FLOAT_EQ(first.pointer[0].y, 14);
    ASSERT_EQ(top.pointer.size(), 1u);
    EXPECT_TRUE(top.pointer[0].outside);
    // An item that consumes the flags hides them from the rows after it.
    first.consume = true;
    model.pointerEvent(400, 40, kTimelinePointerRelease, 1);
    model.updateFrame(1, true);
    EXPECT_EQ(first.pointer.back().flags, kTimelinePointerRelease);
    EXPECT_EQ(second.pointer.size(), 1u) << "consumed: no pointer flags pending for later rows";
    // Outside the bounds with mode 1: cancelled.
    model.pointerEvent(400, 500, kTimelinePointerPress, 1);
    model.updateFrame(1, true);
    EXPECT_EQ(top.pointer.back().flags, kTimelinePointerPress | kTimelinePointerCancel);
    model.removeAllItems();
}

TEST(TimelineModelTest, InsetsKeepTheTimePerPixel) {
    UITimelineModel model(kMiddle, 60);
    const Time64 start = model.visibleStart();
    model.setInsets(80, 0, 0, 0);
    EXPECT_EQ(model.axisLength(), 720);
    EXPECT_EQ(model.visibleStart(false), start + kHour / 10);
    EXPECT_EQ(model.visibleEnd(false), start + kHour);
}

} // namespace
} // namespace ui
