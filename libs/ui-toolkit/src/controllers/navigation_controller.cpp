#include "ui/navigation_controller.h"

#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/view.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

#include <utility>

namespace ui {

namespace {

constexpr const char* kNavigationStripImage = "ui-toolkit/flowband/flowband_strip.png";

int navigationOperationOf(std::uint32_t queuedKind) {
    switch (queuedKind) {
    case UINavigationTransition::TK_Push:
        return 1;
    case UINavigationTransition::TK_Pop:
        return 2;
    case UINavigationTransition::TK_PopToRoot:
        return 4;
    case UINavigationTransition::TK_PopAll:
        return 5;
    case UINavigationTransition::TK_Replace:
        return 3;
    default:
        return 0;
    }
}

} // namespace

UINavigationController::UINavigationController(std::uint32_t components)
    : stack_(this), components_(components) {
    stack_.willStartTransitionCallback = [this](UINavigationStack*, const UINavigationTransition& transition,
                                                std::uint32_t queuedKind) {
        onTransitionWillStart(transition, queuedKind);
    };
    stack_.didFinishTransitionCallback = [this](UINavigationStack*,
                                                const UINavigationTransition& transition) {
        onTransitionDidFinish(transition);
    };
    stack_.setTitleChangedCallback(
        [this](UINavigationStack*, UIViewController* child) { onChildTitleChanged(child); });
}

UINavigationController::~UINavigationController() {
    if (navigationItem_ && navigationItem_->accessoryView) {
        navigationItem_->accessoryView->removeFromParent(false);
    }
    navigationItem_.reset();
    if (bar_) {
        bar_->setOwner(nullptr);
    }
}

// ---- view

std::shared_ptr<UIView> UINavigationController::onLoadView() {
    std::shared_ptr<UIView> view = UIViewController::onLoadView();
    UISize size = view->getSize();
    if (preferredViewSize_.width > 0 && preferredViewSize_.height > 0) {
        size = preferredViewSize_;
    } else if (UIViewManager* manager = getUIViewManager()) {
        if (UIView* root = manager->getRootView()) {
            size = root->getSize();
        }
    }
    view->setSize(size);
    view->setAutoresizingMask(ui::kResizeStretch);
    const UIInsets& m = outerMargins_;
    bar_ = makeSharedView<UINavigationBar>(
        "navcon9-1#UINavigationBar", math::vec2{m.left, m.top},
        UISize{size.width - m.left - m.right, barHidden_ ? 0.0f : barHeight_}, this);
    bar_->setComponents(components_);
    bar_->setBackgroundColor(barColor_);
    bar_->setTitle(getTitle().c_str());
    bar_->setHidden(barHidden_);
    if (barHidden_) {
        bar_->setBarHeight({bar_->getSize().width, 0});
    }
    view->addChild(bar_);
    const UIInsets& i = contentInsets_;
    container_ = makeSharedUIView("navcon9-2#UIView", math::vec2{m.left + i.left, i.top + m.top},
                                  UISize{size.width - i.left - i.right - m.left - m.right,
                                         size.height - i.top - i.bottom - m.top - m.bottom});
    container_->setClipsToBounds(true);
    container_->setAutoresizingMask(ui::kResizeStretch);
    stack_.setContainerView(container_);
    view->addChild(container_);
    updateNavigationBar(nullptr);
    return view;
}

void UINavigationController::unloadView() {
    if (const std::shared_ptr<UIViewController> top = stack_.getTopViewController()) {
        top->unloadView();
    }
    UIViewController::unloadView();
    if (bar_) {
        bar_->setOwner(nullptr);
    }
    bar_.reset();
    container_.reset();
    topStrip_.reset();
    stack_.setContainerView(nullptr);
}

void UINavigationController::onViewLayout(UISize size, UISize) {
    if (!isViewLoaded()) {
        return;
    }
    const std::shared_ptr<UIView> view = getView();
    float top = (bar_ && bar_->getParent() != nullptr) ? bar_->getSize().height : 0.0f;
    if (showsTopStrip_) {
        const float padding = view->getSafeAreaInsets().top;
        const float stripHeight = padding > 0 ? padding : 8.0f;
        if (!topStrip_) {
            topStrip_ = makeSharedView<UIImageView>("navcon9-3#UIImageView", math::vec2{0, 0},
                                                    UISize{size.width, stripHeight});
            topStrip_->setClipsToBounds(true);
            UIImage image;
            if (image.loadNamed(kNavigationStripImage, 1)) {
                topStrip_->setImage(image);
            }
            topStrip_->setContentMode(6);
            topStrip_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
            view->addChild(topStrip_);
        }
        topStrip_->setSize({size.width, stripHeight});
        top = stripHeight;
    } else if (topStrip_) {
        topStrip_->removeFromParent(true);
        topStrip_.reset();
    }
    UIInsets insets = contentInsets_;
    insets.top = top;
    if (!(insets == contentInsets_)) {
        contentInsets_ = insets;
        placeContainer();
    }
}

void UINavigationController::placeContainer() {
    if (!isViewLoaded() || !container_) {
        return;
    }
    const UISize size = getView()->getSize();
    const UIInsets& i = contentInsets_;
    const UIInsets& m = outerMargins_;
    container_->setPosition({i.left + m.left, i.top + m.top});
    container_->setSize({size.width - i.left - i.right - m.left - m.right,
                         size.height - i.top - i.bottom - m.top - m.bottom});
}

// ---- appearance: the stack runs only while the controller is on screen

void UINavigationController::viewWillAppear(UIViewController* other, AnyData* transitionData) {
    // A controller hosted directly in a view fills it. A child controller's view is placed by its parent
    // controller, which lays it out only when its own size changes: filled here on every appearance, it
    // would cover its parent until then.
    if (isViewLoaded()) {
        const std::shared_ptr<UIView> view = getView();
        if (UIView* parent = view->getParent();
            parent != nullptr && getNavigation() == nullptr && getParentViewController() == nullptr) {
            view->setPosition({0, 0});
            view->setSize(parent->getSize());
        }
    }
    stack_.setTransitionsEnabled(true);
    if (const std::shared_ptr<UIViewController> top = stack_.getTopViewController();
        top && top->getCurrentState() == AS_DidDisappear) {
        top->setAppearanceState(AS_WillAppear, other, transitionData);
    }
}

void UINavigationController::viewDidAppear() {
    if (const std::shared_ptr<UIViewController> top = stack_.getTopViewController();
        top && top->getCurrentState() == AS_WillAppear) {
        top->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    }
}

void UINavigationController::viewWillDisappear(UIViewController* other) {
    if (const std::shared_ptr<UIViewController> top = stack_.getTopViewController();
        top && top->getCurrentState() == AS_DidAppear) {
        top->setAppearanceState(AS_WillDisappear, other, nullptr);
    }
}

void UINavigationController::viewDidDisappear() {
    if (const std::shared_ptr<UIViewController> top = stack_.getTopViewController();
        top && top->getCurrentState() == AS_WillDisappear) {
        top->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    }
    stack_.setTransitionsEnabled(false);
}

void UINavigationController::onTitleChanged(const utils::WString& title) {
    if (stack_.getEffectiveCount() == 0 && bar_ && bar_->getTitleLabel()) {
        bar_->getTitleLabel()->setText(title);
    }
}

// ---- stack

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller,
                                                std::uint32_t animation,
                                                std::shared_ptr<AnyData> transitionData) {
    stack_.pushViewController(controller, animation, std::move(transitionData), false);
}

