#include "ui/help_overlay.h"

#include "ui/animation.h"
#include "ui/help_layout_pane.h"
#include "ui/view.h"
#include "ui/view_manager.h"

namespace ui {

namespace {

constexpr std::uint8_t kHelpOverlayResizing = 15;

} // namespace

UIHelpOverlay::UIHelpOverlay() = default;

UIHelpOverlay::~UIHelpOverlay() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

std::shared_ptr<UIView> UIHelpOverlay::onLoadView() {
    pane_ =
        makeSharedView<UIHelpLayoutPane>("helpov0-1#UIHelpLayoutPane", math::vec2{0, 0}, UISize{100, 100});
    pane_->setAutoresizingMask(kHelpOverlayResizing);
    pane_->setCloseAction([this](UIHelpLayoutPane&) { dismiss(); });
    return pane_;
}

void UIHelpOverlay::viewDidAppear() {
    if (shown_) {
        return;
    }
    if (pane_) {
        pane_->setExtraAction(extraAction_);
        pane_->setHelpButtonAction(helpButtonAction_);
        if (const std::shared_ptr<UIView> target = target_.lock()) {
            pane_->build(target, openedForView_);
        }
    }
    shown_ = true;
}

void UIHelpOverlay::viewWillDisappear(UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    if (pane_) {
        pane_->hide();
    }
}

void UIHelpOverlay::viewDidDisappear() {
    shown_ = false;
}

void UIHelpOverlay::show(const std::shared_ptr<UIView>& target, const UIRect& frame, bool openedForView) {
    if (shown_) {
        dismiss();
        return;
    }
    UIViewManager* manager = getUIViewManager();
    const std::shared_ptr<UIView> view = loadViewIfNeeded();
    // Still fading out from the last showing: it leaves its layer when the dismissal completes.
    if (manager == nullptr || !view || view->getParent() != nullptr) {
        return;
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
    view->setSize({frame.width(), frame.height()});
    target_ = target;
    openedForView_ = openedForView;
    const std::shared_ptr<UIViewController> self = shared_from_this();
    if (UIViewController* host = manager->getRootViewController()) {
        host->presentModalViewController(self, 0, nullptr);
    } else {
        manager->presentModalViewController(self, nullptr, 0, nullptr);
    }
    if (UIView* parent = view->getParent()) {
        view->setPosition(parent->convertFromWindow({frame.left, frame.top}));
    }
    view->setAlpha(0);
    view->setBackgroundColor(UIColor{0, 0, 0, kBackgroundAlpha});
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [&view](UIAnimationController*) { view->setAlpha(1); }, {},
        UIEasing::CubicInOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
}

void UIHelpOverlay::dismiss() {
    UIViewManager* manager = getUIViewManager();
    if (!shown_ || manager == nullptr || !manager->isTopModalViewController(this)) {
        return;
    }
    const std::shared_ptr<UIView> view = getView();
    manager->dismissModalViewController(true);
    if (!view) {
        return;
    }
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [&view](UIAnimationController*) { view->setAlpha(0); }, {},
        UIEasing::CubicInOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, this);
}

void UIHelpOverlay::setExtraAction(Action action) {
    extraAction_ = action;
    if (pane_ && shown_) {
        pane_->setExtraAction(extraAction_);
    }
}

} // namespace ui
