#include "ui/event.h"

#include "ui/event_target.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// Truncates toward zero like the conversion it replaces, but stays inside the 16-bit range for points far
// outside any window.
int16_t eventPointCoordinate(float value) {
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<int16_t>(clamped);
}

} // namespace

UIEvent::UIEvent() : type(UET_None), handled(0) {
    std::memset(static_cast<void*>(&pointer), 0, sizeof pointer);
    pointer.reserved = -1;
    pointer.deviceKind = UIPointerDevice::Touch;
}

UIEvent UIEvent::makePointer(EventType type, UIPointerDevice device, const UIPointerEntry* pointers,
                             uint16_t count) {
    UIEvent event;
    event.type = type;
    event.pointer.deviceKind = device;
    event.pointer.pointerCount = std::min(count, kMaxEventPointers);
    std::copy_n(pointers, event.pointer.pointerCount, event.pointer.pointers);
    event.pointer.buttons = kPointerButtonPrimary;
    return event;
}

UIEvent UIEvent::makeKey(EventType type, UIKeyCode keyCode, uint32_t modifiers) {
    UIEvent event;
    event.type = type;
    event.key = UIKeyPayload{keyCode, modifiers};
    return event;
}

UIEvent UIEvent::makeCharacter(EventType type, char16_t unit) {
    UIEvent event;
    event.type = type;
    event.character = UICharacterPayload{unit};
    return event;
}

bool UIEvent::toLocalCoordinates(const IUIEventTarget& view, UIEvent& out) const {
    if (!isPointerClassEvent(type)) {
        return false;
    }
    out = *this;
    // The count comes from outside; never convert beyond the entries the record holds.
    const uint16_t count = std::min(out.pointer.pointerCount, kMaxEventPointers);
    for (uint16_t i = 0; i < count; ++i) {
        UIPointerEntry& entry = out.pointer.pointers[i];
        const math::vec2 at = view.convertFromWindow(entry.position());
        const math::vec2 previous = view.convertFromWindow(entry.previousPosition());
        entry.x = eventPointCoordinate(at.x);
        entry.y = eventPointCoordinate(at.y);
        entry.prevX = eventPointCoordinate(previous.x);
        entry.prevY = eventPointCoordinate(previous.y);
    }
    return true;
}

EventType translatedPointerType(UIPointerPhase phase) {
    switch (phase) {
    case UIPointerPhase::Down:
        return UET_PointerDown;
    case UIPointerPhase::MovedInContact:
    case UIPointerPhase::Unchanged:
        return UET_PointerMove;
    case UIPointerPhase::Up:
        return UET_PointerUp;
    case UIPointerPhase::Cancelled:
        return UET_PointerCancel;
    case UIPointerPhase::MovedWithoutContact:
        return UET_PointerHover;
    case UIPointerPhase::None:
        break;
    }
    return UET_None;
}

UIEventDispatch::UIEventDispatch(UIEvent* event) : source(event), raw(event), translated(event) {
    if (!isPointerClassEvent(event->type)) {
        return;
    }
    translatedCopy = *event;
    translatedCopy.pointer.pointerCount = 1;
    translatedCopy.type = translatedPointerType(event->firstPointer().phase);
    translated = &translatedCopy;
}

} // namespace ui
