#pragma once
// Recognises a press held inside the view for 500 ms whose net displacement stays below half the touch
// slop (15 points). The decision falls on the run loop, without further input; a pointer cancel during
// the hold abandons the press.
//
// Positions are window points of the translated single-pointer event.
//
// Thread: main thread only.

#include "math/types.h"
#include "ui/event_recognizer.h"
#include "ui/gesture_environment.h"
#include "ui/run_loop_item.h"

#include <cstdint>

namespace ui {

class UILongPressGestureRecognizer : public UIEventRecognizer, public IUIRunLoopItem {
public:
    UILongPressGestureRecognizer(Action action, UIGestureEnvironment environment);
    ~UILongPressGestureRecognizer() override;

    bool onPointerDown(const UIEvent& event) override;
    bool onPointerMove(const UIEvent& event) override;
    bool onPointerUp(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    bool isTracking() const { return tracking_; }

private:
    UIGestureEnvironment environment_;
    UIEvent lastEvent_;
    math::vec2 lastPosition_{0, 0};
    math::vec2 movement_{0, 0};
    uint64_t pressTime_ = 0;
    bool tracking_ = false;
    bool cancelled_ = false;
};

} // namespace ui
