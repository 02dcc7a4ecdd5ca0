#include "ui/animation.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr float kModalPresentSeconds = 0.3f;
constexpr float kModalDimmingAlpha = 0.3f;

} // namespace

bool UIViewManagerImpl::isTopModalViewController(const UIViewController* controller) const {
    return !modalStack_.empty() && modalStack_.back().controller.get() == controller;
}

void UIViewManagerImpl::setPassThroughViews(const UIViewController* controller,
                                            std::vector<std::weak_ptr<UIView>> views) {
    for (ModalEntry& entry : modalStack_) {
        if (entry.controller.get() == controller) {
            entry.passThrough = std::move(views);
        }
    }
}

void UIViewManagerImpl::beginDismissal(ModalEntry& entry) {
    if (entry.kind == MK_FullScreen) {
        contentView_->setHidden(false);
    }
}

void UIViewManagerImpl::finishDismissal(ModalEntry& entry) {
    if (entry.view) {
        entry.view->removeFromParent(true);
    }
    if (entry.dimming) {
        entry.dimming->removeFromParent(true);
    }
    if (entry.kind == MK_FullScreen && window_ != nullptr) {
        window_->setCaptionVisible(true);
    }
    if (modalStack_.empty()) {
        modalLayer_->setHidden(true);
    }
}

} // namespace ui
