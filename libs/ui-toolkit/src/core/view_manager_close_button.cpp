#include "ui/button.h"
#include "ui/view_manager_impl.h"

namespace ui {

// The button lies directly above the content view, so that modal controllers cover it. While the
// window's caption view shows, the caption's own close button closes the window and the floating one
// stays hidden rather than show a second close glyph under it.
void UIViewManagerImpl::setFloatingCloseButtonVisible(bool visible, const math::vec2* point) {
    KV_ASSERT_OWNER_THREAD(thread_);
    closeButtonWanted_ = visible;
    if (!visible) {
        if (closeButton_) {
            closeButton_->setHidden(true);
        }
        return;
    }
    if (!root_ || !contentView_) {
        return;
    }
    if (!closeButton_) {
        closeButton_ = UIButton::makeCloseButton("viewma0-8#UIButton", nullptr);
        closeButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
        root_->addChild(closeButton_);
        closeButton_->moveAbove(contentView_);
    }
    const UISize button = closeButton_->getSize();
    const math::vec2 position =
        point != nullptr ? *point
                         : math::vec2{root_->getSize().width - button.width, contentView_->getPosition().y};
    closeButton_->setPosition(position);
    updateFloatingCloseButton();
}

void UIViewManagerImpl::updateFloatingCloseButton() {
    if (closeButton_) {
        const bool captionShown = captionView_ && !captionView_->isHidden();
        closeButton_->setHidden(!closeButtonWanted_ || captionShown);
    }
}

} // namespace ui
