#pragma once
// Picks a number between a minimum and a maximum in whole steps: drag the knob along a thin track, click
// the track, or turn the mouse wheel. Horizontal when at least as wide as high, vertical (minimum at the
// bottom) otherwise; the section of the track below the value is filled. Every change by the user is
// reported through one callback.
//
// An empty or inverted range keeps the value at the minimum and the knob at the track's start; a step of 0
// or below leaves values unrounded.
//
// Thread: main thread only.

#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

namespace ui {

// The slider's knob: its own background with an outline in `color`.
class KnobView : public UIView {
public:
    KnobView(math::vec2 position, UISize size) : UIView(position, size) {}
    ~KnobView() override;
    void onDraw(UIDrawContext& context) override;

    UIColor color;
};

class UISlider : public UIView {
public:
    using ValueCallback = utils::FixedFunction<void(UISlider*, float)>;

    // Drag states.
    static constexpr int kNoDrag = 0;
    static constexpr int kTouchDrag = 1;
    static constexpr int kPointerDrag = 2;
    // The knob's grab area reaches this far beyond it.
    static constexpr float kKnobHitMargin = 10;

    UISlider(math::vec2 position, UISize size, float step);
    ~UISlider() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;

    // Moves by whole steps towards the current value, clamped to the range.
    void setValue(float value, bool animated, bool notify);
    void setMinimum(float value);
    void setMaximum(float value);
    void setStep(float value);
    void setTrackColor(const UIColor& color);
    void setFillColor(const UIColor& color);

    float getValue() const { return value_; }
    float getMinimum() const { return minimum_; }
    float getMaximum() const { return maximum_; }
    float getStep() const { return step_; }
    float getScale() const { return scale_; }
    bool isHorizontal() const { return horizontal_; }
    int getDragState() const { return dragState_; }
    const UIRect& getTrackRect() const { return trackRect_; }
    const UIRect& getFillRect() const { return fillRect_; }
    const UIRect& getKnobRect() const { return knobRect_; }
    const UIRect& getKnobHitRect() const { return knobHitRect_; }
    const std::shared_ptr<KnobView>& getKnob() const { return knob_; }

    ValueCallback valueChanged;

private:
    void layoutTrack();
    void updateValueGeometry();
    void placeKnob(bool animated);

    float value_ = 5;
    float scale_ = 0;
    float dragRemainderX_ = 0;
    float dragRemainderY_ = 0;
    float minimum_ = 0;
    float maximum_ = 10;
    float step_;
    float trackThickness_ = 1;
    UIRect trackRect_;
    UIRect fillRect_;
    UIRect knobRect_;
    UIRect knobHitRect_;
    bool horizontal_ = true;
    UIInsets trackInsets_{5, 5, 5, 5};
    UIInsets knobExtents_{-5, -5, -5, -5};
    UIColor trackColor_;
    UIColor fillColor_;
    std::shared_ptr<KnobView> knob_;
    int dragState_ = kNoDrag;
};

} // namespace ui
