#include "ui/tap_gesture_recognizer.h"

#include "sys/clock.h"
#include "ui/event_target.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "utils/profiler.h"

#include <cstdlib>

namespace ui {

namespace {

// Whole milliseconds from `from` to `to`; a time before `from` counts as no time at all.
uint64_t tapElapsedMilliseconds(uint64_t from, uint64_t to) {
    return to > from ? sys::ticksToMilliseconds(to - from) : 0;
}

} // namespace

UITapGestureRecognizer::UITapGestureRecognizer(Action action, int32_t requiredTaps,
                                               UIGestureEnvironment environment)
    : UIEventRecognizer(std::move(action), false), environment_(std::move(environment)),
      requiredTaps_(requiredTaps) {}

UITapGestureRecognizer::~UITapGestureRecognizer() {
    if (environment_.runLoop != nullptr) {
        environment_.runLoop->removeItem(this);
    }
}

bool UITapGestureRecognizer::inside(const UIEvent& event) const {
    return view() != nullptr && view()->containsWindowPoint(event.firstPointer().position());
}

void UITapGestureRecognizer::fail() {
    setState(kStateFailed);
    notifyFailed();
}

bool UITapGestureRecognizer::onPointerDown(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!inside(event)) {
        return false;
    }
    setState(kStatePossible);
    downTime_ = event.firstPointer().timestamp;
    movementX_ = 0;
    movementY_ = 0;
    return true;
}

bool UITapGestureRecognizer::onPointerMove(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!inside(event)) {
        return false;
    }
    const UIPointerEntry& pointer = event.firstPointer();
    movementX_ += static_cast<float>(pointer.x - pointer.prevX);
    movementY_ += static_cast<float>(pointer.y - pointer.prevY);
    if (std::abs(static_cast<int32_t>(movementX_)) > kMaxMovementPoints ||
        std::abs(static_cast<int32_t>(movementY_)) > kMaxMovementPoints) {
        fail();
    }
    return true;
}

bool UITapGestureRecognizer::onPointerUp(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (tapElapsedMilliseconds(downTime_, event.firstPointer().timestamp) > kMaxPressMilliseconds) {
        fail();
    }
    if (!inside(event)) {
        return false;
    }
    tapCount_ = event.firstPointer().clickCount;
    if (getState() != kStatePossible) {
        return true;
    }
    if (tapCount_ == requiredTaps_) {
        setState(kStateRecognized);
        lastEvent_ = event;
        if (environment_.runLoop != nullptr) {
            environment_.runLoop->removeItem(this);
        }
        notifyRecognized(event);
    } else if (environment_.runLoop != nullptr) {
        environment_.runLoop->addItem(this);
    }
    return true;
}

int32_t UITapGestureRecognizer::onRunLoopUpdate(uint32_t, uint64_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UITapGestureRecognizer::onRunLoopUpdate");
    if (getState() == kStateFailed) {
        return kUnregister;
    }
    if (tapElapsedMilliseconds(downTime_, environment_.now()) <=
        UIPlatformMetrics::capturedDoubleClickTime()) {
        return kKeepRunning;
    }
    fail();
    return kUnregister;
}

} // namespace ui
