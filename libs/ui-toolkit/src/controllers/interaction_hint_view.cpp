#include "ui/interaction_hint_view.h"
#include "ui/font_styles.h"
#include "ui/graphics_resources.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr std::uint32_t kHintOutlineColorStyle = 23;
constexpr float kHintWaitGrowth = 10;
constexpr float kHintWaitSeconds = 1.0f;
constexpr std::uint32_t kHintEndlessCycleMs = 800; // 0.4 s there and 0.4 s back
constexpr float kHintEndlessGrowth = 2;
constexpr float kHintEndlessRestWidth = 1;
constexpr float kHintPulseSeconds = 1.3f;
constexpr float kHintTextPulseSeconds = 3.2f;
constexpr float kHintDismissSeconds = 0.4f;
constexpr float kHintPulseOutline = 2;

float hintClamp(float v, float lo, float hi) {
    return v < lo ? lo : std::min(v, hi);
}

UIRect hintUnion(const UIRect& a, const UIRect& b) {
    return UIRect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                  std::max(a.right, b.right)};
}

UIRect hintOffset(const UIRect& r, float dx, float dy) {
    return UIRect{r.top - dy, r.left - dx, r.bottom - dy, r.right - dx};
}

// The colour behind the target: its own background or the first ancestor's that is not transparent.
UIColor hintBackgroundBehind(const UIView& target) {
    for (const UIView* view = &target; view != nullptr; view = view->getParent()) {
        const UIColor color = view->getBackgroundColor(false);
        if (color.a > 0) {
            return color;
        }
    }
    return UIColor{0, 0, 0, 0};
}

} // namespace

UIInteractionHintView::UIInteractionHintView(bool dark)
    : UIView({0, 0}, {0, 0}), bubbleColor_{0, 0, 0, dark ? 0.85f : 0.4f} {}

UIInteractionHintView::~UIInteractionHintView() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UIInteractionHintView::setTarget(const std::shared_ptr<UIView>& target, int kind, const char16_t* text) {
    KV_CHECK_MSG(getParent() != nullptr, "rootView");
    target_ = target;
    kind_ = kind;
    pulseWidth_.setImmediate(0);
    snapshot_.reset();
    if ((kind == 0 || kind == 1) && target) {
        targetBackground_ = hintBackgroundBehind(*target);
        if (UIViewManager* manager = getUIViewManager()) {
            if (std::shared_ptr<UIBitmap> bitmap = manager->createScreenshot(target.get(), 0)) {
                snapshot_.assignBitmap(std::move(bitmap));
            }
        }
    }
    text_ = text != nullptr ? text : u"";
    if (textLabel_) {
        textLabel_->removeFromParent(true);
        textLabel_.reset();
    }
    waitsForUser_ = (kind & 1) != 0;
    setNeedsLayout(false);
}

void UIInteractionHintView::onLayout(const UILayoutRecord&) {
    const std::shared_ptr<UIView> target = target_.lock();
    UIView* parent = getParent();
    if (dismissing_ || parent == nullptr || !target) {
        return;
    }
    endlessPulse_ = false;
    UIAnimation::manager().stopAnimationsForOwner(this);
    const UIRect window = target->getWindowFrame();
    const math::vec2 topLeft = parent->convertFromWindow({window.left, window.top});
    const UIRect targetInParent{topLeft.y, topLeft.x, topLeft.y + window.height(),
                                topLeft.x + window.width()};
    UIRect frame = targetInParent;
    if (!text_.empty()) {
        layoutBubble(targetInParent.left, targetInParent.top, targetInParent.right, targetInParent.bottom,
                     parent->getSize());
        frame = hintUnion(bubble_, targetInParent);
    }
    setPosition({frame.left, frame.top});
    setSize({frame.width(), frame.height()});
    bubble_ = hintOffset(bubble_, frame.left, frame.top);
    targetRect_ = hintOffset(targetInParent, frame.left, frame.top);
    if (textLabel_) {
        textLabel_->setPosition({bubble_.left + kTextPadding, bubble_.top + kTextPadding});
    }
    spot_.setImmediate(targetRect_);
    start();
}

