#include "ui/event_handler.h"

#include "support/event_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace ui;
using testing_support::pointerAt;

// Records which operation ran and on how many pointers; answers are configurable.
class RecordingHandler : public UIEventHandler {
public:
    UIEventResult onPreviewEvent(UIEventDispatch&) override {
        log += "preview ";
        const UIEventResult answer = previewAnswer;
        if (onPreview) {
            onPreview(); // may destroy this handler
        }
        return answer;
    }
    UIEventResult onOtherEvent(const UIEvent& e) override { return record("other", e); }
    UIEventResult onPointerDown(const UIEvent& e) override { return record("down", e); }
    UIEventResult onPointerMove(const UIEvent& e) override { return record("move", e); }
    UIEventResult onPointerHover(const UIEvent& e) override { return record("hover", e); }
    UIEventResult onPointerUp(const UIEvent& e) override { return record("up", e); }
    UIEventResult onPointerCancel(const UIEvent& e) override { return record("cancel", e); }
    UIEventResult onKeyDown(const UIEvent& e) override { return record("keydown", e); }
    UIEventResult onKeyUp(const UIEvent& e) override { return record("keyup", e); }
    UIEventResult onCharacter(const UIEvent& e) override { return record("char", e); }

    std::string log;
    int pointersSeen = -1;
    UIEventResult previewAnswer;
    UIEventResult typedAnswer{true, kEventResultCounts};
    std::function<void()> onPreview;
    std::function<void()> onTyped;

private:
    UIEventResult record(const char* name, const UIEvent& event) {
        log += name;
        pointersSeen = isPointerClassEvent(event.type) ? event.pointer.pointerCount : -1;
        const UIEventResult answer = typedAnswer;
        if (onTyped) {
            onTyped(); // may destroy this handler: nothing of it is read afterwards
        }
        return answer;
    }
};

UIEvent twoFingers(UIPointerPhase phase) {
    const UIPointerEntry entries[] = {pointerAt(phase, 1, 1, 1, 1, 0), pointerAt(phase, 5, 5, 5, 5, 0)};
    return UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Touch, entries, 2);
}

TEST(EventHandlerTest, TypedOperationFollowsTheEventType) {
    struct Case {
        UIEvent event;
        const char* operation;
    };
    const Case cases[] = {
        {twoFingers(UIPointerPhase::Down), "down"},
        {twoFingers(UIPointerPhase::Up), "up"},
        {twoFingers(UIPointerPhase::MovedInContact), "move"},
        {twoFingers(UIPointerPhase::MovedWithoutContact), "hover"},
        {twoFingers(UIPointerPhase::Cancelled), "cancel"},
        {UIEvent::makeKey(UET_KeyDown, UIKeyCode::Space, 0), "keydown"},
        {UIEvent::makeKey(UET_KeyUp, UIKeyCode::Space, 0), "keyup"},
        {UIEvent::makeCharacter(UET_Character, u'a'), "char"},
        {UIEvent::makeCharacter(UET_CharacterUnhandled, u'a'), "other"},
        {UIEvent::makeKey(UET_KeyDownUnhandled, UIKeyCode::Tab, 0), "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        UIEvent event = c.event;
        UIEventDispatch dispatch(&event);
        RecordingHandler handler;
        UIEventResult result;
        handler.processEvent(result, dispatch);
        EXPECT_EQ(handler.log, std::string("preview ") + c.operation);
        EXPECT_TRUE(result.handled);
        EXPECT_EQ(result.flags, kEventResultCounts);
    }
}

TEST(EventHandlerTest, RawOrTranslatedEventByWantsRawEvent) {
    for (const bool raw : {true, false}) {
        UIEvent event = twoFingers(UIPointerPhase::Down);
        UIEventDispatch dispatch(&event);
        RecordingHandler handler;
        handler.wantsRawEvent = raw;
        UIEventResult result;
        handler.processEvent(result, dispatch);
        EXPECT_EQ(handler.pointersSeen, raw ? 2 : 1);
    }
}

TEST(EventHandlerTest, PreviewThatHandlesSkipsTypedOperationsAndPassesItsAnswerOn) {
    struct Case {
        UIEventResult preview;
        const char* log;
        UIEventResult expected;
    };
    const Case cases[] = {
        // Handled without the stop flag: typed operations skipped, propagation not stopped.
        {{true, 0}, "preview ", {true, 0}},
        {{true, kEventResultStop}, "preview ", {true, kEventResultStop}},
        // Not handled: the typed operation's answer wins, even one that only stops propagation.
        {{false, kEventResultCounts}, "preview keydown", {false, kEventResultStop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        UIEvent event = UIEvent::makeKey(UET_KeyDown, UIKeyCode::Enter, 0);
        UIEventDispatch dispatch(&event);
        RecordingHandler handler;
        handler.previewAnswer = c.preview;
        handler.typedAnswer = {false, kEventResultStop};
        UIEventResult result;
        handler.processEvent(result, dispatch);
        EXPECT_EQ(handler.log, c.log);
        EXPECT_EQ(result.handled, c.expected.handled);
        EXPECT_EQ(result.flags, c.expected.flags);
    }
}

TEST(EventHandlerTest, HandlerDestroyedDuringItsOwnDispatchIsNotTouchedAgain) {
    for (const bool inPreview : {true, false}) {
        SCOPED_TRACE(inPreview ? "preview" : "typed operation");
        UIEvent event = twoFingers(UIPointerPhase::Down);
        UIEventDispatch dispatch(&event);
        auto* handler = new RecordingHandler;
        handler->typedAnswer = {true, kEventResultStop};
        // The lambda is copied out before it deletes its owner, so it does not run from freed memory.
        auto destroy = [handler] { delete handler; };
        (inPreview ? handler->onPreview : handler->onTyped) = [destroy] {
            auto copy = destroy;
            copy();
        };
        UIEventResult result{true, 99};
        handler->processEvent(result, dispatch);
        if (inPreview) {
            EXPECT_FALSE(result.handled); // the preview's answer; no typed operation on a dead handler
            EXPECT_EQ(result.flags, 0u);
        } else {
            EXPECT_TRUE(result.handled);
            EXPECT_EQ(result.flags, kEventResultStop);
        }
    }
}

} // namespace
