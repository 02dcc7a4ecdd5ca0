#include "ui/slider.h"

#include "ui/animation.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/style.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr float kSliderAnimationSeconds = 0.2f;
constexpr int kSliderAnimationOptions = 10;

bool sliderInside(const UIRect& rect, math::vec2 point) {
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

} // namespace

KnobView::~KnobView() = default;

void KnobView::onDraw(UIDrawContext& context) {
    if (color.a > 0) {
        const UISize size = context.getCurrentSize();
        context.strokeRect({0, 0, size.height, size.width}, color, 1);
    }
}

UISlider::UISlider(math::vec2 position, UISize size, float step)
    : UIView(position, size), step_(step), trackColor_(UIStyle::getColor(37)),
      fillColor_(UIStyle::getColor(22)),
      knob_(makeSharedView<KnobView>("slider0-1#KnobView", math::vec2{0, 0}, UISize{0, 0})) {
    knob_->setBackgroundColor(UIStyle::getColor(4));
    knob_->color = UIStyle::getColor(22);
    addChild(knob_);
    layoutTrack();
}

UISlider::~UISlider() = default;

void UISlider::setMinimum(float value) {
    minimum_ = value;
    setNeedsLayout(false);
}

void UISlider::setMaximum(float value) {
    maximum_ = value;
    setNeedsLayout(false);
}

void UISlider::setStep(float value) {
    step_ = value;
}

void UISlider::setTrackColor(const UIColor& color) {
    trackColor_ = color;
    setNeedsDisplay(false);
}

void UISlider::setFillColor(const UIColor& color) {
    fillColor_ = color;
    setNeedsDisplay(false);
}

// ---- geometry

void UISlider::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    layoutTrack();
}

void UISlider::layoutTrack() {
    const UISize size = getSize();
    const float t = trackThickness_;
    horizontal_ = size.width >= size.height;
    if (horizontal_) {
        const float o = knobExtents_.left < 0 ? -knobExtents_.left : 0;
        const float top = (size.height - t) / 2;
        trackRect_ = {top, trackInsets_.left + o / 2, top + t, size.width - trackInsets_.right - o / 2};
    } else {
        const float o = knobExtents_.top < 0 ? -(knobExtents_.top + t) : 0;
        const float left = (size.width - t) / 2;
        trackRect_ = {trackInsets_.top + o / 2, left, size.height - trackInsets_.bottom - o / 2, left + t};
    }
    updateValueGeometry();
    // The knob stays on the track during a touch drag too: a lifted knob would jump back at the next value.
    placeKnob(false);
}

void UISlider::updateValueGeometry() {
    const float t = trackThickness_;
    const float range = maximum_ - minimum_;
    const float travel = (horizontal_ ? trackRect_.width() : trackRect_.height()) - t;
    scale_ = range > 0 && travel > 0 ? range / travel : 0;
    const float fraction = range > 0 ? (value_ - minimum_) / range : 0;
    if (horizontal_) {
        const float p = trackRect_.left + fraction * travel;
        knobRect_ = {trackRect_.top + knobExtents_.top, p + knobExtents_.left,
                     trackRect_.top + t - knobExtents_.bottom, p + t - knobExtents_.right};
        fillRect_ = {trackRect_.top, trackRect_.left, trackRect_.bottom, knobRect_.left};
    } else {
        const float p = trackRect_.bottom - t - fraction * travel;
        knobRect_ = {p + knobExtents_.top, trackRect_.left + knobExtents_.left, p + t - knobExtents_.bottom,
                     trackRect_.left + t - knobExtents_.right};
        fillRect_ = {knobRect_.bottom, trackRect_.left, trackRect_.bottom, trackRect_.right};
    }
    knobHitRect_ = {knobRect_.top - kKnobHitMargin, knobRect_.left - kKnobHitMargin,
                    knobRect_.bottom + kKnobHitMargin, knobRect_.right + kKnobHitMargin};
}

void UISlider::placeKnob(bool animated) {
    const math::vec2 position{knobRect_.left, knobRect_.top};
    const UISize size{knobRect_.width(), knobRect_.height()};
    if (!animated) {
        knob_->setPosition(position);
        knob_->setSize(size);
        return;
    }
    const std::shared_ptr<KnobView> knob = knob_;
    UIAnimation::animate(
        UIAnimation::manager(), kSliderAnimationSeconds,
        [knob, position, size](UIAnimationController*) {
            knob->setPosition(position);
            knob->setSize(size);
        },
        {}, UIEasing::CubicInOut, kSliderAnimationOptions);
}

// ---- value

void UISlider::setValue(float value, bool animated, bool notify) {
    float candidate = value;
    if (step_ > 0) {
        const float steps = value / step_;
        candidate = step_ * (value > value_ ? std::floor(steps) : std::ceil(steps));
    }
    // max over min: an empty or inverted range holds the minimum.
    candidate = std::max(minimum_, std::min(candidate, maximum_));
    if (candidate == value_) {
        return;
    }
    value_ = candidate;
    updateValueGeometry();
    placeKnob(animated);
    if (notify && valueChanged) {
        valueChanged(this, value_);
    }
    setNeedsDisplay(false);
}

// ---- drawing

void UISlider::onDraw(UIDrawContext& context) {
    if (trackColor_.a > 0) {
        context.fillRect(trackRect_, trackColor_);
    }
    if (fillColor_.a > 0) {
        context.fillRect(fillRect_, fillColor_);
    }
}

// ---- input

bool UISlider::onPointerDown(const UIEvent& event) {
    dragState_ = kNoDrag;
    math::vec2 local{};
    if (!isPointerInside(event, &local, 0)) {
        return false;
    }
    becomeFirstResponder();
    dragRemainderX_ = 0;
    dragRemainderY_ = 0;
    if (!sliderInside(knobHitRect_, local)) {
        const float d = horizontal_ ? local.x - trackRect_.left : trackRect_.bottom - local.y;
        setValue(minimum_ + d * scale_, false, true);
    }
    if (sliderInside(knobHitRect_, local)) {
        dragState_ = event.pointer.deviceKind == UIPointerDevice::Touch ? kTouchDrag : kPointerDrag;
    }
    return true;
}

void UISlider::onPointerMove(const UIEvent& event) {
    if (dragState_ == kNoDrag || event.pointer.pointerCount == 0) {
        return;
    }
    const UIPointerEntry& pointer = event.firstPointer();
    dragRemainderX_ += static_cast<float>(pointer.x - pointer.prevX) * scale_;
    dragRemainderY_ += static_cast<float>(pointer.y - pointer.prevY) * scale_;
    if (horizontal_) {
        const float target = value_ + dragRemainderX_;
        setValue(target, false, true);
        dragRemainderX_ = target - value_;
    } else {
        const float target = value_ - dragRemainderY_;
        setValue(target, false, true);
        dragRemainderY_ = target - value_;
    }
}

void UISlider::onPointerUp(const UIEvent&) {
    dragState_ = kNoDrag;
}

void UISlider::onPointerCancel(const UIEvent& event) {
    onPointerUp(event);
}

bool UISlider::onPointerHover(const UIEvent& event) {
    return isPointerInside(event, nullptr, 0);
}

bool UISlider::onEvent(const UIEvent& event) {
    if (event.type != UET_Wheel ||
        !containsWindowPoint({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)})) {
        return false;
    }
    const float w = event.wheel.deltaY != 0 ? event.wheel.deltaY : event.wheel.deltaX;
    const float change = w < 0 ? std::min(-step_, w) : std::max(step_, w);
    setValue(value_ + change, false, true);
    return true;
}

} // namespace ui
