#include "ui/animation.h"
#include "ui/button.h"
#include "ui/navigation_controller.h"
#include "ui/view_controller.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kModalTransitionSeconds = 0.3f;
constexpr float kModalDimmingAlpha = 0.3f;

} // namespace

void UIViewManagerImpl::presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                                   UIViewController* presenting, int kind,
                                                   AnyData* transition) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!firstResponder_.expired()) {
        resignFirstResponder(nullptr);
    }
    if (!controller || !root_) {
        return;
    }
    const std::shared_ptr<UIView> view = controller->getView();
    if (!view) {
        return;
    }
    modalLayer_->setHidden(false);
    std::shared_ptr<UIView> dimming;
    if (kind == MK_Dimmed) {
        dimming = makeSharedUIView("viewma0-6#UIView", {0, 0}, modalLayer_->getSize());
        dimming->setAutoresizingMask(ui::kResizeStretch);
        dimming->setBackgroundColor(UIColor{0, 0, 0, kModalDimmingAlpha});
        dimming->setAlpha(0);
        modalLayer_->addChild(dimming);
    } else if (kind == MK_FullScreen && window_ != nullptr) {
        window_->setCaptionVisible(false);
    }
    const bool inherits = view->getInheritsSafeAreaInsets();
    view->setInheritsSafeAreaInsets(false);
    modalLayer_->addChild(view);
    view->setInheritsSafeAreaInsets(inherits);
    controller->setAppearanceState(AS_WillAppear, presenting, transition);
    modalStack_.push_back(ModalEntry{controller, view, dimming, kind, {}});
    UIAnimation::animate(
        UIAnimation::manager(), kModalTransitionSeconds,
        [this, &dimming](UIAnimationController*) {
            if (dimming) {
                dimming->setAlpha(1);
            }
            if (helpButton_) {
                helpButton_->setAlpha(0);
            }
        },
        [this, controller, kind](UIAnimationResult, UIAnimationTrack*) {
            // Dismissed (or taken down) before the fade-in ended: nothing to complete.
            const bool presented =
                std::any_of(modalStack_.begin(), modalStack_.end(),
                            [&](const ModalEntry& e) { return e.controller == controller; });
            if (!presented) {
                return;
            }
            controller->setAppearanceState(AS_DidAppear, nullptr, nullptr);
            if (kind == MK_FullScreen && contentView_) {
                contentView_->setHidden(true);
            }
        },
        // Owned by the view manager, so that taking it down stops the completion that refers to it.
        UIEasing::CubicInOut, 0, this);
}

bool UIViewManagerImpl::dismissModalViewController(bool animated) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!firstResponder_.expired()) {
        resignFirstResponder(nullptr);
    }
    if (modalStack_.empty()) {
        return false;
    }
    ModalEntry entry = std::move(modalStack_.back());
    modalStack_.pop_back();
    beginDismissal(entry);
    if (animated) {
        const std::shared_ptr<UIView> dimming = entry.dimming;
        const auto held = std::make_shared<ModalEntry>(std::move(entry));
        UIAnimation::animate(
            UIAnimation::manager(), kModalTransitionSeconds,
            [this, &dimming](UIAnimationController*) {
                if (dimming) {
                    dimming->setAlpha(0);
                }
                if (helpButton_ && modalStack_.empty()) {
                    helpButton_->setAlpha(1);
                }
            },
            [this, held](UIAnimationResult, UIAnimationTrack*) { finishDismissal(*held); },
            UIEasing::CubicInOut, 0, this);
    } else {
        finishDismissal(entry);
        // The presentation faded the help button out; without this it would stay invisible.
        if (helpButton_ && modalStack_.empty()) {
            helpButton_->setAlpha(1);
        }
    }
    if (modalStack_.empty()) {
        passPreferredStyle();
    }
    return true;
}

void UIViewManagerImpl::beginDismissal(ModalEntry& entry) {
    if (entry.kind == MK_FullScreen && contentView_) {
        contentView_->setHidden(false);
    }
    entry.controller->setAppearanceState(AS_WillDisappear, nullptr, nullptr);
}

void UIViewManagerImpl::finishDismissal(ModalEntry& entry) {
    if (entry.view) {
        entry.view->removeFromParent(true);
    }
    entry.controller->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    if (entry.dimming) {
        entry.dimming->removeFromParent(true);
    }
    if (entry.kind == MK_FullScreen && window_ != nullptr) {
        window_->setCaptionVisible(true);
    }
    if (modalStack_.empty() && modalLayer_) {
        modalLayer_->setHidden(true);
    }
}

void UIViewManagerImpl::passPreferredStyle() {
    UIViewController* top = rootViewController_ ? rootViewController_->getTopViewController() : nullptr;
    if (window_ != nullptr && top != nullptr) {
        window_->setPreferredStyle(top->getPreferredWindowStyle());
    }
}

bool UIViewManagerImpl::isTopModalViewController(const UIViewController* controller) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return !modalStack_.empty() && modalStack_.back().controller.get() == controller;
}

void UIViewManagerImpl::setPassThroughViews(const UIViewController* controller,
                                            std::vector<std::weak_ptr<UIView>> views) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (ModalEntry& entry : modalStack_) {
        if (entry.controller.get() == controller) {
            entry.passThrough = std::move(views);
        }
    }
}

UIViewController* UIViewManagerImpl::getRootViewController() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return rootViewController_.get();
}

void UIViewManagerImpl::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!rootViewController_ ||
        rootViewController_->getNavigationStack().getTopViewController() == controller) {
        return;
    }
    rootViewController_->popAllViewControllers(0);
    if (controller) {
        rootViewController_->pushViewController(controller, 0);
    }
}

} // namespace ui
