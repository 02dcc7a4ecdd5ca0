#include "support/event_fixtures.h"
#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "timeline/timeline_view.h"
#include "ui/event_recognizer.h"
#include "ui/run_loop.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {
namespace {

using testing_support::mouseEvent;

constexpr uint64_t kViewHour = 3600ULL * 90000;

struct ViewDelegateLog : UITimelineDelegate {
    std::vector<Time64> seeks;
    int ranges = 0;
    int zooms = 0;
    void onSeek(UITimeline&, Time64 time) override { seeks.push_back(time); }
    void onVisibleRangeChanged(UITimeline&, Time64, Time64) override { ++ranges; }
    void onZoomChanged(UITimeline&, uint64_t) override { ++zooms; }
};

struct ViewFixture {
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    std::shared_ptr<UITimelineView> view;
    ViewDelegateLog log;
    explicit ViewFixture(UISize size = {800, 200}) : view(UITimelineView::create({0, 0}, size, &text)) {
        view->setDelegate(&log);
    }
    void press(int16_t x, int16_t y) {
        view->onPointerDown(mouseEvent(UIPointerPhase::Down, x, y, x, y, 10));
    }
    void move(int16_t x, int16_t y, int16_t fromX, int16_t fromY) {
        view->onPointerMove(mouseEvent(UIPointerPhase::MovedInContact, x, y, fromX, fromY, 20));
    }
    void release(int16_t x, int16_t y) { view->onPointerUp(mouseEvent(UIPointerPhase::Up, x, y, x, y, 30)); }
};

TEST(TimelineViewTest, OpensAnHourAroundNow) {
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    EXPECT_EQ(model.visibleEnd() - model.visibleStart(), kViewHour);
    EXPECT_EQ(model.items().size(), 4u) << "time scale, selection, recordings and events";
    f.view->onDraw(f.context);
    EXPECT_GT(f.context.calls.size(), 10u);
}

TEST(TimelineViewTest, TapSeeksAndDragPans) {
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    const Time64 start = model.visibleStart();
    // A tap on the time scale, away from the playhead in the middle, puts the playhead there.
    f.press(200, 20);
    f.release(200, 20);
    ASSERT_EQ(f.log.seeks.size(), 1u);
    EXPECT_NEAR(static_cast<double>(f.log.seeks[0] - start), kViewHour / 4.0, kViewHour / 800.0);
    EXPECT_EQ(f.view->getPlayheadTime(), f.log.seeks[0]);
    EXPECT_EQ(f.view->followPause(), -1) << "a press stops following the playhead";

    // A press that moves more than 10 pixels pans instead: 80 pixels to the right show earlier times.
    f.press(300, 20);
    f.move(305, 20, 300, 20);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None);
    f.move(380, 20, 305, 20);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::Panning);
    f.release(380, 20);
    EXPECT_EQ(f.log.seeks.size(), 1u);
    EXPECT_EQ(model.visibleStart(), start - kViewHour / 10);
}

