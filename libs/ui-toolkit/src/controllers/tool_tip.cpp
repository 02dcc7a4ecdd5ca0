#include "ui/tool_tip.h"

#include "ui/animation.h"
#include "ui/label.h"
#include "ui/view_manager.h"

namespace ui {

namespace {

constexpr float kToolTipInitialHeight = 44;
constexpr float kToolTipShadowBlur = 6;
constexpr float kToolTipShadowSpread = -3;
constexpr float kToolTipShadowAlpha = 0.25f;

// The shift that keeps [start, start + length] `margin` inside [0, limit]: pushed in at the start, pulled
// back at the end.
float toolTipShiftInside(float start, float length, float limit, float margin) {
    float shift = start - margin < 0 ? margin - start : 0;
    const float overshoot = start + length + margin - limit;
    if (overshoot > 0) {
        shift -= overshoot;
    }
    return shift;
}

} // namespace

UIToolTip::UIToolTip() : UIView({0, 0}, {kMaxTextWidth, kToolTipInitialHeight}) {
    label_ = makeSharedView<UILabel>("toolti0-1#UILabel", math::vec2{0, 0}, getSize(), u"");
    label_->setMultiline(true);
    addChild(label_);
    // While visible it takes the pointer events that reach it.
    setUserInteractionMode(UIM_UserInteractionBlocking);
    setAlpha(0);
    setHidden(true);
    setBackgroundColor(UIColor{1, 1, 1, 1});
    setBorder(label_->getTextColor(), 15, 1);
    setShadow({0, 0}, kToolTipShadowBlur, kToolTipShadowSpread, UIColor{0, 0, 0, kToolTipShadowAlpha});
}

UIToolTip::~UIToolTip() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UIToolTip::onHierarchyChanged(HierarchyChange change, UIView*) {
    if (change == HC_Attached) {
        bringToFront();
        setHidden(true);
    }
}

bool UIToolTip::showAt(math::vec2 windowPoint) {
    UIView* parent = getParent();
    if (parent == nullptr) {
        return false;
    }
    UIView* view = parent->findToolTipView(windowPoint, this);
    if (view == nullptr) {
        return false;
    }
    UIHelpAnnotation annotation;
    if (view->getHelpAnnotations(&annotation, 1) == 0) {
        return false;
    }
    const char16_t* text = annotation.title != nullptr ? annotation.title : annotation.body;
    if (text == nullptr || (annotation.flags & UIHelpAnnotation::kNoToolTip) != 0) {
        return false;
    }
    label_->setText(text);
    const UIRect measured = label_->measureContent(true, maxTextWidth_);
    const float w = measured.width();
    const float h = measured.height();
    label_->setPosition({kHorizontalPadding, kVerticalPadding});
    label_->setSize({w, h});
    setSize({w + 2 * kHorizontalPadding, h + 2 * kVerticalPadding});

    UIViewManager* manager = getUIViewManager();
    const float scale =
        manager != nullptr && manager->getWindowScale() > 0 ? manager->getWindowScale() : 1.0f;
    const math::vec2 p{windowPoint.x + kPointerOffset / scale, windowPoint.y + kPointerOffset / scale};
    const UISize area = parent->getSize();
    const float dx = toolTipShiftInside(p.x, w + 2 * kHorizontalPadding, area.width, kEdgeMargin);
    const float dy = toolTipShiftInside(p.y, h + 2 * kVerticalPadding, area.height, kEdgeMargin);
    const math::vec2 local = parent->convertFromWindow(p);
    setPosition({local.x + dx, local.y + dy});

    bringToFront();
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { setAlpha(1); }, {},
        UIEasing::QuadIn, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
    setHidden(false);
    return true;
}

void UIToolTip::hide() {
    if (isHidden()) {
        return;
    }
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { setAlpha(0); },
        [this](UIAnimationResult result, UIAnimationTrack*) {
            // A newer fade-out took the alpha over and hides it itself; a fade-in that took over ends this
            // one too, and showAt shows the tooltip again at once.
            if (result != UIAnimationResult::EAS_Replaced) {
                setHidden(true);
            }
        },
        UIEasing::QuadOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
}

} // namespace ui
