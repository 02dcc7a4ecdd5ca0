// Tap and long-press recognisers driven by synthetic pointer sequences through the recogniser chain, with
// an injected tick clock and a real run loop.

#include "ui/long_press_gesture_recognizer.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "ui/tap_gesture_recognizer.h"

#include "support/event_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using testing_support::mouseEvent;
using testing_support::StandInView;
using Phase = UIPointerPhase;

// The view covers window points (100, 100) to (300, 300).
class GestureTest : public ::testing::Test {
protected:
    StandInView view{100, 100, 200, 200};
    UIRunLoop runLoop;
    uint64_t nowMs = 0;
    std::vector<std::string> log;

    UIGestureEnvironment environment() {
        UIGestureEnvironment env;
        env.runLoop = &runLoop;
        env.ticksNow = [this] { return sys::millisecondsToTicks(nowMs); };
        return env;
    }

    template<class Recognizer>
    void watch(Recognizer& recognizer) {
        recognizer.bindView(&view, true);
        recognizer.setStateCallback([this](UIEventRecognizer*, bool recognized) {
            log.push_back(recognized ? "recognized" : "failed");
        });
    }

    UIEventRecognizer::Action action() {
        return [this](UIEventRecognizer*, const UIEvent& event) {
            log.push_back("action@" + std::to_string(event.firstPointer().x));
        };
    }

    bool send(UIEventRecognizer& recognizer, UIEvent event) {
        UIEventDispatch dispatch(&event);
        return recognizer.handleEvent(dispatch);
    }

    // Runs the run loop at the given clock time.
    void frameAt(uint64_t ms) {
        nowMs = ms;
        runLoop.update(16, ms);
    }
};

using Log = std::vector<std::string>;

class TapTest : public GestureTest {
protected:
    std::shared_ptr<UITapGestureRecognizer> tap =
        std::make_shared<UITapGestureRecognizer>(action(), 1, environment());

    void SetUp() override { watch(*tap); }
};

TEST_F(TapTest, PressDurationDecides) {
    struct Case {
        uint64_t releaseMs;
        Log expected;
        int32_t state;
    };
    const Case cases[] = {
        {350, {"recognized", "action@150"}, UIEventRecognizer::kStateRecognized},
        {351, {"failed"}, UIEventRecognizer::kStateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseMs);
        log.clear();
        EXPECT_TRUE(send(*tap, mouseEvent(Phase::Down, 150, 150, 150, 150, 1000)));
        EXPECT_TRUE(send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 1000 + c.releaseMs)));
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(tap->getState(), c.state);
    }
    // Recognition sent the view a pointer cancel for its own press handling.
    EXPECT_EQ(view.cancels.size(), 1u);
}

TEST_F(TapTest, MovementToleranceIsEightPointsPerAxis) {
    struct Case {
        int16_t dx, dy;
        bool recognized;
    };
    for (const Case& c : {Case{8, 0, true}, Case{0, -8, true}, Case{9, 0, false}, Case{0, -9, false}}) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        log.clear();
        send(*tap, mouseEvent(Phase::Down, 200, 200, 200, 200, 0));
        // Two moves whose sum is the displacement.
        const int16_t midX = static_cast<int16_t>(200 + c.dx / 2),
                      midY = static_cast<int16_t>(200 + c.dy / 2);
        const int16_t endX = static_cast<int16_t>(200 + c.dx), endY = static_cast<int16_t>(200 + c.dy);
        EXPECT_TRUE(send(*tap, mouseEvent(Phase::MovedInContact, midX, midY, 200, 200, 10)));
        send(*tap, mouseEvent(Phase::MovedInContact, endX, endY, midX, midY, 20));
        if (!c.recognized) {
            EXPECT_EQ(log, Log{"failed"}); // failed at the move itself
        }
        send(*tap, mouseEvent(Phase::Up, endX, endY, endX, endY, 30));
        EXPECT_EQ(tap->getState(),
                  c.recognized ? UIEventRecognizer::kStateRecognized : UIEventRecognizer::kStateFailed);
    }
}

TEST_F(TapTest, MovesOutsideTheViewNeitherCountNorFail) {
    send(*tap, mouseEvent(Phase::Down, 295, 200, 295, 200, 0));
    EXPECT_FALSE(send(*tap, mouseEvent(Phase::MovedInContact, 340, 200, 295, 200, 10)));
    send(*tap, mouseEvent(Phase::MovedInContact, 296, 200, 340, 200, 20)); // back in: -44 counted
    EXPECT_EQ(tap->getState(), UIEventRecognizer::kStateFailed);

    log.clear();
    send(*tap, mouseEvent(Phase::Down, 295, 200, 295, 200, 100));
    EXPECT_FALSE(send(*tap, mouseEvent(Phase::MovedInContact, 340, 200, 295, 200, 110)));
    EXPECT_FALSE(send(*tap, mouseEvent(Phase::MovedInContact, 350, 200, 340, 200, 120)));
    EXPECT_TRUE(send(*tap, mouseEvent(Phase::Up, 299, 200, 299, 200, 130)));
    EXPECT_EQ(log, (Log{"recognized", "action@299"}));
}

