#include "imagesetup/simple_slider.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/font_styles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr UIColor kSliderTrack{0.81f, 0.82f, 0.84f, 1};
constexpr UIColor kSliderTrackPressed{0.59f, 0.61f, 0.64f, 1};
constexpr UIColor kSliderThumb{0.22f, 0.75f, 1, 1};
constexpr UIColor kSliderThumbActive{0, 0.6f, 0.93f, 1};
constexpr UIColor kSliderMarker{0.89f, 0, 0.08f, 1};
constexpr UIColor kSliderCaption{0.35f, 0.37f, 0.4f, 1};
constexpr UIColor kSliderCaptionPressed{0, 0, 0, 1};
constexpr float kSliderDotRadius = 10; // the drawn circles are 20 across
constexpr float kSliderTrackInset = 10;

} // namespace

SimpleSlider::SimpleSlider(math::vec2 position, UISize size, const char16_t* caption)
    : UIView(position, size), caption_(caption != nullptr ? caption : u"") {}

SimpleSlider::~SimpleSlider() = default;

bool SimpleSlider::isVertical() const {
    const UISize size = getSize();
    return size.height > size.width;
}

UIRect SimpleSlider::trackRect() const {
    const UISize size = getSize();
    const float height = size.height - (caption_.empty() ? 0 : kCaptionHeight);
    if (isVertical()) {
        const float left = (size.width - kTrackWidth) / 2;
        return {0, left, height, left + kTrackWidth};
    }
    const float top = (height - kTrackWidth) / 2;
    return {top, 0, top + kTrackWidth, size.width};
}

math::vec2 SimpleSlider::pointOf(float value) const {
    const UIRect track = trackRect();
    const bool vertical = isVertical();
    const float length = (vertical ? track.bottom - track.top : track.right - track.left) - 2 * kThumbRadius;
    const float along = kThumbRadius + (1 - value) * length;
    if (vertical) {
        return {(track.left + track.right) / 2, track.top + along};
    }
    return {track.left + along, (track.top + track.bottom) / 2};
}

void SimpleSlider::setValue(float v, bool notify) {
    const float clamped = std::clamp(v, 0.0f, 1.0f);
    const bool changed = clamped != value_;
    value_ = clamped;
    if (notify && valueCommitted) {
        valueCommitted(this, value_);
    }
    if (changed) {
        setNeedsDisplay(false);
    }
}

void SimpleSlider::setValueIfChanged(float v, bool notify) {
    if (v != value_) {
        setValue(v, notify);
    }
}

void SimpleSlider::setMarker(float v) {
    if (v != marker_) {
        marker_ = v;
        setNeedsDisplay(false);
    }
}

bool SimpleSlider::hitTest(math::vec2 local, bool apply) {
    const UIRect track = trackRect();
    const bool vertical = isVertical();
    const float length = (vertical ? track.bottom - track.top : track.right - track.left) - 2 * kThumbRadius;
    const float offset = (vertical ? local.y - track.top : local.x - track.left) - kThumbRadius;
    if (!pressed_) {
        const bool inTrack = local.x >= track.left && local.x <= track.right && local.y >= track.top &&
                             local.y <= track.bottom;
        const float across =
            vertical ? local.x - (track.left + track.right) / 2 : local.y - (track.top + track.bottom) / 2;
        if (!inTrack || std::fabs(offset - (1 - value_) * length) >= kThumbRadius ||
            std::fabs(across) > kThumbRadius) {
            return false;
        }
    }
    if (apply && length > 0) {
        const float v = std::clamp(1 - offset / length, 0.0f, 1.0f);
        if (v != value_) {
            value_ = v;
            if (valueChanging) {
                valueChanging(this);
            }
            setNeedsDisplay(false);
        }
    }
    return true;
}

bool SimpleSlider::onPointerDown(const ui::UIEvent& event) {
    math::vec2 local{};
    if (!isPointerInside(event, &local, 0)) {
        return false;
    }
    startValue_ = value_;
    pressed_ = hitTest(local, true);
    hovered_ = pressed_;
    if (pressed_) {
        becomeFirstResponder();
    }
    setNeedsDisplay(false);
    return true;
}

void SimpleSlider::onPointerMove(const ui::UIEvent& event) {
    if (!pressed_ || event.pointer.pointerCount == 0) {
        return;
    }
    hitTest(convertFromWindow(event.firstPointer().position()), true);
}

void SimpleSlider::endPress(bool restore) {
    if (pressed_ && value_ != startValue_) {
        if (restore) {
            value_ = startValue_;
        }
        if (valueCommitted) {
            valueCommitted(this, value_);
        }
    }
    pressed_ = false;
    hovered_ = false;
    setNeedsDisplay(false);
}

void SimpleSlider::onPointerUp(const ui::UIEvent&) {
    endPress(false);
}

void SimpleSlider::onPointerCancel(const ui::UIEvent&) {
    endPress(true);
}

bool SimpleSlider::onPointerHover(const ui::UIEvent& event) {
    math::vec2 local{};
    const bool inside = isPointerInside(event, &local, 0);
    const bool hovered = inside && hitTest(local, false);
    if (hovered != hovered_) {
        hovered_ = hovered;
        setNeedsDisplay(false);
    }
    return inside;
}

bool SimpleSlider::onEvent(const ui::UIEvent& event) {
    const bool key = event.type == ui::UET_KeyDown || event.type == ui::UET_KeyDownUnhandled;
    if (key && event.key.keyCode == ui::UIKeyCode::Escape && pressed_) {
        endPress(true);
        return true;
    }
    return false;
}

void SimpleSlider::onDraw(UIDrawContext& context) {
    const UIRect track = trackRect();
    const UISize size = getSize();
    if (!caption_.empty()) {
        const UIRect area{size.height - kCaptionHeight, 0, size.height, size.width};
        context.drawText(caption_.c_str(), static_cast<uint32_t>(caption_.size()), area,
                         ui::kFontRegularSmall, pressed_ ? kSliderCaptionPressed : kSliderCaption, 1, 1, 0);
    }
    const bool vertical = isVertical();
    const math::vec2 middle{(track.left + track.right) / 2, (track.top + track.bottom) / 2};
    const math::vec2 from = vertical ? math::vec2{middle.x, track.top + kSliderTrackInset}
                                     : math::vec2{track.left + kSliderTrackInset, middle.y};
    const math::vec2 to = vertical ? math::vec2{middle.x, track.bottom - kSliderTrackInset}
                                   : math::vec2{track.right - kSliderTrackInset, middle.y};
    context.drawLine(from, to, pressed_ ? kSliderTrackPressed : kSliderTrack, 2);
    auto dot = [&](float value, const UIColor& color) {
        const math::vec2 c = pointOf(value);
        context.fillEllipse(
            {c.y - kSliderDotRadius, c.x - kSliderDotRadius, c.y + kSliderDotRadius, c.x + kSliderDotRadius},
            color);
    };
    if (marker_ >= 0) {
        dot(marker_, kSliderMarker);
    }
    dot(value_, pressed_ || hovered_ ? kSliderThumbActive : kSliderThumb);
}
