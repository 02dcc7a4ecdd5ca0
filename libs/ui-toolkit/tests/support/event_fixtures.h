#pragma once

#include "sys/clock.h"
#include "ui/event.h"
#include "ui/event_target.h"

#include <vector>

namespace testing_support {

// A stand-in for a view: a rectangle in window points (edges inclusive) that records the pointer cancels
// it receives.
class StandInView final : public ui::IUIEventTarget {
public:
    StandInView(float left, float top, float width, float height)
        : left_(left), top_(top), right_(left + width), bottom_(top + height) {}

    bool containsWindowPoint(const math::vec2& point) const override {
        return point.x >= left_ && point.x <= right_ && point.y >= top_ && point.y <= bottom_;
    }
    math::vec2 convertFromWindow(const math::vec2& point) const override {
        return {point.x - left_, point.y - top_};
    }
    void cancelPointer(const ui::UIEvent* event, uint32_t flags) override {
        cancels.push_back({event != nullptr ? event->type : ui::UET_None, flags});
    }

    struct Cancel {
        ui::EventType type;
        uint32_t flags;
    };
    std::vector<Cancel> cancels;

private:
    float left_, top_, right_, bottom_;
};

// One pointer entry at (x, y) that came from (prevX, prevY), stamped `milliseconds` on the tick clock.
inline ui::UIPointerEntry pointerAt(ui::UIPointerPhase phase, int16_t x, int16_t y, int16_t prevX,
                                    int16_t prevY, uint64_t milliseconds, int16_t clickCount = 1) {
    return ui::UIPointerEntry{
        1, phase, x, y, prevX, prevY, clickCount, 1, sys::millisecondsToTicks(milliseconds), 0};
}

// A raw single-mouse-pointer event with the type the window gives the phase.
inline ui::UIEvent mouseEvent(ui::UIPointerPhase phase, int16_t x, int16_t y, int16_t prevX, int16_t prevY,
                              uint64_t milliseconds, int16_t clickCount = 1) {
    const ui::UIPointerEntry entry = pointerAt(phase, x, y, prevX, prevY, milliseconds, clickCount);
    return ui::UIEvent::makePointer(ui::translatedPointerType(phase), ui::UIPointerDevice::Mouse, &entry, 1);
}

} // namespace testing_support
