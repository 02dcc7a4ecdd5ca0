#include "ui/pinch_gesture_recognizer.h"

#include <cmath>

namespace ui {

namespace {

const UIPointerEntry* pinchFindPointer(const UIEvent& event, uint64_t id) {
    for (uint16_t i = 0; i < event.pointer.pointerCount; ++i) {
        if (event.pointer.pointers[i].id == id) {
            return &event.pointer.pointers[i];
        }
    }
    return nullptr;
}

// Moves the finger to the entry's position; whether it moved.
bool pinchTrack(const UIEvent& event, math::vec2& position, math::vec2& previous, uint64_t id) {
    const UIPointerEntry* entry = pinchFindPointer(event, id);
    if (entry == nullptr) {
        return false;
    }
    previous = position;
    position = entry->position();
    return position.x != previous.x || position.y != previous.y;
}

math::vec2 pinchSub(const math::vec2& a, const math::vec2& b) {
    return {a.x - b.x, a.y - b.y};
}

float pinchDot(const math::vec2& a, const math::vec2& b) {
    return a.x * b.x + a.y * b.y;
}

} // namespace

bool PinchGestureRecognizer::handleEvent(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (event.type) {
    case UET_PointerDown:
        return onPointerDown(event);
    case UET_PointerUp:
        onPointerUp(event);
        return false;
    case UET_PointerMove:
        return enabled_ && onPointerMove(event);
    case UET_PointerCancel:
        active_ = false;
        pointerCount_ = 0;
        return false;
    default:
        return false;
    }
}

bool PinchGestureRecognizer::onPointerDown(const UIEvent& event) {
    const uint16_t count = event.pointer.pointerCount;
    pointerCount_ = count;
    if (!enabled_ || (beginPredicate_ && !beginPredicate_())) {
        return pointerCount_ > 2;
    }
    if (count == 1) {
        active_ = false;
        first_.position = first_.previous = event.pointer.pointers[0].position();
        first_.id = event.pointer.pointers[0].id;
    }
    if (count > 1) {
        for (uint16_t i = 0; i < count; ++i) {
            const UIPointerEntry& entry = event.pointer.pointers[i];
            if (entry.id != first_.id) {
                second_.position = second_.previous = entry.position();
                second_.id = entry.id;
                active_ = true;
                startPosition_ = first_.position;
                startId_ = first_.id;
                break;
            }
        }
    }
    return pointerCount_ > 2;
}

void PinchGestureRecognizer::onPointerUp(const UIEvent& event) {
    const uint16_t count = event.pointer.pointerCount;
    pointerCount_ = int32_t(count) - 1;
    if (!enabled_) {
        return;
    }
    if (count == 2 && liftHandler_) {
        for (uint16_t i = 0; i < count; ++i) {
            const UIPointerEntry& lifted = event.pointer.pointers[i];
            if (lifted.phase != UIPointerPhase::Up) {
                continue;
            }
            if (lifted.id == first_.id) {
                first_ = second_;
            } else if (lifted.id != second_.id) {
                break; // neither of the tracked fingers: nothing stays to hand on
            }
            UIEvent press = event;
            press.type = UET_PointerMove;
            press.pointer.pointerCount = 1;
            UIPointerEntry& stays = press.pointer.pointers[0];
            stays.id = first_.id;
            stays.phase = UIPointerPhase::MovedInContact;
            stays.x = static_cast<int16_t>(first_.position.x);
            stays.y = static_cast<int16_t>(first_.position.y);
            stays.prevX = static_cast<int16_t>(startPosition_.x);
            stays.prevY = static_cast<int16_t>(startPosition_.y);
            liftHandler_(press, *this);
            break;
        }
    }
    active_ = false;
}

bool PinchGestureRecognizer::onPointerMove(const UIEvent& event) {
    bool moved = false;
    if (pointerCount_ > 0) {
        moved = pinchTrack(event, first_.position, first_.previous, first_.id);
    }
    if (!active_ || pointerCount_ <= 1) {
        return false;
    }
    moved = pinchTrack(event, second_.position, second_.previous, second_.id) || moved;
    if (!moved) {
        return true;
    }
    const UIEvent zoom = makeZoomEvent();
    if (pinchHandler_) {
        pinchHandler_(*this, event, zoom);
    }
    return true;
}

UIEvent PinchGestureRecognizer::makeZoomEvent() const {
    const math::vec2 p1 = first_.position;
    const math::vec2 p2 = second_.position;
    const math::vec2 span = pinchSub(p2, p1);
    const float spanLength = std::sqrt(pinchDot(span, span));
    // Two fingers on one spot have no line between them: neither moves along it.
    const math::vec2 axis =
        spanLength > 0.0f ? math::vec2{span.x / spanLength, span.y / spanLength} : math::vec2{0.0f, 0.0f};
    const math::vec2 step1 = pinchSub(p1, first_.previous);
    const math::vec2 step2 = pinchSub(p2, second_.previous);
    const float along1 = pinchDot(step1, axis);
    const float along2 = pinchDot(step2, axis);
    const math::vec2 m1 = {along1 * axis.x, along1 * axis.y};
    const math::vec2 m2 = {along2 * axis.x, along2 * axis.y};
    const float m2Squared = pinchDot(m2, m2);
    float w = m2Squared > 0.0f ? pinchDot(step1, step1) / m2Squared : 1.0f;
    if (w > 1.0f) {
        w = 1.0f;
    }
    UIEvent zoom;
    zoom.type = UET_Wheel;
    zoom.handled = 0;
    zoom.wheel = UIWheelPayload{};
    zoom.wheel.reserved = kWheelFromPinch;
    zoom.wheel.x = static_cast<int32_t>(p1.x + w * span.x);
    zoom.wheel.y = static_cast<int32_t>(p1.y + w * span.y);
    zoom.wheel.deltaY = p1.y < p2.y ? m1.y - m2.y : m2.y - m1.y;
    zoom.wheel.deltaX = p1.x < p2.x ? m1.x - m2.x : m2.x - m1.x;
    zoom.wheel.modifiers = 0;
    return zoom;
}

} // namespace ui
