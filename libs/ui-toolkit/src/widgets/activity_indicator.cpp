#include "ui/activity_indicator.h"

#include "ui/draw_context.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

#include <cmath>
#include <numbers>

namespace ui {

namespace {

// The eight colours of the square styles, and the pairs (A, B) they cycle through.
constexpr uint32_t kActivityColors[8] = {0xB90276, 0x512772, 0x005691, 0x008ECF,
                                         0x00A8B0, 0x78BE20, 0x006249, 0xEA0016};
constexpr int kActivityPairs[8][2] = {{1, 0}, {7, 1}, {6, 7}, {5, 6}, {4, 5}, {3, 4}, {2, 3}, {0, 2}};

UIColor activityColor(int index, float alpha) {
    UIColor color = colorFromRgb(kActivityColors[index]);
    color.a = alpha;
    return color;
}

float activityEase(float x) {
    return x * (2 - x);
}

UIRect activitySquare(float x, float y, float s) {
    return {y - s, x - s, y + s, x + s};
}

} // namespace

UIActivityIndicatorView::UIActivityIndicatorView(math::vec2 position, UISize size, int32_t style,
                                                 UIRunLoop* runLoop)
    : UIView(position, size),
      runLoop_(runLoop != nullptr || getUIViewManager() == nullptr ? runLoop
                                                                   : getUIViewManager()->getRunLoop()),
      color_(UIStyle::getColor(26)), style_(style) {
    setCacheRenderMode(CRM_None);
}

UIActivityIndicatorView::~UIActivityIndicatorView() {
    if (runLoop_ != nullptr) {
        runLoop_->removeItem(this);
    }
}

void UIActivityIndicatorView::setStyle(int32_t style) {
    if (style == style_) {
        return;
    }
    KV_CHECK_MSG(!animating_, "!bIsAnimating_");
    style_ = style;
}

void UIActivityIndicatorView::onHierarchyChanged(HierarchyChange change, UIView*) {
    if (change == HC_Attached && !animating_) {
        setHidden(true);
    }
}

void UIActivityIndicatorView::startAnimating() {
    if (animating_) {
        return;
    }
    const UISize size = getSize();
    if (style_ == kSweepingDots) {
        dotSize_ = {size.height, size.height};
    } else if (style_ == kEllipseDots) {
        dotSize_ = {2, 2};
    } else {
        dotSize_ = {0, 0};
    }
    animating_ = true;
    if (style_ == kLargeSquares || style_ == kSmallSquares) {
        phase_ = 0;
        colorIndex_ = 0;
    }
    if (fade_ != 0) {
        fade_ = -fade_;
    } else {
        if (runLoop_ != nullptr) {
            runLoop_->addItem(this);
        }
        setHidden(false);
        if (style_ == kSweepingDots || style_ == kEllipseDots) {
            resetDots();
        }
        fade_ = -kFadeSeconds;
    }
    if (style_ == kLargeSquares || style_ == kSmallSquares) {
        setNeedsDisplay(false);
    }
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) {
        return;
    }
    fade_ = fade_ != 0 ? -fade_ : kFadeSeconds;
    animating_ = false;
}

void UIActivityIndicatorView::resetDots() {
    const float width = getSize().width;
    float step = 0.2f;
    if (style_ == kSweepingDots) {
        step = width > 0 ? dotSize_.width / width * 2 / cruiseSpeed_ : 0;
    } else if (style_ == kEllipseDots) {
        step = width > 0 ? 5 / width : 0;
    }
    for (int i = 0; i < kDotCount; ++i) {
        dots_[i] = {};
        dotDelays_[i] = static_cast<float>(i) * step;
        dotTimes_[i] = 0;
    }
}

void UIActivityIndicatorView::advanceDots(float seconds) {
    for (int i = 0; i < kDotCount; ++i) {
        dotTimes_[i] += seconds;
        const float u = dotTimes_[i] - dotDelays_[i];
        if (!(u > 0)) {
            continue;
        }
        float& position = dots_[i].position;
        if (u < segmentTime_) {
            position = u * entrySpeed_ - acceleration_ * 0.5f * u * u;
        } else if (u < 2 * segmentTime_) {
            position = (u - segmentTime_) * cruiseSpeed_ + 0.4f;
        } else {
            const float v = u - 2 * segmentTime_;
            position = acceleration_ * 0.5f * v * v + v * cruiseSpeed_ + 0.6f;
        }
    }
    if (dots_[kDotCount - 1].position > 1) {
        resetDots();
    }
    setNeedsDisplay(false);
}