// Beside the target when there is a snapshot and room, inside its bottom when the target is tall, else
// below or above it, whichever side has more room; always kMargin inside the parent.
void UIInteractionHintView::layoutBubble(float x0, float y0, float x1, float y1, UISize area) {
    const float m = kMargin;
    const float p = kTextPadding;
    const float g = kGap;
    const float W = area.width;
    const float H = area.height;
    float bw = kNarrowBubbleWidth;
    float bx = -1;
    float by = -1;
    const bool hasSnapshot = snapshot_.isValid();
    if (hasSnapshot) {
        if (2 * m + kNarrowBubbleWidth <= W) {
            if (W - x1 >= x0 && m + kNarrowBubbleWidth + g < W - x1) {
                bx = x1 + g;
            } else if (x0 > W - x1 && m + kNarrowBubbleWidth + g < x0) {
                bx = x0 - g - kNarrowBubbleWidth;
            }
        } else {
            bw = W - 2 * m;
        }
    } else {
        bw = x1 - x0 > 2 * m + 400 ? kWideBubbleWidth : kNarrowBubbleWidth;
    }
    if (!textLabel_) {
        textLabel_ =
            makeSharedView<UILabel>("intera0-1#UILabel", math::vec2{0, 0}, UISize{0, 0}, text_.c_str());
        textLabel_->setFont(ui::kFontBody, 0);
        textLabel_->setMultiline(true);
        textLabel_->setTextAlignment(1);
        textLabel_->setTextColor(UIColor{1, 1, 1, 1});
        textLabel_->setUserInteractionMode(UIM_UserInteractionDisabled);
        addChild(textLabel_);
    }
    const UIRect measured = textLabel_->measureContent(true, bw - 2 * p);
    const float textHeight = measured.bottom - measured.top;
    textLabel_->setSize({bw - 2 * p, textHeight});
    const float bh = textHeight + 2 * p;
    if (!hasSnapshot && y1 - y0 > 2 * m + bh) {
        by = hintClamp(y1 - m - bh, m, H - m - bh);
        bx = hintClamp(x0 + (x1 - x0 - bw) / 2, m, W - m - bw);
    }
    if (bx != -1 && by == -1) {
        by = hintClamp(y0 + (y1 - y0 - bh) / 2, m, H - m - bh);
    } else if (bx == -1) {
        by = H - y1 >= y0 ? y1 + g : y0 - g - bh;
        bx = hintClamp(x0 + (x1 - x0 - bw) / 2, m, W - m - bw);
    }
    bubble_ = UIRect{by, bx, by + bh, bx + bw};
}

// Each side moves out by the growth; with a snapshot the result is the largest rectangle of the snapshot's
// shape centred in it.
UIRect UIInteractionHintView::grown(float growth) const {
    UIRect r{targetRect_.top - growth, targetRect_.left - growth, targetRect_.bottom + growth,
             targetRect_.right + growth};
    if (!snapshot_.isValid()) {
        return r;
    }
    const UIRect pixels = snapshot_.getPixelRect();
    const float sw = pixels.width();
    const float sh = pixels.height();
    if (sw <= 0 || sh <= 0) {
        return r;
    }
    float w = r.width();
    float h = r.height();
    if (w * sh > h * sw) {
        w = std::floor(h * sw / sh);
        h = std::floor(h);
    } else {
        h = std::floor(w * sh / sw);
        w = std::floor(w);
    }
    const float left = r.left + (r.width() - w) / 2;
    const float top = r.top + (r.height() - h) / 2;
    return UIRect{top, left, top + h, left + w};
}

void UIInteractionHintView::start() {
    pulseWidth_.setImmediate(0);
    setAlpha(0);
    if (!waitsForUser_) {
        pulse(false);
        return;
    }
    spot_.setImmediate(grown(kHintWaitGrowth));
    const std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), kHintWaitSeconds,
        [this](UIAnimationController*) {
            setAlpha(1);
            spot_.setValue(targetRect_);
            pulseWidth_.setValue(1);
        },
        [weak](UIAnimationResult, UIAnimationTrack*) {
            if (const std::shared_ptr<UIView> self = weak.lock()) {
                static_cast<UIInteractionHintView&>(*self).pulse(true);
            }
        },
        UIEasing::CubicIn, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
}

void UIInteractionHintView::pulse(bool endless) {
    if (endless) {
        startEndlessPulse();
        becomeFirstResponder();
        return;
    }
    const float seconds = text_.empty() ? kHintPulseSeconds : kHintTextPulseSeconds;
    const UIRect spot = grown(text_.empty() ? 2 : 8);
    const std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), seconds,
        [this, spot](UIAnimationController*) {
            setAlpha(1);
            spot_.setValue(spot);
            pulseWidth_.setValue(kHintPulseOutline);
        },
        [weak](UIAnimationResult, UIAnimationTrack*) {
            // A single pulse ends the hint, however it ended.
            if (const std::shared_ptr<UIView> self = weak.lock()) {
                self->removeFromParent(true);
            }
        },
        UIEasing::CubicInOut, UIAnimationOptions::Autoreverse, this);
    becomeFirstResponder();
}

// From the rest (the target rectangle, outline 1) to the target grown by 2 with outline 2 over 0.4 s and
// back, eased in and out, again and again: the same motion as a repeating, reversing track, drawn at the
// hint's own pace.
void UIInteractionHintView::startEndlessPulse() {
    setAlpha(1);
    endlessPulse_ = true;
    pulseCycleMs_ = 0;
    sinceStepMs_ = 0;
    applyEndlessPulse();
}

void UIInteractionHintView::applyEndlessPulse() {
    const std::uint32_t half = kHintEndlessCycleMs / 2;
    const std::uint32_t into = pulseCycleMs_ < half ? pulseCycleMs_ : kHintEndlessCycleMs - pulseCycleMs_;
    const float eased =
        UIEasing::CubicInOut(static_cast<float>(into) / static_cast<float>(half), UIEasing::ES_Running);
    const UIRect rest = targetRect_;
    const UIRect out = grown(kHintEndlessGrowth);
    spot_.setImmediate(UIRect{
        rest.top + (out.top - rest.top) * eased, rest.left + (out.left - rest.left) * eased,
        rest.bottom + (out.bottom - rest.bottom) * eased, rest.right + (out.right - rest.right) * eased});
    pulseWidth_.setImmediate(kHintEndlessRestWidth + (kHintPulseOutline - kHintEndlessRestWidth) * eased);
    if (drawnPixelSize_ <= 0 || lookAt(drawnPixelSize_) != drawnLook_) {
        setNeedsDisplay(false);
    }
}