// Each layout kind runs the time axis its own way through the view; what is drawn stays inside the view,
// and a tap on the time scale seeks to the time under it.
TEST(TimelineViewTest, LayoutKindsTurnTheAxisAndATapFollowsIt) {
    struct Case {
        int kind;
        UISize size;
        int orientation;
        math::vec2 tap; // on the time scale, a quarter along the axis (view pixels)
        float axis;
    };
    const Case cases[] = {
        {2, {800, 200}, 0, {200, 20}, 800},  // along the top
        {1, {800, 200}, 3, {200, 180}, 800}, // along the bottom, rows upwards
        {0, {200, 600}, 2, {180, 150}, 600}, // down the view, rows from the right
        {3, {200, 600}, 1, {20, 150}, 600},  // down the view, rows from the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ViewFixture f(c.size);
        f.view->setLayoutKind(c.kind);
        UITimelineModel& model = f.view->getModel();
        EXPECT_EQ(model.orientation(), c.orientation);
        f.view->onDraw(f.context);
        EXPECT_FLOAT_EQ(model.axisLength(), c.axis);
        int filled = 0;
        for (const auto& call : f.context.calls) {
            if (call.name != "fillRect" || call.rect.right <= call.rect.left) {
                continue;
            }
            ++filled;
            EXPECT_GE(call.rect.left, -2.0f) << call.rect.top;
            EXPECT_GE(call.rect.top, -2.0f) << call.rect.left;
            EXPECT_LE(call.rect.right, c.size.width + 2) << call.rect.top;
            EXPECT_LE(call.rect.bottom, c.size.height + 2) << call.rect.left;
        }
        EXPECT_GT(filled, 20) << "background, ticks and the playhead";
        // A turned view keeps the time per pixel, so its span follows the axis length.
        const Time64 start = model.visibleStart();
        const double span = static_cast<double>(model.visibleEnd() - start);
        const auto x = static_cast<int16_t>(c.tap.x);
        const auto y = static_cast<int16_t>(c.tap.y);
        f.press(x, y);
        f.release(x, y);
        ASSERT_EQ(f.log.seeks.size(), 1u);
        EXPECT_NEAR(static_cast<double>(f.log.seeks[0] - start), span / 4, span / c.axis);
    }
}

// A colour scheme sets the background, the style and, from some layouts, the orientation.
TEST(TimelineViewTest, ColourSchemesChooseStyleBackgroundAndOrientation) {
    struct Case {
        int layoutKind;
        int scheme;
        int style;
        int orientation;
        int selectionMode;
        UIColor background;
    };
    const UIColor dark = UIStyle::getColor(18);
    const Case cases[] = {
        {2, 0, 0, 0, 0, dark},
        {1, 0, 0, 2, 1, dark}, // from upside down to the axis down the view
        {1, 1, 1, 0, 0, dark}, // compact, along the top
        {3, 1, 1, 1, 0, dark}, // compact keeps the axis down the view
        {2, 2, 0, 0, 0, UIStyle::getColor(6)},
        {0, 3, 0, 0, 0, UIStyle::getCorporateColor(UICorporateColor::DarkGray)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layoutKind << " " << c.scheme);
        ViewFixture f;
        f.view->setLayoutKind(c.layoutKind);
        f.view->setColorScheme(c.scheme);
        UITimelineModel& model = f.view->getModel();
        EXPECT_EQ(model.style(), c.style);
        EXPECT_EQ(model.orientation(), c.orientation);
        EXPECT_EQ(f.view->selectionMode(), c.selectionMode);
        const UIColor& background = f.view->renderer().background();
        EXPECT_EQ(std::vector<float>({background.r, background.g, background.b, background.a}),
                  std::vector<float>({c.background.r, c.background.g, c.background.b, c.background.a}));
    }
}

// Insets narrow the time axis; a tap at the middle of what is left lands in the middle of the range.
TEST(TimelineViewTest, ContentInsetsNarrowTheAxis) {
    ViewFixture f;
    f.view->setContentInsets({100, 0, 50, 0});
    f.view->onDraw(f.context);
    UITimelineModel& model = f.view->getModel();
    EXPECT_FLOAT_EQ(model.bounds().x0, 100);
    EXPECT_FLOAT_EQ(model.bounds().x1, 750);
    const Time64 start = model.visibleStart();
    const Time64 end = model.visibleEnd();
    f.press(425, 20);
    f.release(425, 20);
    ASSERT_EQ(f.log.seeks.size(), 1u);
    EXPECT_NEAR(static_cast<double>(f.log.seeks[0] - start), (end - start) / 2.0, (end - start) / 600.0);
}

