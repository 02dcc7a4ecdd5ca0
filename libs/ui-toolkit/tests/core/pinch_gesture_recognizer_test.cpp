// The pinch recogniser driven by synthetic touch sequences: which events it consumes, the zoom events it
// makes and the press it hands on when one finger lifts.

#include "ui/pinch_gesture_recognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using namespace ui;
using Phase = UIPointerPhase;

struct PinchTouch {
    uint64_t id;
    Phase phase;
    int16_t x, y;
};

UIEvent pinchEvent(EventType type, std::initializer_list<PinchTouch> touches) {
    std::vector<UIPointerEntry> entries;
    for (const PinchTouch& t : touches) {
        UIPointerEntry e{};
        e.id = t.id;
        e.phase = t.phase;
        e.x = t.x;
        e.y = t.y;
        e.prevX = t.x;
        e.prevY = t.y;
        e.clickCount = 1;
        e.contactSize = 10;
        entries.push_back(e);
    }
    return UIEvent::makePointer(type, UIPointerDevice::Touch, entries.data(), uint16_t(entries.size()));
}

class PinchTest : public ::testing::Test {
protected:
    PinchGestureRecognizer pinch;
    std::vector<UIEvent> zooms;
    std::vector<UIEvent> presses;

    void SetUp() override {
        pinch.setPinchHandler(
            [this](PinchGestureRecognizer&, const UIEvent&, const UIEvent& zoom) { zooms.push_back(zoom); });
        pinch.setLiftHandler(
            [this](const UIEvent& press, PinchGestureRecognizer&) { presses.push_back(press); });
    }

    // Finger 1 down at a, then finger 2 at b.
    void twoDown(int16_t ax, int16_t ay, int16_t bx, int16_t by) {
        EXPECT_FALSE(pinch.handleEvent(pinchEvent(UET_PointerDown, {{1, Phase::Down, ax, ay}})));
        EXPECT_FALSE(pinch.handleEvent(
            pinchEvent(UET_PointerDown, {{1, Phase::Unchanged, ax, ay}, {2, Phase::Down, bx, by}})));
        EXPECT_TRUE(pinch.isActive());
    }

    bool move(int16_t ax, int16_t ay, int16_t bx, int16_t by) {
        return pinch.handleEvent(pinchEvent(
            UET_PointerMove, {{1, Phase::MovedInContact, ax, ay}, {2, Phase::MovedInContact, bx, by}}));
    }
};

TEST_F(PinchTest, OneFingerNeverZooms) {
    EXPECT_FALSE(pinch.handleEvent(pinchEvent(UET_PointerDown, {{1, Phase::Down, 10, 10}})));
    for (int16_t x = 20; x < 100; x += 20) {
        EXPECT_FALSE(pinch.handleEvent(pinchEvent(UET_PointerMove, {{1, Phase::MovedInContact, x, 10}})));
    }
    pinch.handleEvent(pinchEvent(UET_PointerUp, {{1, Phase::Up, 100, 10}}));
    EXPECT_TRUE(zooms.empty());
    EXPECT_TRUE(presses.empty());
}

