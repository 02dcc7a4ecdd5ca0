#include "ui/progress_bar.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/style.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr float kProgressTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kProgressTwelveOClock = -std::numbers::pi_v<float> / 2;

} // namespace

UIProgressBar::UIProgressBar(math::vec2 position, UISize size, int32_t kind)
    : UIView(position, size), color_(UIStyle::getColor(26)), kind_(kind) {
    setBackgroundColor(UIStyle::getColor(18));
}

UIProgressBar::~UIProgressBar() = default;

void UIProgressBar::setProgress(float value) {
    progress_ = value;
    setNeedsDisplay(false);
}

void UIProgressBar::setColor(const UIColor& color) {
    color_ = color;
    setNeedsDisplay(false);
}

void UIProgressBar::setTrackColor(const UIColor& color) {
    showTrack_ = true;
    trackColor_ = color;
    setNeedsDisplay(false);
}

UIRect UIProgressBar::circleSquare(UISize size) const {
    const float d = std::min(size.width - 4, size.height - 4);
    const float left = (size.width - 4 - d) * 0.5f + 2;
    const float top = (size.height - 4 - d) * 0.5f + 2;
    return {top, left, top + d, left + d};
}

void UIProgressBar::onDraw(UIDrawContext& context) {
    const UISize size = context.getCurrentSize();
    if (kind_ == kBar) {
        const float p = std::clamp(progress_, 0.0f, 1.0f);
        const float width = std::floor(size.width * p);
        if (width > 0) {
            context.fillRect({0, 0, size.height, width}, color_);
        }
        return;
    }
    const UIRect square = circleSquare(size);
    if (kind_ == kPie) {
        if (showTrack_) {
            context.fillEllipse(square, trackColor_);
        }
        context.fillArc(square, 0, kProgressTwoPi * progress_, color_, 1, kProgressTwelveOClock);
        if (showOutline_) {
            context.strokeEllipse(square, color_, 2);
        }
        return;
    }
    const UIColor background = getBackgroundColor(false);
    if (background.a > 0) {
        context.strokeEllipse(square, background, 1);
    }
    context.strokeArc(square, kProgressTwelveOClock, kProgressTwoPi * progress_ + kProgressTwelveOClock,
                      color_, 2);
}

} // namespace ui
