#include "ui/event.h"

#include "support/event_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ui;
using testing_support::pointerAt;
using testing_support::StandInView;

UIEvent twoFingerEvent(UIPointerPhase first, UIPointerPhase second) {
    const UIPointerEntry entries[] = {pointerAt(first, 10, 20, 9, 19, 5),
                                      pointerAt(second, 40, 50, 40, 50, 5)};
    return UIEvent::makePointer(UET_PointerMove, UIPointerDevice::Touch, entries, 2);
}

TEST(EventDispatchTest, TranslatedTypeComesFromTheFirstPointersPhaseAlone) {
    struct Case {
        UIPointerPhase firstPhase;
        EventType expected;
    };
    const Case cases[] = {
        {UIPointerPhase::Down, UET_PointerDown},      {UIPointerPhase::MovedInContact, UET_PointerMove},
        {UIPointerPhase::Up, UET_PointerUp},          {UIPointerPhase::Cancelled, UET_PointerCancel},
        {UIPointerPhase::Unchanged, UET_PointerMove}, {UIPointerPhase::MovedWithoutContact, UET_PointerHover},
        {static_cast<UIPointerPhase>(9), UET_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.firstPhase));
        // The second finger going down does not make the translated event a press.
        UIEvent event = twoFingerEvent(c.firstPhase, UIPointerPhase::Down);
        UIEventDispatch dispatch(&event);
        EXPECT_EQ(dispatch.getEvent(true), &event);
        EXPECT_EQ(dispatch.source, &event);
        EXPECT_EQ(dispatch.getEvent(true)->pointer.pointerCount, 2);
        const UIEvent* translated = dispatch.getEvent(false);
        ASSERT_NE(translated, &event);
        EXPECT_EQ(translated->type, c.expected);
        EXPECT_EQ(translated->pointer.pointerCount, 1);
        EXPECT_EQ(translated->firstPointer().x, 10);
        EXPECT_EQ(translated->pointer.deviceKind, UIPointerDevice::Touch);
        EXPECT_EQ(dispatch.handlerView, nullptr);
    }
}

TEST(EventDispatchTest, EnterLeaveAndNonPointerEventsAreNotTranslated) {
    const UIPointerEntry entry = pointerAt(UIPointerPhase::MovedWithoutContact, 1, 2, 1, 2, 0);
    UIEvent events[] = {
        UIEvent::makePointer(UET_PointerEnter, UIPointerDevice::Mouse, &entry, 1),
        UIEvent::makePointer(UET_PointerLeave, UIPointerDevice::Mouse, &entry, 1),
        UIEvent::makeKey(UET_KeyDown, UIKeyCode::Enter, kModifierShift),
        UIEvent::makeCharacter(UET_Character, u'x'),
    };
    for (UIEvent& event : events) {
        SCOPED_TRACE(event.type);
        UIEventDispatch dispatch(&event);
        EXPECT_EQ(dispatch.getEvent(false), &event);
        EXPECT_EQ(dispatch.getEvent(true), &event);
    }
}

TEST(EventDispatchTest, EmptyRecordIsATouchPointerRecordWithoutPointers) {
    const UIEvent empty;
    EXPECT_EQ(empty.type, UET_None);
    EXPECT_EQ(empty.handled, 0);
    EXPECT_EQ(empty.pointer.pointerCount, 0);
    EXPECT_EQ(empty.pointer.reserved, -1);
    EXPECT_EQ(empty.pointer.deviceKind, UIPointerDevice::Touch);
    EXPECT_EQ(empty.pointer.modifiers, 0u);
}

TEST(EventLocalCoordinatesTest, ConvertsEveryPointerOfAPointerEvent) {
    const StandInView view(100, 50, 20, 10);
    const UIEvent event = twoFingerEvent(UIPointerPhase::MovedInContact, UIPointerPhase::Down);
    UIEvent local;
    ASSERT_TRUE(event.toLocalCoordinates(view, local));
    EXPECT_EQ(local.pointer.pointerCount, 2);
    EXPECT_EQ(local.pointer.pointers[0].x, -90);
    EXPECT_EQ(local.pointer.pointers[0].y, -30);
    EXPECT_EQ(local.pointer.pointers[0].prevX, -91);
    EXPECT_EQ(local.pointer.pointers[1].x, -60);
    EXPECT_EQ(local.pointer.pointers[1].prevY, 0);
}

TEST(EventLocalCoordinatesTest, KeyEventAnswersFalseAndLeavesTheOutputAlone) {
    const StandInView view(100, 50, 20, 10);
    const UIEvent key = UIEvent::makeKey(UET_KeyDown, UIKeyCode::Tab, 0);
    UIEvent local = UIEvent::makeCharacter(UET_Character, u'q');
    EXPECT_FALSE(key.toLocalCoordinates(view, local));
    EXPECT_EQ(local.type, UET_Character);
    EXPECT_EQ(local.character.unit, u'q');
}

TEST(EventLocalCoordinatesTest, APointerCountBeyondTheRecordConvertsOnlyTheEntriesItHolds) {
    const StandInView view(10, 10, 20, 10);
    UIEvent event = twoFingerEvent(UIPointerPhase::MovedInContact, UIPointerPhase::Down);
    event.pointer.pointerCount = 40000; // a damaged producer record
    UIEvent local;
    ASSERT_TRUE(event.toLocalCoordinates(view, local));
    EXPECT_EQ(local.pointer.pointers[0].x, 0);
    EXPECT_EQ(local.pointer.pointers[1].x, 30);
    // A view far away clamps into the 16-bit range instead of wrapping.
    const StandInView distant(-1e6f, 0, 1, 1);
    ASSERT_TRUE(event.toLocalCoordinates(distant, local));
    EXPECT_EQ(local.pointer.pointers[0].x, 32767);
}

} // namespace
