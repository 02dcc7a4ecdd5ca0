#include "ui/tool_tip.h"

#include "ui/animation.h"
#include "ui/label.h"

namespace ui {

namespace {

// The topmost visible view under the window point whose help hints give a text, else its nearest ancestor
// that has one; views above that have no tooltip let the search go on below them.
UIView* toolTipSourceAt(UIView& view, math::vec2 windowPoint, const UIView* skip, const char16_t** text) {
    if (&view == skip || !view.isVisible(false) || !view.containsWindowPoint(windowPoint)) {
        return nullptr;
    }
    const auto& children = view.getChildren();
    for (std::size_t i = children.size(); i-- > 0;) {
        const UIView::ChildEntry& entry = children[i];
        if (entry.sort_index < 0 || !entry.view) {
            continue;
        }
        if (UIView* found = toolTipSourceAt(*entry.view, windowPoint, skip, text)) {
            return found;
        }
    }
    const char16_t* hints[1] = {nullptr};
    if (view.getHelpHints(hints, 1) > 0 && hints[0] != nullptr && hints[0][0] != 0) {
        *text = hints[0];
        return &view;
    }
    return nullptr;
}

} // namespace

UIToolTip::UIToolTip() : UIView({0, 0}, {0, 0}) {
    label_ = makeSharedView<UILabel>("toolti0-1#UILabel", math::vec2{kHorizontalPadding, kVerticalPadding},
                                     UISize{0, 0}, u"");
    addChild(label_);
    setBackgroundColor(UIColor{1.0f, 1.0f, 0.94f, 1.0f});
    setBorder(UIColor{0.45f, 0.45f, 0.45f, 1.0f}, 15, 1);
    label_->setTextColor(UIColor{0.1f, 0.1f, 0.1f, 1.0f});
    // The balloon never takes input: a press goes to whatever lies under it.
    setUserInteractionMode(UIM_UserInteractionDisabled);
    setHidden(true);
}

UIToolTip::~UIToolTip() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

bool UIToolTip::showAt(math::vec2 windowPoint) {
    UIView* parent = getParent();
    const char16_t* text = nullptr;
    UIView* source = parent != nullptr ? toolTipSourceAt(*parent, windowPoint, this, &text) : nullptr;
    if (source == nullptr) {
        return false;
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
    source_ = source->weak_from_this();
    label_->setText(text);
    const UIRect bounds = label_->measureContent(false, 0);
    label_->setSize({bounds.width(), bounds.height()});
    setSize({bounds.width() + 2 * kHorizontalPadding, bounds.height() + 2 * kVerticalPadding});
    placeNear(windowPoint);
    setAlpha(1);
    setHidden(false);
    bringToFront();
    return true;
}

// Below and right of the point, moved to the other side of it where the parent's edge would cut it.
void UIToolTip::placeNear(math::vec2 windowPoint) {
    const math::vec2 local = getParent()->convertFromWindow(windowPoint);
    const UISize area = getParent()->getSize();
    const UISize size = getSize();
    math::vec2 position{local.x + kPointerOffsetX, local.y + kPointerOffsetY};
    if (position.x + size.width > area.width) {
        position.x = local.x - size.width;
    }
    if (position.y + size.height > area.height) {
        position.y = local.y - size.height - kVerticalPadding;
    }
    position.x = position.x < 0 ? 0 : position.x;
    position.y = position.y < 0 ? 0 : position.y;
    setPosition(position);
}

void UIToolTip::fadeOut() {
    if (isHidden()) {
        return;
    }
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { setAlpha(0); },
        [this](UIAnimationResult result, UIAnimationTrack*) {
            // A tooltip shown again meanwhile stopped the fade; it stays.
            if (result == UIAnimationResult::EAS_Completed) {
                setHidden(true);
            }
        },
        UIEasing::QuadOut, 0, this);
}

} // namespace ui