UIInteractionHintView::PulseLook UIInteractionHintView::lookAt(float pixelSize) const {
    const UIRect spot = spot_;
    PulseLook look;
    if (kind_ == 4 || kind_ == 5) {
        return look; // only the bubble, which the pulse does not move
    }
    look.spot = UIDrawContext::snapRectToPixelGrid(spot, pixelSize);
    if (snapshot_.isValid()) {
        look.exact =
            UIDrawContext::mapsImagePixelExactly(snapshotPixelWidth_, snapshotPixelHeight_, spot, pixelSize);
    } else {
        look.outline = pulseWidth_;
    }
    return look;
}

bool UIInteractionHintView::windowMinimised() const {
    const UIViewManager* manager = getUIViewManager();
    const UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr;
    return window != nullptr && window->getWindowMode().minimised;
}

void UIInteractionHintView::advancePulse(std::uint32_t elapsedMs) {
    if (!endlessPulse_) {
        return;
    }
    pulseCycleMs_ = (pulseCycleMs_ + elapsedMs) % kHintEndlessCycleMs;
    sinceStepMs_ += elapsedMs;
    // A minimised window shows nothing: the pulse asks for no frame until it is shown again.
    if (sinceStepMs_ >= kPulseStepMs && !windowMinimised()) {
        sinceStepMs_ %= kPulseStepMs;
        applyEndlessPulse();
    }
}

void UIInteractionHintView::dismiss() {
    if (!waitsForUser_ || getParent() == nullptr || dismissing_) {
        return;
    }
    dismissing_ = true;
    endlessPulse_ = false;
    UIAnimation::manager().stopAnimationsForOwner(this);
    const std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), kHintDismissSeconds, [this](UIAnimationController*) { setAlpha(0); },
        [weak](UIAnimationResult, UIAnimationTrack*) {
            if (const std::shared_ptr<UIView> self = weak.lock()) {
                self->removeFromParent(true);
            }
        },
        UIEasing::CubicOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
}

// The touch goes on to the views beneath.
bool UIInteractionHintView::onPointerDown(const UIEvent&) {
    dismiss();
    return false;
}

// The key goes on to the control the hint points at, which takes the focus, as a touch goes on to the
// views beneath.
bool UIInteractionHintView::onKeyDown(const UIEvent& event) {
    const bool waiting = waitsForUser_ && !dismissing_;
    dismiss();
    if (waiting) {
        const std::shared_ptr<UIView> target = target_.lock();
        if (target && (target->becomeFirstResponder() || target->isFirstResponder())) {
            UIEvent key = event;
            UIEventDispatch dispatch(&key);
            return target->dispatchEvent(dispatch, false) != DR_NotHandled;
        }
    }
    return false;
}

void UIInteractionHintView::releaseGraphicsResources() {
    snapshot_.reset();
    drawnPixelSize_ = 0;
}

void UIInteractionHintView::noteDrawnLook(UIDrawContext& context) {
    snapshotPixelWidth_ = 0;
    snapshotPixelHeight_ = 0;
    UIGraphicsContext* graphics = context.graphicsContext();
    if (snapshot_.isValid() && graphics != nullptr && snapshot_.bitmap()->handle() != nullptr) {
        graphics->getBitmapPixelSize(snapshot_.bitmap()->handle(), &snapshotPixelWidth_,
                                     &snapshotPixelHeight_);
    }
    drawnPixelSize_ = context.isPixelSnappingDisabled() ? 0.0f : context.getPixelSize();
    drawnLook_ = lookAt(drawnPixelSize_);
}

void UIInteractionHintView::onDraw(UIDrawContext& context) {
    const UIRect spot = spot_;
    noteDrawnLook(context);
    if (snapshot_.isValid()) {
        if (targetBackground_.a > 0) {
            context.fillRect(spot, targetBackground_);
        }
        context.drawImage(snapshot_.bitmap(), spot, 1.0f, 0);
        context.strokeRect(spot, UIStyle::getColor(kHintOutlineColorStyle), 1);
    } else if (kind_ != 4 && kind_ != 5) {
        context.strokeRect(spot, UIStyle::getColor(kHintOutlineColorStyle), pulseWidth_);
    }
    if (!text_.empty()) {
        context.fillRect(bubble_, bubbleColor_);
        context.strokeRect(bubble_, UIColor{1, 1, 1, 1}, 1);
    }
    // The spot and the outline are animated properties of this view, not of its frame: while a track moves
    // them the view draws again each frame. The endless pulse asks for its own frames, one a step.
    if (!endlessPulse_ && UIAnimation::manager().needsUpdate()) {
        setNeedsDisplay(false);
    }
}

} // namespace ui