// With the minimal playhead its line is drawn only while it is dragged.
TEST(TimelineViewTest, RevealTimeCentresAtOnceKeepingTheSpan) {
    struct Case {
        int64_t offset; // from the middle of the shown hour
        bool onlyWhenOutside;
        bool moves;
    };
    const Case cases[] = {
        {kViewHour / 4, true, false},
        {kViewHour * 3, true, true},
        {-int64_t(kViewHour) * 2, true, true},
        {kViewHour / 4, false, true},
        {0, false, true},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        UITimeline& timeline = *f.view;
        UITimelineModel& model = timeline.getModel();
        const Time64 start = model.visibleStart();
        const Time64 middle = start + kViewHour / 2;
        const Time64 time = middle + c.offset;
        timeline.revealTime(time, c.onlyWhenOutside);
        const Time64 expected = c.moves ? time - kViewHour / 2 : start;
        EXPECT_EQ(model.visibleStart(), expected) << c.offset << " " << c.onlyWhenOutside;
        EXPECT_EQ(model.visibleStart(false), expected) << "no animation";
        EXPECT_EQ(model.visibleEnd() - model.visibleStart(), kViewHour);
    }
    // Time 0 leaves the range where it is.
    ViewFixture f;
    const Time64 start = f.view->getModel().visibleStart();
    f.view->revealTime(0, false);
    EXPECT_EQ(f.view->getModel().visibleStart(), start);
}

TEST(TimelineViewTest, AMinimalPlayheadShowsItsLineOnlyWhileDragged) {
    const auto lines = [](const testing_support::RecordingDrawContext& context) {
        int n = 0;
        for (const auto& call : context.calls) {
            n += call.name == "fillRect" && call.color.r == 1 && std::fabs(call.color.g - 0.26f) < 0.01f &&
                 call.rect.bottom - call.rect.top > 100;
        }
        return n;
    };
    ViewFixture f;
    f.view->onDraw(f.context);
    EXPECT_EQ(lines(f.context), 1);
    f.view->setMinimalPlayhead(true);
    f.context.calls.clear();
    f.view->onDraw(f.context);
    EXPECT_EQ(lines(f.context), 0);
    const auto x = static_cast<int16_t>(f.view->getModel().timeToX(f.view->getPlayheadTime(), true));
    f.press(x, 20);
    ASSERT_EQ(f.view->gesture(), UITimelineView::Gesture::DraggingPlayhead);
    f.context.calls.clear();
    f.view->onDraw(f.context);
    EXPECT_EQ(lines(f.context), 1);
    f.release(x, 20);
}

TEST(TimelineViewTest, PlayheadIsNotMovedDuringAGesture) {
    ViewFixture f;
    const Time64 playhead = f.view->getPlayheadTime();
    f.press(300, 20);
    f.move(380, 20, 300, 20);
    f.view->setPlayheadTime(playhead + 5 * 90000, 1);
    EXPECT_EQ(f.view->getPlayheadTime(), playhead);
    f.release(380, 20);
    f.view->setPlayheadTime(playhead + 5 * 90000, -1);
    EXPECT_EQ(f.view->getPlayheadTime(), playhead + 5 * 90000);
}

// One wheel notch out at the left edge widens the window by 1.9 / 3 of its span, keeping the left edge.
TEST(TimelineViewTest, WheelZoomsAtThePointer) {
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    const Time64 start = model.visibleStart();
    UIEvent wheel;
    wheel.type = UET_Wheel;
    wheel.wheel = {0, 0, 50, -1.0f / 3, 0, 0};
    EXPECT_TRUE(f.view->onEvent(wheel));
    EXPECT_EQ(model.visibleStart(false), start);
    EXPECT_NEAR(static_cast<double>(model.visibleEnd(false) - start), kViewHour * (1 + 1.9 / 3),
                kViewHour / 1000.0);
    EXPECT_EQ(f.view->followPause(), -1);
    wheel.wheel.x = 900;
    EXPECT_FALSE(f.view->onEvent(wheel)) << "outside the view";
}

