#include "ui/event.h"

#include "ui/view.h"
#include "utils/assert.h"

#include <cmath>
#include <cstring>

namespace {

ui::EventType eventTypeFromPhase(std::uint32_t phase) {
    switch (phase) {
    case ui::PP_Down:
        return ui::UET_PointerDown;
    case ui::PP_Moved:
    case ui::PP_Unchanged:
        return ui::UET_PointerMove;
    case ui::PP_Up:
        return ui::UET_PointerUp;
    case ui::PP_Cancelled:
        return ui::UET_PointerCancel;
    case ui::PP_Hover:
        return ui::UET_PointerHover;
    default:
        return ui::UET_None;
    }
}

std::int16_t eventLocalCoordinate(std::int16_t value, float origin) {
    return static_cast<std::int16_t>(std::trunc(static_cast<float>(value) - origin));
}

} // namespace

UIEvent UIEvent::makeEmpty() {
    UIEvent event;
    std::memset(&event, 0, sizeof(event));
    event.type = ui::UET_None;
    event.pointer.reserved = -1;
    event.pointer.deviceKind = 1;
    return event;
}

bool UIEvent::toLocalCoordinates(const UIView& view, UIEvent& out) const {
    if (!ui::isPointerClass(type)) {
        return false;
    }
    out = *this;
    const math::vec2 origin = view.getAbsoluteOrigin();
    const int count =
        pointer.pointerCount < ui::kMaxEventPointers ? pointer.pointerCount : ui::kMaxEventPointers;
    for (int i = 0; i < count; ++i) {
        UIPointerEntry& entry = out.pointer.pointers[i];
        entry.x = eventLocalCoordinate(entry.x, origin.x);
        entry.y = eventLocalCoordinate(entry.y, origin.y);
        entry.prevX = eventLocalCoordinate(entry.prevX, origin.x);
        entry.prevY = eventLocalCoordinate(entry.prevY, origin.y);
    }
    return true;
}

UIEventDispatch::UIEventDispatch(UIEvent* event)
    : source(event), raw(event), translated(event), translatedEvent(UIEvent::makeEmpty()) {
    if (event != nullptr && ui::isPointerClass(event->type)) {
        translatedEvent = *event;
        translatedEvent.pointer.pointerCount = 1;
        translatedEvent.type = eventTypeFromPhase(event->pointer.pointers[0].phase);
        translated = &translatedEvent;
    }
}

// ---- event handler defaults

UIEventHandler::Result UIEventHandler::onPreviewEvent(UIEventDispatch&) {
    return {};
}
void UIEventHandler::onAttached(bool, UIView*) {}
UIEventHandler::Result UIEventHandler::onOtherEvent(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onPointerDown(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onPointerMove(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onPointerHover(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onPointerUp(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onPointerCancel(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onKeyDown(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onKeyUp(const UIEvent&) {
    return {};
}
UIEventHandler::Result UIEventHandler::onCharacter(const UIEvent&) {
    return {};
}
void UIEventHandler::onEventDispatched(UIEventDispatch&) {}

void UIEventHandler::processEvent(Result& out, UIEventDispatch& dispatch) {
    out = onPreviewEvent(dispatch);
    if (out.handled) {
        return;
    }
    const UIEvent& event = *dispatch.getEvent(wantsRawEvent);
    switch (event.type) {
    case ui::UET_PointerDown:
        out = onPointerDown(event);
        break;
    case ui::UET_PointerUp:
        out = onPointerUp(event);
        break;
    case ui::UET_PointerMove:
        out = onPointerMove(event);
        break;
    case ui::UET_PointerHover:
        out = onPointerHover(event);
        break;
    case ui::UET_PointerCancel:
        out = onPointerCancel(event);
        break;
    case ui::UET_KeyDown:
        out = onKeyDown(event);
        break;
    case ui::UET_KeyUp:
        out = onKeyUp(event);
        break;
    case ui::UET_Character:
        out = onCharacter(event);
        break;
    default:
        out = onOtherEvent(event);
        break;
    }
}

// ---- recogniser chain

UIEventRecognizer::UIEventRecognizer(Action action_, bool wantsRaw)
    : action(action_), wantsRawEvent(wantsRaw) {}

UIEventRecognizer::~UIEventRecognizer() {
    detach();
    action.reset();
    stateCallback.reset();
}

bool UIEventRecognizer::onPointerDown(const UIEvent&) {
    return false;
}
bool UIEventRecognizer::onPointerMove(const UIEvent&) {
    return false;
}
bool UIEventRecognizer::onPointerUp(const UIEvent&) {
    return false;
}
void UIEventRecognizer::onPointerCancel(const UIEvent&) {}
void UIEventRecognizer::onViewChanged(UIView*) {}

bool UIEventRecognizer::handleEvent(UIEventDispatch& dispatch) {
    bool taken = false;
    // Each follower is held while it runs: an action may dismantle the chain. The head is held by the caller.
    std::shared_ptr<UIEventRecognizer> hold;
    for (UIEventRecognizer* r = this; r != nullptr; hold = r->next, r = hold.get()) {
        const UIEvent& event = *dispatch.getEvent(r->wantsRawEvent);
        bool accepted = false;
        switch (event.type) {
        case ui::UET_PointerDown:
            accepted = r->onPointerDown(event);
            break;
        case ui::UET_PointerUp:
            accepted = r->onPointerUp(event);
            break;
        case ui::UET_PointerMove:
            accepted = r->onPointerMove(event);
            break;
        default:
            break;
        }
        taken = (accepted && r->consumesEvents) || taken;
    }
    return taken;
}

void UIEventRecognizer::appendRecognizer(const std::shared_ptr<UIEventRecognizer>& recognizer) {
    UIEventRecognizer* last = this;
    while (true) {
        KV_CHECK(last != recognizer.get());
        if (!last->next) {
            break;
        }
        last = last->next.get();
    }
    last->next = recognizer;
    recognizer->bindView(last->view, true);
}

void UIEventRecognizer::bindView(UIView* target, bool wholeChain) {
    for (UIEventRecognizer* r = this; r != nullptr && r->view != target;
         r = wholeChain ? r->next.get() : nullptr) {
        r->view = target;
        r->onViewChanged(target);
    }
}

void UIEventRecognizer::detach() {
    if (view != nullptr) {
        view = nullptr;
        onViewChanged(nullptr);
    }
    if (next) {
        const std::shared_ptr<UIEventRecognizer> follower = std::move(next);
        next.reset();
        follower->detach();
    }
}

void UIEventRecognizer::notifyRecognized(const UIEvent& event) {
    if (cancelsViewPointer && view != nullptr) {
        view->cancelPointer(event, 0);
    }
    if (stateCallback) {
        stateCallback(this, true);
    }
    if (action) {
        action(this, event);
    }
}