void UINavigationController::replaceTopViewController(const std::shared_ptr<UIViewController>& controller,
                                                      std::uint32_t animation,
                                                      std::shared_ptr<AnyData> transitionData) {
    stack_.pushViewController(controller, animation, std::move(transitionData), true);
}

bool UINavigationController::popViewController(std::uint32_t animation,
                                               std::shared_ptr<AnyData> transitionData) {
    return stack_.popViewController(animation, std::move(transitionData));
}

bool UINavigationController::popToRootViewController(std::uint32_t animation) {
    return stack_.popToRootViewController(animation);
}

bool UINavigationController::popAllViewControllers(std::uint32_t animation) {
    return stack_.popAllViewControllers(animation);
}

void UINavigationController::onTransitionWillStart(const UINavigationTransition& transition,
                                                   std::uint32_t queuedKind) {
    if (bar_) {
        bar_->setBackButtonEnabled(false);
    }
    updateNavigationBar(transition.viewController.get());
    if (delegate_ != nullptr) {
        delegate_->transitionWillStart(this, transition.viewController.get(),
                                       navigationOperationOf(queuedKind), transition.animation != 0);
    }
}

void UINavigationController::onTransitionDidFinish(const UINavigationTransition& transition) {
    if (bar_ && bar_->getBackButton()) {
        const bool enable = (stack_.getEffectiveCount() > 1 || bar_->isBackButtonAlwaysVisible()) &&
                            !bar_->isBackButtonDisabled();
        bar_->setBackButtonEnabled(enable);
    }
    if (delegate_ != nullptr) {
        delegate_->transitionDidFinish(this, transition.viewController.get(), transition.animation != 0);
    }
}