// A long press, timed by the view's own recogniser on the run loop, starts a selection at the pressed time;
// dragging moves its end, and releasing keeps a band wider than 18 pixels.
TEST(TimelineViewTest, LongPressSelectsARange) {
    UIRunLoop runLoop;
    uint64_t nowMs = 0;
    UIGestureEnvironment gestures;
    gestures.runLoop = &runLoop;
    gestures.ticksNow = [&nowMs] { return sys::millisecondsToTicks(nowMs); };
    ViewFixture f;
    f.view = UITimelineView::create({0, 0}, {800, 200}, &f.text, std::move(gestures));
    f.view->setDelegate(&f.log);
    UITimelineModel& model = f.view->getModel();
    UIEventRecognizer* recognizer = f.view->getEventRecognizer();
    ASSERT_NE(recognizer, nullptr);
    UIEvent down = mouseEvent(UIPointerPhase::Down, 200, 20, 200, 20, 10);
    UIEventDispatch dispatch(&down);
    EXPECT_FALSE(recognizer->handleEvent(dispatch)) << "it watches; the view takes the press itself";
    f.view->onPointerDown(down);
    nowMs = 300;
    runLoop.update(16, nowMs);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None) << "not held long enough yet";
    nowMs = 600;
    runLoop.update(16, nowMs);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::Selecting);
    f.view->onDraw(f.context);
    f.move(400, 20, 200, 20);
    f.view->onDraw(f.context);
    f.release(400, 20);
    f.view->onDraw(f.context);
    const auto [first, last] = f.view->getSelection();
    EXPECT_NEAR(static_cast<double>(first - model.visibleStart()), kViewHour / 4.0, kViewHour / 400.0);
    EXPECT_NEAR(static_cast<double>(last - model.visibleStart()), kViewHour / 2.0, kViewHour / 400.0);
    EXPECT_TRUE(f.log.seeks.empty()) << "a selection is not a seek";
    f.view.reset();
    EXPECT_EQ(runLoop.entryCount(), 0u);
}

// A span the model refuses leaves the picture alone; an accepted one redraws. Each frame hands the view's
// bounds to the renderer.
TEST(TimelineViewTest, RefusedSpansDoNotRedrawAndFramesStoreTheBounds) {
    ViewFixture f({640, 120});
    f.view->onDraw(f.context);
    const UIRect& bounds = f.view->renderer().viewBounds();
    EXPECT_EQ(bounds.right - bounds.left, 640);
    EXPECT_EQ(bounds.bottom - bounds.top, 120);
    f.view->setHidden(true);
    f.view->display(f.context, {0, 0}, 0);
    ASSERT_FALSE(f.view->needsDisplay(false));
    EXPECT_FALSE(f.view->setVisibleSpan(1, true, false)) << "narrower than the model allows";
    EXPECT_FALSE(f.view->needsDisplay(false));
    EXPECT_TRUE(f.view->setVisibleSpan(kViewHour / 2, true, false));
    EXPECT_TRUE(f.view->needsDisplay(false));
}

