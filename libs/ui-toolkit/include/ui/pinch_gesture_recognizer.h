#pragma once

// Turns the movement of two fingers over a view into synthetic zoom events: each move of a two-finger pinch
// gives one wheel event, marked as coming from a pinch (wheel.reserved = kWheelFromPinch), that carries the
// zoom centre and how far the fingers came closer vertically (deltaY) and horizontally (deltaX), positive
// when they close. The zoom centre lies near the finger that moves less. When one of the two fingers lifts,
// the lift handler gets a single-pointer move event for the finger that stays, with the pinch's start
// position as its previous position, so that its owner can deliver it as a fresh press and one-finger panning
// goes on without a jump.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/event.h"
#include "utils/fixed_function.h"

#include <cstdint>

namespace ui {

// The wheel payload's marker of a zoom event made from a pinch; ordinary wheel events carry 0.
inline constexpr int32_t kWheelFromPinch = 1;

class PinchGestureRecognizer {
public:
    using PinchHandler =
        utils::FixedFunction<void(PinchGestureRecognizer&, const UIEvent& incoming, const UIEvent& zoom)>;
    using LiftHandler = utils::FixedFunction<void(const UIEvent& press, PinchGestureRecognizer&)>;
    using BeginPredicate = utils::FixedFunction<bool()>;

    // Whether the event is consumed: a press while more than two pointers are down, and every move of an
    // active pinch.
    bool handleEvent(const UIEvent& event);

    void setPinchHandler(PinchHandler handler) { pinchHandler_ = std::move(handler); }
    void setLiftHandler(LiftHandler handler) { liftHandler_ = std::move(handler); }
    // Asked at every press; an empty predicate lets every pinch begin.
    void setBeginPredicate(BeginPredicate predicate) { beginPredicate_ = std::move(predicate); }
    // A disabled recogniser ignores moves and starts no pinch.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    bool isEnabled() const { return enabled_; }
    bool isActive() const { return active_; }
    int32_t pointerCount() const { return pointerCount_; }

private:
    struct Finger {
        math::vec2 position{0, 0};
        math::vec2 previous{0, 0};
        uint64_t id = 0;
    };

    bool onPointerDown(const UIEvent& event);
    void onPointerUp(const UIEvent& event);
    bool onPointerMove(const UIEvent& event);
    UIEvent makeZoomEvent() const;

    // Declared so that they are released in the order begin predicate, lift handler, pinch handler.
    PinchHandler pinchHandler_;
    LiftHandler liftHandler_;
    BeginPredicate beginPredicate_;
    bool active_ = false;
    bool enabled_ = true;
    int32_t pointerCount_ = 0;
    Finger first_;
    Finger second_;
    math::vec2 startPosition_{0, 0};
    uint64_t startId_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
