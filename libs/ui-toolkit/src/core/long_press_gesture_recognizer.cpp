#include "ui/long_press_gesture_recognizer.h"

#include "ui/event_target.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "utils/profiler.h"

namespace ui {

UILongPressGestureRecognizer::UILongPressGestureRecognizer(Action action, UIGestureEnvironment environment)
    : UIEventRecognizer(std::move(action), false), environment_(std::move(environment)) {}

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() {
    if (environment_.runLoop != nullptr) {
        environment_.runLoop->removeItem(this);
    }
}

bool UILongPressGestureRecognizer::onPointerDown(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    tracking_ = false;
    movement_ = {0, 0};
    if (event.pointer.pointerCount != 1) {
        return false;
    }
    const UIPointerEntry& pointer = event.firstPointer();
    const math::vec2 position = pointer.position();
    tracking_ = view() != nullptr && view()->containsWindowPoint(position);
    if (tracking_) {
        cancelled_ = false;
        pressTime_ = pointer.timestamp;
        lastPosition_ = position;
        lastEvent_ = event;
        // A registration left over from an earlier press makes this a no-op.
        if (environment_.runLoop != nullptr) {
            environment_.runLoop->addItem(this);
        }
    }
    return tracking_;
}

bool UILongPressGestureRecognizer::onPointerMove(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!tracking_) {
        return false;
    }
    const math::vec2 position = event.firstPointer().position();
    movement_.x += position.x - lastPosition_.x;
    movement_.y += position.y - lastPosition_.y;
    lastPosition_ = position;
    lastEvent_ = event;
    return true;
}

bool UILongPressGestureRecognizer::onPointerUp(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool wasTracking = tracking_;
    tracking_ = false;
    return wasTracking;
}

void UILongPressGestureRecognizer::onPointerCancel(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    cancelled_ = true;
}

int32_t UILongPressGestureRecognizer::onRunLoopUpdate(uint32_t, uint64_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UILongPressGestureRecognizer::onRunLoopUpdate");
    if (!tracking_) {
        return kKeepRunning;
    }
    if (cancelled_) {
        return kUnregister;
    }
    const uint64_t now = environment_.now();
    if (now < pressTime_ || now - pressTime_ < UIPlatformMetrics::longPressTicks()) {
        return kKeepRunning;
    }
    const float radius = UIPlatformMetrics::touchSlop() * 0.5f;
    if (movement_.x * movement_.x + movement_.y * movement_.y < radius * radius) {
        const UIEvent event = lastEvent_;
        notifyRecognized(event);
    }
    return kUnregister;
}

} // namespace ui