TEST_F(TapTest, PressOutsideTheViewIsDeclinedAndKeepsTheState) {
    EXPECT_FALSE(send(*tap, mouseEvent(Phase::Down, 50, 50, 50, 50, 0)));
    EXPECT_EQ(tap->getState(), UIEventRecognizer::kStatePossible);
    // A release inside with the state still possible from construction does recognise.
    EXPECT_TRUE(send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 100)));
    EXPECT_EQ(log, (Log{"recognized", "action@150"}));

    // Once recognised, a release inside without a new press inside does not recognise again.
    log.clear();
    EXPECT_FALSE(send(*tap, mouseEvent(Phase::Down, 50, 50, 50, 50, 200)));
    EXPECT_TRUE(send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 250)));
    EXPECT_TRUE(log.empty());
}

TEST_F(TapTest, SecondReleaseOfADoubleClickWaitsOnTheRunLoopAndThenFails) {
    send(*tap, mouseEvent(Phase::Down, 150, 150, 150, 150, 0));
    send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 80));
    EXPECT_EQ(log, (Log{"recognized", "action@150"}));
    EXPECT_FALSE(runLoop.isRegistered(tap.get()));

    log.clear();
    send(*tap, mouseEvent(Phase::Down, 150, 150, 150, 150, 200, 2));
    send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 260, 2));
    EXPECT_EQ(tap->tapCount(), 2);
    EXPECT_TRUE(runLoop.isRegistered(tap.get()));
    const uint64_t waitMs = UIPlatformMetrics::capturedDoubleClickTime();
    frameAt(200 + waitMs); // still within the double-click time
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(runLoop.isRegistered(tap.get()));
    frameAt(201 + waitMs);
    EXPECT_EQ(log, Log{"failed"});
    EXPECT_FALSE(runLoop.isRegistered(tap.get()));
}

TEST_F(TapTest, DoubleTapRecognizerRecognizesTheSecondRelease) {
    auto doubleTap = std::make_shared<UITapGestureRecognizer>(action(), 2, environment());
    watch(*doubleTap);
    send(*doubleTap, mouseEvent(Phase::Down, 150, 150, 150, 150, 0));
    send(*doubleTap, mouseEvent(Phase::Up, 150, 150, 150, 150, 60));
    EXPECT_TRUE(runLoop.isRegistered(doubleTap.get()));
    frameAt(100);
    send(*doubleTap, mouseEvent(Phase::Down, 151, 150, 151, 150, 150, 2));
    send(*doubleTap, mouseEvent(Phase::Up, 151, 150, 151, 150, 200, 2));
    EXPECT_EQ(log, (Log{"recognized", "action@151"}));
    EXPECT_FALSE(runLoop.isRegistered(doubleTap.get()));
}

TEST_F(TapTest, RecognizerDestroyedWhileWaitingLeavesTheRunLoop) {
    send(*tap, mouseEvent(Phase::Down, 150, 150, 150, 150, 0, 2));
    send(*tap, mouseEvent(Phase::Up, 150, 150, 150, 150, 50, 2));
    ASSERT_TRUE(runLoop.isRegistered(tap.get()));
    tap.reset();
    EXPECT_EQ(runLoop.entryCount(), 0u);
    frameAt(10000);
}

class LongPressTest : public GestureTest {
protected:
    std::shared_ptr<UILongPressGestureRecognizer> press =
        std::make_shared<UILongPressGestureRecognizer>(action(), environment());

    void SetUp() override { watch(*press); }
};

TEST_F(LongPressTest, HeldStillLongEnoughWithinTheSlop) {
    struct Case {
        uint64_t heldMs;
        int16_t netMove;
        bool recognized;
    };
    const Case cases[] = {
        {499, 0, false},
        {500, 14, true},  // 196 < 225
        {500, 15, false}, // 225 is outside
        {800, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.heldMs) + "ms/" + std::to_string(c.netMove));
        log.clear();
        EXPECT_TRUE(send(*press, mouseEvent(Phase::Down, 200, 200, 200, 200, 1000)));
        // Wander away and come some of the way back: only the net displacement counts.
        send(*press, mouseEvent(Phase::MovedInContact, 240, 200, 200, 200, 1100));
        const int16_t endX = static_cast<int16_t>(200 + c.netMove);
        EXPECT_TRUE(send(*press, mouseEvent(Phase::MovedInContact, endX, 200, 240, 200, 1200)));
        frameAt(1000 + c.heldMs);
        if (c.recognized) {
            EXPECT_EQ(log, (Log{"recognized", "action@" + std::to_string(endX)}));
        } else {
            EXPECT_TRUE(log.empty());
        }
        // Past 500 ms the item always leaves the run loop; before, it keeps waiting.
        EXPECT_EQ(runLoop.isRegistered(press.get()), c.heldMs < 500);
        EXPECT_TRUE(send(*press, mouseEvent(Phase::Up, endX, 200, endX, 200, 1000 + c.heldMs)));
        frameAt(2000); // a release before 500 ms leaves it registered but idle
        EXPECT_EQ(log.size(), c.recognized ? 2u : 0u);
    }
}