// In the selection's handle band a press near the playhead drags it (even over a selection edge), a press
// near an edge of the selection drags that edge, within the touch slop or the touch's contact size; with
// shift held a press starts a new selection at once.
TEST(TimelineViewTest, PressesInTheHandleBandTakeThePlayheadOrAnEdge) {
    struct Case {
        const char* what;
        int16_t x;
        int16_t contact;
        bool shift;
        bool edgeAtPlayhead;
        UITimelineView::Gesture gesture;
    };
    using G = UITimelineView::Gesture;
    const Case cases[] = {
        {"start edge", 205, 1, false, false, G::Selecting},
        {"end edge", 595, 1, false, false, G::Selecting},
        {"beyond the slop", 215, 1, false, false, G::None},
        {"within a wide touch", 215, 20, false, false, G::Selecting},
        {"playhead", 404, 1, false, false, G::DraggingPlayhead},
        {"playhead over an edge", 400, 1, false, true, G::DraggingPlayhead},
        {"shift at the playhead", 400, 1, true, false, G::Selecting},
        {"shift elsewhere", 100, 1, true, false, G::Selecting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewFixture f;
        UITimelineModel& model = f.view->getModel();
        f.view->onDraw(f.context);
        const Time64 a = model.visibleStart();
        const uint64_t span = model.visibleEnd() - a;
        f.view->setSelection(c.edgeAtPlayhead ? f.view->getPlayheadTime() : a + span / 4, a + span * 3 / 4,
                             0);
        UIPointerEntry entry = testing_support::pointerAt(UIPointerPhase::Down, c.x, 3, c.x, 3, 10);
        entry.contactSize = c.contact;
        UIEvent down = UIEvent::makePointer(UET_PointerDown, UIPointerDevice::Touch, &entry, 1);
        down.pointer.modifiers = c.shift ? kModifierShift : 0;
        f.view->onPointerDown(down);
        EXPECT_EQ(f.view->gesture(), c.gesture);
        if (c.gesture != G::Selecting) {
            continue;
        }
        // The pressed edge (the one nearest the first move), or the new selection's end, follows the
        // pointer to 300.
        const auto nudged = static_cast<int16_t>(c.x + 2);
        f.move(nudged, 3, c.x, 3);
        f.view->onDraw(f.context);
        f.move(300, 3, nudged, 3);
        f.view->onDraw(f.context);
        f.release(300, 3);
        f.view->onDraw(f.context);
        const auto [first, last] = f.view->getSelection();
        const Time64 at300 = a + span * 3 / 8;
        const Time64 moved = c.x > 500 || c.x < 200 ? last : first;
        EXPECT_NEAR(static_cast<double>(moved), static_cast<double>(at300), span / 400.0);
        EXPECT_TRUE(f.log.seeks.empty());
    }
}

TEST(TimelineViewTest, SpanChangesReachTheDelegate) {
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    f.view->onDraw(f.context);
    f.log.ranges = f.log.zooms = 0;
    EXPECT_TRUE(f.view->setVisibleSpan(kViewHour / 2, false, false));
    EXPECT_EQ(model.visibleEnd() - model.visibleStart(), kViewHour / 2);
    f.view->onDraw(f.context);
    EXPECT_EQ(f.log.zooms, 1);
    EXPECT_EQ(f.log.ranges, 1);
}

// With the playhead outside the visible range a marker at the edge points to it: a press released on the
// marker brings the playhead into view; a press that leaves the marker only pans.
TEST(TimelineViewTest, PlayheadMarkerPressRevealsThePlayhead) {
    struct MarkerCase {
        int16_t releaseDx;
        bool reveals;
    };
    for (const MarkerCase c : {MarkerCase{0, true}, MarkerCase{-120, false}}) {
        SCOPED_TRACE(c.releaseDx);
        ViewFixture f;
        UITimelineModel& model = f.view->getModel();
        const Time64 playhead = f.view->getPlayheadTime();
        model.setFollowPlayhead(false);
        model.setVisibleRange(playhead - 3 * kViewHour, playhead - 2 * kViewHour, true);
        f.view->onDraw(f.context);
        const UITimelineRect marker = f.view->renderer().playheadMarker();
        ASSERT_GT(marker.x1, marker.x0) << "a marker points to the later playhead";
        const auto x = static_cast<int16_t>((marker.x0 + marker.x1) / 2);
        const auto y = static_cast<int16_t>((marker.y0 + marker.y1) / 2);
        f.press(x, y);
        EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::PressingMarker);
        if (c.releaseDx != 0) {
            f.move(static_cast<int16_t>(x + c.releaseDx), y, x, y);
        }
        f.release(static_cast<int16_t>(x + c.releaseDx), y);
        const bool shown = model.visibleStart(false) <= playhead && playhead <= model.visibleEnd(false);
        EXPECT_EQ(shown, c.reveals);
        EXPECT_EQ(model.visibleEnd(false) - model.visibleStart(false), kViewHour) << "the span is kept";
        EXPECT_TRUE(f.log.seeks.empty());
    }
}

// Pointers 1 and 2 at (x1, y) and (x2, y) in the given phases.
UIEvent viewTwoPointers(EventType type, int16_t x1, int16_t x2, int16_t y, UIPointerPhase phase1,
                        UIPointerPhase phase2) {
    UIPointerEntry entries[2] = {testing_support::pointerAt(phase1, x1, y, x1, y, 40),
                                 testing_support::pointerAt(phase2, x2, y, x2, y, 40)};
    entries[1].id = 2;
    return UIEvent::makePointer(type, UIPointerDevice::Touch, entries, 2);
}