void UINavigationController::onChildTitleChanged(UIViewController* child) {
    if (bar_ && bar_->getTitleLabel() && stack_.getTopViewController().get() == child) {
        bar_->getTitleLabel()->setText(child->getTitle());
    }
}

void UINavigationController::updateNavigationBar(UIViewController* controller) {
    std::size_t count = 0;
    if (controller != nullptr) {
        if (!controller->getTitle().empty() && bar_ && bar_->getTitleLabel()) {
            bar_->getTitleLabel()->setText(controller->getTitle());
        }
        installNavigationItem(controller->getNavigationItem());
        count = stack_.getEffectiveCount();
    } else {
        installNavigationItem(nullptr);
    }
    if (bar_) {
        bar_->updateBackButtonVisibility(count > 1);
        bar_->setNeedsLayout(false);
        if (bar_->getTitleLabel()) {
            bar_->getTitleLabel()->startMarquee();
        }
    }
    shownController_ = controller;
}

void UINavigationController::installNavigationItem(const std::shared_ptr<UINavigationItem>& item) {
    if (navigationItem_ && navigationItem_->accessoryView) {
        navigationItem_->accessoryView->removeFromParent(false);
    }
    navigationItem_.reset();
    if (!item) {
        return;
    }
    KV_CHECK_MSG(components_ != UINavigationBar::Components::None,
                 "navBarComponents_ != UINavigationBar::Components::None");
    navigationItem_ = item;
    if (const std::shared_ptr<UIView>& accessory = item->accessoryView; accessory && bar_) {
        const float barHeight = bar_->getBarHeight();
        accessory->setAutoresizingMask(ui::kResizeKeepRight);
        accessory->setSize({accessory->getSize().width, barHeight - 2});
        accessory->setPosition({bar_->getSize().width - accessory->getSize().width - 20, 1});
        bar_->addChild(accessory);
    }
}

void UINavigationController::onBackButtonPressed() {
    bool handled = false;
    if (backHandler) {
        backHandler(this, &handled, 0);
    }
    if (!handled && stack_.getEffectiveCount() > 1) {
        popViewController(1, nullptr);
    }
    if (bar_ && bar_->getTitleLabel()) {
        bar_->getTitleLabel()->startMarquee();
    }
}

// ---- bar and layout

void UINavigationController::setContentInsets(const UIInsets& insets) {
    if (insets == contentInsets_) {
        return;
    }
    contentInsets_ = insets;
    placeContainer();
}

void UINavigationController::setOuterMargins(const UIInsets& margins) {
    if (margins == outerMargins_) {
        return;
    }
    outerMargins_ = margins;
    if (isViewLoaded() && bar_) {
        bar_->setPosition({margins.left, margins.top});
    }
    placeContainer();
}

void UINavigationController::setNavigationBarComponents(std::uint32_t components) {
    components_ = components;
    if (!bar_) {
        return;
    }
    bar_->setComponents(components);
    if (components == UINavigationBar::Components::None) {
        bar_->removeFromParent(false);
    } else if (bar_->getParent() == nullptr && isViewLoaded()) {
        getView()->addChild(bar_);
    }
}

void UINavigationController::setNavigationBarHeight(float height) {
    barHeight_ = height;
    if (bar_ && !barHidden_ && bar_->getBarHeight() != height) {
        bar_->setBarHeight({bar_->getSize().width, height});
        bar_->setNeedsLayout(true);
    }
}

void UINavigationController::setNavigationBarHidden(bool hidden) {
    barHidden_ = hidden;
    if (!bar_) {
        return;
    }
    const float height = hidden ? 0.0f : barHeight_;
    if (bar_->getBarHeight() != height) {
        bar_->setBarHeight({bar_->getSize().width, height});
        bar_->setNeedsLayout(true);
    }
    bar_->setHidden(hidden);
}

void UINavigationController::setNavigationBarColor(const UIColor& color) {
    barColor_ = color;
    if (bar_) {
        bar_->setBackgroundColor(color);
    }
}

void UINavigationController::setContentAutoresizingMask(std::uint8_t mask) {
    if (container_) {
        container_->setAutoresizingMask(mask);
    }
}

void UINavigationController::setShowsTopStrip(bool shows) {
    if (shows == showsTopStrip_) {
        return;
    }
    showsTopStrip_ = shows;
    if (isViewLoaded()) {
        getView()->setNeedsLayout(false);
    }
}

} // namespace ui
