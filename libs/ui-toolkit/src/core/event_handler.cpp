#include "ui/event_handler.h"

namespace ui {

UIEventHandler::~UIEventHandler() {
    if (destroyedDuringDispatch_ != nullptr) {
        *destroyedDuringDispatch_ = true;
    }
}

UIEventResult UIEventHandler::onPreviewEvent(UIEventDispatch&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
void UIEventHandler::onAttached(bool, UIView*) {}
UIEventResult UIEventHandler::onOtherEvent(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onPointerDown(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onPointerMove(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onPointerHover(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onPointerUp(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onPointerCancel(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onKeyDown(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onKeyUp(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
UIEventResult UIEventHandler::onCharacter(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {};
}
void UIEventHandler::onEventDispatched(UIEventDispatch&) {}

UIEventResult UIEventHandler::callTypedOperation(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (event.type) {
    case UET_PointerDown:
        return onPointerDown(event);
    case UET_PointerUp:
        return onPointerUp(event);
    case UET_PointerMove:
        return onPointerMove(event);
    case UET_PointerHover:
        return onPointerHover(event);
    case UET_PointerCancel:
        return onPointerCancel(event);
    case UET_KeyDown:
        return onKeyDown(event);
    case UET_KeyUp:
        return onKeyUp(event);
    case UET_Character:
        return onCharacter(event);
    default:
        return onOtherEvent(event);
    }
}

void UIEventHandler::processEvent(UIEventResult& out, UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool destroyed = false;
    bool* const outerFlag = destroyedDuringDispatch_;
    destroyedDuringDispatch_ = &destroyed;
    // A handler may remove and destroy itself from inside an operation: after each call, `this` is only
    // touched when it still exists, and an enclosing processEvent of the same handler learns of it too.
    auto finish = [&](const UIEventResult& result) {
        out = result;
        if (destroyed) {
            if (outerFlag != nullptr) {
                *outerFlag = true;
            }
            return;
        }
        destroyedDuringDispatch_ = outerFlag;
    };

    const UIEventResult preview = onPreviewEvent(dispatch);
    if (preview.handled || destroyed) {
        finish(preview);
        return;
    }
    finish(callTypedOperation(*dispatch.getEvent(wantsRawEvent)));
}

} // namespace ui