// Two fingers on the time scale keep the time under each: moving apart narrows the span. Lifting one leaves
// the other panning; no lift seeks.
TEST(TimelineViewTest, TwoFingersZoomAndTheOneLeftPans) {
    using Phase = UIPointerPhase;
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    model.setFollowPlayhead(false);
    const uint64_t hour = model.visibleEnd() - model.visibleStart();
    const Time64 underLeft = model.xToTime(300);
    f.press(300, 20);
    f.view->onPointerDown(viewTwoPointers(UET_PointerDown, 300, 500, 20, Phase::Unchanged, Phase::Down));
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::Panning);
    for (int16_t step = 1; step <= 4; ++step) {
        f.view->onPointerMove(viewTwoPointers(UET_PointerMove, static_cast<int16_t>(300 - 10 * step),
                                              static_cast<int16_t>(500 + 10 * step), 20,
                                              Phase::MovedInContact, Phase::MovedInContact));
    }
    // 200 pixels between the fingers became 280: the span shrinks by that ratio.
    EXPECT_NEAR(static_cast<double>(model.visibleEnd() - model.visibleStart()), hour * 200.0 / 280.0,
                hour * 0.02);
    EXPECT_NEAR(static_cast<double>(model.xToTime(260)), static_cast<double>(underLeft), hour * 0.01);

    f.view->onPointerUp(viewTwoPointers(UET_PointerUp, 260, 540, 20, Phase::Unchanged, Phase::Up));
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::Panning);
    const Time64 start = model.visibleStart(false);
    f.move(340, 20, 260, 20);
    EXPECT_LT(model.visibleStart(false), start) << "the finger left pans to earlier times";
    f.release(340, 20);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None);
    EXPECT_TRUE(f.log.seeks.empty());
}

// A quick pan released while moving glides on by twice the distance of its quick moves (the model's spring at
// that speed); a slow one stops where it is released.
TEST(TimelineViewTest, AQuickPanGlidesOnAndASlowOneStops) {
    struct FlingCase {
        uint64_t millisecondsPerStep;
        double glidePixels;
    };
    for (const FlingCase c : {FlingCase{16, 320}, FlingCase{300, 0}}) {
        SCOPED_TRACE(c.millisecondsPerStep);
        ViewFixture f;
        UITimelineModel& model = f.view->getModel();
        model.setFollowPlayhead(false);
        const double pixel = static_cast<double>(model.visibleEnd() - model.visibleStart()) / 800.0;
        uint64_t ms = 1000;
        f.view->onPointerDown(mouseEvent(UIPointerPhase::Down, 300, 20, 300, 20, ms));
        int16_t x = 300;
        for (int step = 0; step < 8; ++step) {
            ms += c.millisecondsPerStep;
            f.view->onPointerMove(
                mouseEvent(UIPointerPhase::MovedInContact, static_cast<int16_t>(x + 20), 20, x, 20, ms));
            x = static_cast<int16_t>(x + 20);
        }
        const Time64 released = model.visibleStart();
        f.view->onPointerUp(mouseEvent(UIPointerPhase::Up, x, 20, x, 20, ms));
        EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None);
        EXPECT_EQ(model.visibleStart(true), released) << "the glide is animated";
        EXPECT_NEAR(static_cast<double>(released - model.visibleStart(false)), c.glidePixels * pixel,
                    2 * pixel);
        EXPECT_TRUE(f.log.seeks.empty());
    }
}

// Frames of 16 ms until the condition holds (at most the given count); false when it never did.
bool drawFramesUntil(ViewFixture& f, int frames, const std::function<bool()>& done) {
    for (int i = 0; i < frames; ++i) {
        f.context.prepareFrame(0.016f, 800, 200, 1);
        f.view->onDraw(f.context);
        if (done()) {
            return true;
        }
    }
    return false;
}

int countCalls(const testing_support::RecordingDrawContext& context, const char* name) {
    int n = 0;
    for (const auto& call : context.calls) {
        n += call.name == name ? 1 : 0;
    }
    return n;
}

