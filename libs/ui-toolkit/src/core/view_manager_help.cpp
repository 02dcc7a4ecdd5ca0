#include "ui/button.h"
#include "ui/help_overlay.h"
#include "ui/layout_aware_view.h"
#include "ui/tool_tip.h"
#include "ui/view_manager_impl.h"

namespace ui {

namespace {

// Space between the help button and the window's edge or the caption buttons.
constexpr float kViewManagerHelpButtonGap = 2;

} // namespace

// ---- help overlay

void UIViewManagerImpl::showHelp(const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!helpOverlay_ || !modalLayer_) {
        return;
    }
    const std::shared_ptr<UIView> target = view ? view : getTopContentView();
    helpOverlay_->show(target, modalLayer_->getWindowFrame(), view != nullptr);
}

void UIViewManagerImpl::hideHelp() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (helpOverlay_) {
        helpOverlay_->dismiss();
    }
}

void UIViewManagerImpl::setHelpButtonAction(utils::FixedFunction<void()> action) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (helpOverlay_) {
        helpOverlay_->setHelpButtonAction(action);
    }
}

void UIViewManagerImpl::setHelpExtraAction(utils::FixedFunction<void()> action) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (helpOverlay_) {
        helpOverlay_->setExtraAction(action);
    }
}

// ---- tooltip

bool UIViewManagerImpl::updateToolTip(math::vec2 windowPoint) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!toolTip_ || (helpOverlay_ && helpOverlay_->isShown())) {
        return false;
    }
    return toolTip_->showAt(windowPoint);
}

void UIViewManagerImpl::hideToolTip() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (toolTip_ && !toolTip_->isHidden()) {
        toolTip_->hide();
    }
}

// ---- help button

// Beside the right edge, just under the content's top.
math::vec2 UIViewManagerImpl::helpButtonPosition() const {
    const UISize button = helpButton_->getSize();
    return {root_->getSize().width - button.width - kViewManagerHelpButtonGap,
            contentView_->getPosition().y + kViewManagerHelpButtonGap};
}

// The caption view is laid out first, so that its band is where it will be drawn.
UIViewManagerImpl::CaptionBand UIViewManagerImpl::captionBand() const {
    captionView_->updateLayout(false);
    const auto* band = dynamic_cast<const ILayoutAwareView*>(captionView_.get());
    const math::vec2 position = captionView_->getPosition();
    if (band == nullptr) {
        return {position.y, captionView_->getSize().height / 2};
    }
    return {band->getLayoutTop(), band->getBandCentre()};
}

void UIViewManagerImpl::layoutHelpButton() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!root_) {
        return;
    }
    if (!helpButton_) {
        helpButton_ = UIButton::makeHelpButton(nullptr);
        root_->addChild(helpButton_);
    }
    helpButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    const UISize button = helpButton_->getSize();
    math::vec2 position = helpButtonPosition();
    if (captionView_ && !captionView_->isHidden()) {
        const CaptionBand band = captionBand();
        position.y = band.top;
        if (captionView_->containsWindowPoint(position)) {
            position = {captionView_->getPosition().x - button.width - kViewManagerHelpButtonGap,
                        band.center - button.height / 2};
        }
    }
    helpButton_->setPosition(position);
    helpButton_->bringToFront();
}

void UIViewManagerImpl::setHelpButtonVisible(bool visible, const math::vec2* anchor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!visible) {
        if (helpButton_) {
            helpButton_->setHidden(true);
        }
        return;
    }
    if (!root_) {
        return;
    }
    if (!helpButton_) {
        layoutHelpButton();
        helpButton_->setHidden(false);
        return;
    }
    const UISize button = helpButton_->getSize();
    math::vec2 position = helpButtonPosition();
    if (anchor != nullptr) {
        position = {anchor->x - button.width, contentView_->getPosition().y + anchor->y - button.height / 2};
    }
    if (captionView_ && !captionView_->isHidden()) {
        const CaptionBand band = captionBand();
        position = {captionView_->getPosition().x - button.width - kViewManagerHelpButtonGap,
                    band.center + captionView_->getPosition().y - button.height / 2};
    }
    helpButton_->setPosition(position);
    helpButton_->bringToFront();
    helpButton_->setHidden(false);
}

} // namespace ui