int32_t UIActivityIndicatorView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    const float seconds = static_cast<float>(elapsedMs) * 0.001f;
    if (fade_ < 0) {
        fade_ = std::min(0.0f, fade_ + seconds);
    } else if (fade_ > 0) {
        fade_ -= seconds;
        // Reaching 0 ends the fade-out too: a fade that stopped at 0 would leave the view up for good.
        if (fade_ <= 0) {
            fade_ = 0;
            setHidden(true);
            return kUnregister;
        }
    }
    if (style_ == kSweepingDots || style_ == kEllipseDots) {
        advanceDots(seconds);
    } else {
        phaseElapsed_ += static_cast<int>(elapsedMs);
        if (phaseElapsed_ >= phaseDuration_) {
            const int left = phase_;
            phase_ = (phase_ + 1) % 4;
            phaseElapsed_ -= phaseDuration_;
            if (left == 1 || left == 3) {
                colorIndex_ = (colorIndex_ + 1) % kColorPairCount;
            }
        }
        setNeedsDisplay(false);
    }
    return kKeepRunning;
}

void UIActivityIndicatorView::onDraw(UIDrawContext& context) {
    const UISize size = context.getCurrentSize();
    if (style_ == kLargeSquares || style_ == kSmallSquares) {
        drawSquares(context, size);
    } else {
        drawDots(context, size);
    }
}

void UIActivityIndicatorView::drawSquares(UIDrawContext& context, UISize size) const {
    const float s = style_ == kLargeSquares ? 8 : 4;
    const float d = 2 * s;
    const float cx = size.width * 0.5f;
    const float cy = size.height * 0.5f;
    const float p = static_cast<float>(phaseElapsed_) / static_cast<float>(phaseDuration_);
    float alpha = 1;
    if (fade_ != 0) {
        alpha = fade_ / kFadeSeconds + (fade_ < 0 ? 1 : 0);
    }
    const UIColor a = activityColor(kActivityPairs[colorIndex_][0], alpha);
    const UIColor b = activityColor(kActivityPairs[colorIndex_][1], alpha);
    const bool merging = phase_ == 1 || phase_ == 3;
    const float e = activityEase(merging ? 1 - p : p) * d;
    UIRect squareA;
    UIRect squareB;
    if (phase_ <= 1) {
        squareB = activitySquare(cx, cy - e, s);
        squareA = activitySquare(cx, cy + e, s);
    } else {
        squareB = activitySquare(cx + e, cy, s);
        squareA = activitySquare(cx - e, cy, s);
    }
    context.fillRect(squareB, b);
    context.fillRect(squareA, a);
    if (merging) {
        // The overlap shows the colour that comes next.
        const UIColor next = activityColor(kActivityPairs[(colorIndex_ + 1) % kColorPairCount][0], alpha);
        context.pushClipRect(squareA);
        context.fillRect(squareB, next);
        context.popClip();
    }
}

void UIActivityIndicatorView::drawDots(UIDrawContext& context, UISize size) const {
    for (const Dot& dot : dots_) {
        if (style_ == kSweepingDots) {
            if (!(dot.position > 0 && dot.position <= 1)) {
                continue;
            }
            const float hw = dotSize_.width * 0.5f;
            const float hh = dotSize_.height * 0.5f;
            const float top = dot.top + hh;
            const float left = dot.position * size.width + hw;
            context.fillEllipse({top, left, top + hh, left + hw}, color_);
        } else {
            if (!(dot.position > 0 && dot.position < 1)) {
                continue;
            }
            const float angle = dot.position * 4 * std::numbers::pi_v<float>;
            const float left = std::cos(angle) * size.width / 2 + size.width / 2;
            const float top = std::sin(angle) * size.height / 2 + size.height / 2;
            context.fillEllipse({top, left, top + dotSize_.height, left + dotSize_.width}, color_);
        }
    }
}

} // namespace ui