TEST_F(LongPressTest, PointerCancelDuringTheHoldAbandonsThePress) {
    send(*press, mouseEvent(Phase::Down, 200, 200, 200, 200, 0));
    press->onPointerCancel(mouseEvent(Phase::Cancelled, 200, 200, 200, 200, 100));
    frameAt(100);
    EXPECT_FALSE(runLoop.isRegistered(press.get()));
    frameAt(600);
    EXPECT_TRUE(log.empty());
}

TEST_F(LongPressTest, NewPressRestartsTheTimeFromItsOwnStamp) {
    send(*press, mouseEvent(Phase::Down, 200, 200, 200, 200, 0));
    frameAt(100);
    send(*press, mouseEvent(Phase::Up, 200, 200, 200, 200, 300));
    frameAt(350);
    send(*press, mouseEvent(Phase::Down, 210, 200, 210, 200, 400));
    frameAt(600);
    frameAt(899);
    EXPECT_TRUE(log.empty());
    frameAt(900);
    EXPECT_EQ(log, (Log{"recognized", "action@210"}));
}

TEST_F(LongPressTest, PressOutsideOrWithSeveralPointersIsNotTracked) {
    EXPECT_FALSE(send(*press, mouseEvent(Phase::Down, 20, 20, 20, 20, 0)));
    EXPECT_FALSE(press->isTracking());
    // The raw two-finger press, as a recogniser that wants raw events would see it.
    const UIPointerEntry fingers[] = {testing_support::pointerAt(Phase::Down, 150, 150, 150, 150, 0),
                                      testing_support::pointerAt(Phase::Down, 160, 150, 160, 150, 0)};
    EXPECT_FALSE(
        press->onPointerDown(UIEvent::makePointer(UET_PointerDown, UIPointerDevice::Touch, fingers, 2)));
    EXPECT_FALSE(runLoop.isRegistered(press.get()));
    frameAt(1000);
    EXPECT_TRUE(log.empty());
}

TEST_F(LongPressTest, RecognizerDestroyedWhileRegisteredLeavesTheRunLoop) {
    send(*press, mouseEvent(Phase::Down, 200, 200, 200, 200, 0));
    ASSERT_TRUE(runLoop.isRegistered(press.get()));
    press.reset();
    EXPECT_EQ(runLoop.entryCount(), 0u);
    frameAt(1000);
}

TEST_F(LongPressTest, ActionThatDropsTheRecognizerDuringItsOwnUpdate) {
    // The screen drops its only reference from inside the action, while the run loop is calling it.
    auto owned = std::make_shared<UILongPressGestureRecognizer>(
        [this](UIEventRecognizer*, const UIEvent&) {
            log.push_back("action");
            press.reset();
        },
        environment());
    press = owned;
    owned.reset();
    press->bindView(&view, true);
    send(*press, mouseEvent(Phase::Down, 200, 200, 200, 200, 0));
    frameAt(500);
    EXPECT_EQ(log, Log{"action"});
    EXPECT_EQ(press, nullptr);
    EXPECT_EQ(runLoop.entryCount(), 0u);
    frameAt(600);
}

TEST(PlatformMetricsTest, ConversionsAndSubstitutions) {
    EXPECT_EQ(UIPlatformMetrics::millisecondsToCounterTicks(500, 10'000'000), 5'000'000);
    EXPECT_EQ(
        UIPlatformMetrics::doubleClickTicks(),
        static_cast<int64_t>(UIPlatformMetrics::systemDoubleClickTime() * sys::ticksFrequency() / 1000));
    EXPECT_EQ(UIPlatformMetrics::longPressTicks(), sys::millisecondsToTicks(500));
    EXPECT_EQ(UIPlatformMetrics::caretBlinkTimeFromReported(0), 500u);
    EXPECT_EQ(UIPlatformMetrics::caretBlinkTimeFromReported(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(UIPlatformMetrics::physicalScaleFromDpi(254), 1.8f);
    UISize size;
    UIPlatformMetrics::maxPopoverSize(&size);
    EXPECT_EQ(size.width, 1024.0f);
    EXPECT_EQ(size.height, 768.0f);
}

} // namespace
