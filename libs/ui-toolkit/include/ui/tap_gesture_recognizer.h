#pragma once
// Recognises a tap: a press and release inside the view within 350 ms that moved at most 8 points on
// either axis, with the click count the recogniser asks for. When the release carries another click count
// it waits (on the run loop) for the double-click time and then fails.
//
// Positions are window points of the translated single-pointer event. The state callback hears false on
// every failure and true on recognition.
//
// Thread: main thread only.

#include "ui/event_recognizer.h"
#include "ui/gesture_environment.h"
#include "ui/run_loop_item.h"

#include <cstdint>

namespace ui {

class UITapGestureRecognizer : public UIEventRecognizer, public IUIRunLoopItem {
public:
    static constexpr uint64_t kMaxPressMilliseconds = 350;
    static constexpr int32_t kMaxMovementPoints = 8;

    UITapGestureRecognizer(Action action, int32_t requiredTaps, UIGestureEnvironment environment);
    ~UITapGestureRecognizer() override;

    bool onPointerDown(const UIEvent& event) override;
    bool onPointerMove(const UIEvent& event) override;
    bool onPointerUp(const UIEvent& event) override;
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    const UIEvent& lastEvent() const { return lastEvent_; }
    int32_t tapCount() const { return tapCount_; }

private:
    bool inside(const UIEvent& event) const;
    void fail();

    UIGestureEnvironment environment_;
    UIEvent lastEvent_;
    int32_t requiredTaps_;
    int32_t tapCount_ = 0;
    uint64_t downTime_ = 0;
    float movementX_ = 0;
    float movementY_ = 0;
};

} // namespace ui