// The zoom buttons appear while a pointer is held on the timeline and stay a while after it lifts; holding
// "+" narrows the span frame by frame, holding "-" widens it, neither seeks; then they fade away.
TEST(TimelineViewTest, HeldZoomButtonsZoomWhileTheyAreShown) {
    ViewFixture f;
    UITimelineModel& model = f.view->getModel();
    const UITimelineView::ZoomButton& out = f.view->zoomButton(0);
    const UITimelineView::ZoomButton& in = f.view->zoomButton(1);
    EXPECT_EQ(out.kind, UITimelineView::Gesture::ZoomingOut);
    EXPECT_EQ(in.kind, UITimelineView::Gesture::ZoomingIn);
    EXPECT_EQ(in.rect.left, 800 - 54);
    EXPECT_EQ(in.rect.top, 200 - 44);
    EXPECT_EQ(out.rect.left, 10);
    EXPECT_EQ(out.rect.right, 54);
    const auto centre = [](const UIRect& r) {
        return std::pair<int16_t, int16_t>{static_cast<int16_t>((r.left + r.right) / 2),
                                           static_cast<int16_t>((r.top + r.bottom) / 2)};
    };
    const auto [inX, inY] = centre(in.rect);
    const auto [outX, outY] = centre(out.rect);

    // Hidden buttons take no press.
    f.press(inX, inY);
    EXPECT_NE(f.view->gesture(), UITimelineView::Gesture::ZoomingIn);
    f.release(inX, inY);
    f.log.seeks.clear();
    f.context.calls.clear();
    f.view->onDrawOverlay(f.context, UIViewDrawAttributes{}, UIRect{});
    EXPECT_EQ(countCalls(f.context, "fillEllipse"), 0);

    // Held on the time scale, they come in and, once fully shown, stay.
    f.press(200, 20);
    ASSERT_TRUE(drawFramesUntil(f, 200, [&] { return f.view->zoomButtonVisibility() > 1; }));
    f.release(200, 20);
    f.context.calls.clear();
    f.view->onDrawOverlay(f.context, UIViewDrawAttributes{}, UIRect{});
    EXPECT_EQ(countCalls(f.context, "fillEllipse"), 2);
    f.log.seeks.clear();

    const uint64_t hour = model.visibleEnd() - model.visibleStart();
    f.press(inX, inY);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::ZoomingIn);
    uint64_t last = hour;
    int narrower = 0;
    for (int i = 0; i < 10; ++i) {
        drawFramesUntil(f, 1, [] { return true; });
        const uint64_t span = model.visibleEnd(false) - model.visibleStart(false);
        EXPECT_LE(span, last);
        narrower += span < last ? 1 : 0;
        last = span;
    }
    EXPECT_GE(narrower, 5);
    EXPECT_LT(last, hour / 2);
    f.release(inX, inY);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None);
    drawFramesUntil(f, 120, [] { return false; }); // the range settles
    const uint64_t zoomed = model.visibleEnd() - model.visibleStart();

    f.press(outX, outY);
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::ZoomingOut);
    drawFramesUntil(f, 10, [] { return false; });
    f.release(outX, outY);
    drawFramesUntil(f, 120, [] { return false; });
    EXPECT_GT(model.visibleEnd() - model.visibleStart(), zoomed * 2);
    EXPECT_TRUE(f.log.seeks.empty()) << "a zoom button does not move the playhead";

    // Without a pointer they fade out completely.
    EXPECT_TRUE(drawFramesUntil(f, 2000, [&] { return f.view->zoomButtonVisibility() <= -0.8f; }));
    f.context.calls.clear();
    f.view->onDrawOverlay(f.context, UIViewDrawAttributes{}, UIRect{});
    EXPECT_EQ(countCalls(f.context, "fillEllipse"), 0);
}

