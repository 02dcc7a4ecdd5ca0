#pragma once
// The slider of the picture set-up: a straight track with a round thumb, an optional marker that shows where
// the camera really is while it moves, and an optional caption under the track. Vertical when taller than
// wide, horizontal otherwise. The value runs from 1 at the start of the track (top or left) to 0 at its end.
//
// Thread: main thread only.

#include "ui/view.h"
#include "utils/fixed_function.h"

#include <string>

class SimpleSlider : public ui::UIView {
public:
    static constexpr float kThumbRadius = 22;
    static constexpr float kTrackWidth = 40;
    static constexpr float kCaptionHeight = 20;

    SimpleSlider(math::vec2 position, UISize size, const char16_t* caption);
    ~SimpleSlider() override;

    void onDraw(UIDrawContext& context) override;
    bool onEvent(const ui::UIEvent& event) override;
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    float getValue() const { return value_; }
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    bool isVertical() const;
    float getMarker() const { return marker_; }
    // Stores v clamped to [0, 1]; with notify reports it through valueCommitted.
    void setValue(float v, bool notify);
    void setValueIfChanged(float v, bool notify);
    // -1 hides the marker.
    void setMarker(float v);

    // The track in view coordinates {top, left, bottom, right}.
    UIRect trackRect() const;
    // Where a value sits along the track, in view coordinates.
    math::vec2 pointOf(float value) const;

    utils::FixedFunction<void(SimpleSlider*, float)> valueCommitted;
    utils::FixedFunction<void(SimpleSlider*)> valueChanging;

private:
    bool hitTest(math::vec2 local, bool apply);
    void endPress(bool restore);

    float value_ = 0;
    float startValue_ = 0;
    float marker_ = -1;
    bool pressed_ = false;
    bool hovered_ = false;
    std::u16string caption_;
};