TEST_F(PinchTest, ApproachSignsAndZoomCentre) {
    struct Case {
        const char* what;
        int16_t a0x, a0y, b0x, b0y; // start
        int16_t a1x, a1y, b1x, b1y; // after one move
        float deltaX, deltaY;
        int32_t centreX, centreY;
    } cases[] = {
        // The still finger is the zoom centre.
        {"apart, right finger moves", 100, 100, 200, 100, 100, 100, 220, 100, -20, 0, 100, 100},
        {"apart, left finger moves", 100, 100, 200, 100, 80, 100, 200, 100, -20, 0, 200, 100},
        // Both move alike: the centre is the second finger (w capped at 1).
        {"together", 100, 100, 200, 100, 110, 100, 190, 100, 20, 0, 190, 100},
        {"apart vertically, first finger below", 100, 200, 100, 100, 100, 210, 100, 100, 0, -10, 100, 100},
        {"together vertically, first above", 100, 100, 100, 200, 100, 100, 100, 170, 0, 30, 100, 100},
        // Only movement along the line between the fingers as they now stand counts: here (100, 30)
        // normalised, which the 30-point step down has 30·30/√10900 of.
        {"across", 100, 100, 200, 100, 100, 100, 200, 130, -8.2568807f, -2.4770642f, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zooms.clear();
        twoDown(c.a0x, c.a0y, c.b0x, c.b0y);
        EXPECT_TRUE(move(c.a1x, c.a1y, c.b1x, c.b1y));
        ASSERT_EQ(zooms.size(), 1u);
        const UIEvent& zoom = zooms[0];
        EXPECT_EQ(zoom.type, UET_Wheel);
        EXPECT_EQ(zoom.handled, 0);
        EXPECT_EQ(zoom.wheel.reserved, kWheelFromPinch);
        EXPECT_EQ(zoom.wheel.modifiers, 0u);
        EXPECT_NEAR(zoom.wheel.deltaX, c.deltaX, 1e-3f);
        EXPECT_NEAR(zoom.wheel.deltaY, c.deltaY, 1e-3f);
        if (c.deltaX != 0 || c.deltaY != 0) {
            EXPECT_EQ(zoom.wheel.x, c.centreX);
            EXPECT_EQ(zoom.wheel.y, c.centreY);
        }
        pinch.handleEvent(pinchEvent(UET_PointerCancel, {{1, Phase::Cancelled, 0, 0}}));
        EXPECT_FALSE(pinch.isActive());
    }
}

TEST_F(PinchTest, StillFingersAndOneSpotGiveNoJunk) {
    twoDown(100, 100, 200, 100);
    EXPECT_TRUE(move(100, 100, 200, 100)); // consumed, but nothing moved
    EXPECT_TRUE(zooms.empty());
    EXPECT_TRUE(move(150, 100, 150, 100)); // both onto one spot
    EXPECT_TRUE(move(150, 100, 150, 100));
    EXPECT_TRUE(move(150, 120, 150, 120));
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_EQ(zooms[1].wheel.deltaX, 0.0f);
    EXPECT_EQ(zooms[1].wheel.deltaY, 0.0f);
    EXPECT_EQ(zooms[1].wheel.x, 150);
    EXPECT_EQ(zooms[1].wheel.y, 120);
}

TEST_F(PinchTest, LiftingOneFingerHandsOnTheOther) {
    for (uint64_t lifted : {1u, 2u}) {
        SCOPED_TRACE(lifted);
        presses.clear();
        zooms.clear();
        twoDown(100, 100, 200, 100);
        move(90, 100, 230, 110);
        const PinchTouch first = {1, lifted == 1 ? Phase::Up : Phase::Unchanged, 90, 100};
        const PinchTouch second = {2, lifted == 2 ? Phase::Up : Phase::Unchanged, 230, 110};
        EXPECT_FALSE(pinch.handleEvent(pinchEvent(UET_PointerUp, {first, second})));
        EXPECT_FALSE(pinch.isActive());
        ASSERT_EQ(presses.size(), 1u);
        const UIEvent& press = presses[0];
        EXPECT_EQ(press.type, UET_PointerMove);
        ASSERT_EQ(press.pointer.pointerCount, 1);
        const UIPointerEntry& stays = press.pointer.pointers[0];
        EXPECT_EQ(stays.id, lifted == 1 ? 2u : 1u);
        EXPECT_EQ(stays.phase, Phase::MovedInContact);
        EXPECT_EQ(stays.x, lifted == 1 ? 230 : 90);
        EXPECT_EQ(stays.y, lifted == 1 ? 110 : 100);
        EXPECT_EQ(stays.prevX, 100); // where the pinch started
        EXPECT_EQ(stays.prevY, 100);
        // The finger that stays pans on: no more zooms.
        const uint64_t id = stays.id;
        EXPECT_FALSE(pinch.handleEvent(pinchEvent(UET_PointerMove, {{id, Phase::MovedInContact, 40, 40}})));
        EXPECT_TRUE(zooms.size() == 1u);
        pinch.handleEvent(pinchEvent(UET_PointerUp, {{id, Phase::Up, 40, 40}}));
        EXPECT_EQ(presses.size(), 1u);
    }
}

TEST_F(PinchTest, ThirdFingerIsConsumedAndGatesHold) {
    twoDown(100, 100, 200, 100);
    EXPECT_TRUE(pinch.handleEvent(pinchEvent(
        UET_PointerDown,
        {{1, Phase::Unchanged, 100, 100}, {2, Phase::Unchanged, 200, 100}, {3, Phase::Down, 150, 150}})));
    EXPECT_EQ(pinch.pointerCount(), 3);
    pinch.handleEvent(pinchEvent(UET_PointerCancel, {{1, Phase::Cancelled, 0, 0}}));

    bool allowed = false;
    pinch.setBeginPredicate([&allowed] { return allowed; });
    pinch.handleEvent(pinchEvent(UET_PointerDown, {{1, Phase::Down, 100, 100}}));
    pinch.handleEvent(
        pinchEvent(UET_PointerDown, {{1, Phase::Unchanged, 100, 100}, {2, Phase::Down, 200, 100}}));
    EXPECT_FALSE(pinch.isActive());
    EXPECT_FALSE(move(90, 100, 210, 100));
    EXPECT_TRUE(zooms.empty());

    allowed = true;
    pinch.setEnabled(false);
    pinch.handleEvent(pinchEvent(UET_PointerCancel, {{1, Phase::Cancelled, 0, 0}}));
    pinch.handleEvent(pinchEvent(UET_PointerDown, {{1, Phase::Down, 100, 100}}));
    pinch.handleEvent(
        pinchEvent(UET_PointerDown, {{1, Phase::Unchanged, 100, 100}, {2, Phase::Down, 200, 100}}));
    EXPECT_FALSE(move(90, 100, 210, 100));
    EXPECT_TRUE(zooms.empty());
}

} // namespace