// Hovering answers whether the pointer is over the view, and changes nothing.
TEST(TimelineViewTest, HoverIsOnlyAHitTest) {
    ViewFixture f;
    const Time64 playhead = f.view->getPlayheadTime();
    const Time64 start = f.view->getModel().visibleStart();
    const auto hover = [&](int16_t x, int16_t y) {
        return f.view->onPointerHover(mouseEvent(UIPointerPhase::MovedWithoutContact, x, y, x, y, 10));
    };
    EXPECT_TRUE(hover(200, 20));
    EXPECT_TRUE(hover(400, 190));
    EXPECT_FALSE(hover(900, 20));
    EXPECT_FALSE(hover(200, 250));
    EXPECT_EQ(f.view->gesture(), UITimelineView::Gesture::None);
    EXPECT_EQ(f.view->getPlayheadTime(), playhead);
    EXPECT_EQ(f.view->getModel().visibleStart(), start);
    EXPECT_TRUE(f.log.seeks.empty());
}

// A press outside the view is left to the views beside it (the dispatch offers every press to the strip's
// views in turn): the view refuses it, and its release neither seeks nor pans.
TEST(TimelineViewTest, APressOutsideTheViewIsLeftToItsNeighbours) {
    const struct {
        int16_t x;
        int16_t y;
    } outside[] = {{-30, 20}, {900, 20}, {200, -15}, {200, 250}};
    for (const auto& point : outside) {
        ViewFixture f;
        const Time64 playhead = f.view->getPlayheadTime();
        const Time64 start = f.view->getModel().visibleStart();
        EXPECT_FALSE(
            f.view->onPointerDown(mouseEvent(UIPointerPhase::Down, point.x, point.y, point.x, point.y, 10)))
            << point.x << " " << point.y;
        f.move(static_cast<int16_t>(point.x + 60), point.y, point.x, point.y);
        f.release(static_cast<int16_t>(point.x + 60), point.y);
        EXPECT_TRUE(f.log.seeks.empty()) << point.x << " " << point.y;
        EXPECT_EQ(f.view->getPlayheadTime(), playhead);
        EXPECT_EQ(f.view->getModel().visibleStart(), start);
    }
}

// A closing window takes every layout and bitmap from the renderer while its font stays; the next frame
// lays the labels out again. Destroying the view leaves no layout in the text context.
TEST(TimelineViewTest, WindowClosingLetsTheGraphicsGo) {
    ViewFixture f;
    drawFramesUntil(f, 10, [] { return false; });
    UITimelineRenderer& renderer = f.view->renderer();
    ASSERT_GT(renderer.layoutRefs(), 0);
    EXPECT_EQ(renderer.fontRefs(), 1);
    const int created = f.text.created;

    UIEvent closing;
    closing.type = UET_WindowClosing;
    EXPECT_FALSE(f.view->handleBroadcastEvent(closing)) << "every view hears the broadcast";
    EXPECT_EQ(renderer.layoutRefs(), 0);
    EXPECT_EQ(renderer.bitmapRefs(), 0);
    EXPECT_EQ(f.view->canvas().labelCount(), 0u);
    EXPECT_EQ(f.text.liveLayouts(), 0u);
    EXPECT_EQ(renderer.fontRefs(), 1);

    drawFramesUntil(f, 1, [] { return false; });
    EXPECT_EQ(f.text.created, created + 2) << "the labels come back, two a frame";
    f.view.reset();
    EXPECT_EQ(f.text.liveLayouts(), 0u);
}

// Fonts belong to a draw context: each new context drops the font and loads another into the freed slot,
// so that a window that changes its context again and again still draws its labels.
TEST(TimelineViewTest, EveryNewDrawContextGetsAFont) {
    ViewFixture f;
    std::vector<std::unique_ptr<testing_support::RecordingDrawContext>> contexts;
    for (size_t i = 0; i < UITimelineRenderer::kFontSlots + 4; ++i) {
        contexts.push_back(std::make_unique<testing_support::RecordingDrawContext>(&f.text));
        contexts.back()->prepareFrame(0.016f, 800, 200, 1);
        f.view->onDraw(*contexts.back());
        ASSERT_EQ(f.view->renderer().fontRefs(), 1) << i;
    }
    f.text.drawings.clear();
    f.view->onDraw(*contexts.back());
    EXPECT_NE(f.view->renderer().currentFont(), 0u);
    EXPECT_FALSE(f.text.drawings.empty());
}

} // namespace
} // namespace ui
