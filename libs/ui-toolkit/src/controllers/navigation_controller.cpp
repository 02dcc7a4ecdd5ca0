#include "ui/navigation_controller.h"

#include "ui/view.h"
#include "utils/assert.h"

namespace ui {

UINavigationController::UINavigationController(int navigationBarComponents, int)
    : components_(navigationBarComponents) {}

UINavigationController::~UINavigationController() {
    for (const std::shared_ptr<UIViewController>& controller : stack_) {
        if (controller->getNavigation() == this) {
            controller->setNavigation(nullptr);
        }
    }
}

std::shared_ptr<UIView> UINavigationController::onLoadView() {
    std::shared_ptr<UIView> view = UIViewController::onLoadView();
    view->setAutoresizingMask(15);
    return view;
}

// The container fills the view it is shown in.
void UINavigationController::viewWillAppear(UIViewController*, AnyData*) {
    const std::shared_ptr<UIView> view = getView();
    if (view && view->getParent() != nullptr) {
        view->setPosition({0, 0});
        view->setSize(view->getParent()->getSize());
    }
    placeTopView();
}

void UINavigationController::onViewLayout(UISize, UISize) {
    placeTopView();
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

UIViewController* UINavigationController::getTopViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool,
                                                AnyData*) {
    KV_CHECK(controller != nullptr && controller.get() != this);
    KV_CHECK(controller->getNavigation() == nullptr);
    hideTop();
    controller->setNavigation(this);
    stack_.push_back(controller);
    showTop();
}

bool UINavigationController::popViewController(bool, AnyData*) {
    if (stack_.empty()) {
        return false;
    }
    hideTop();
    const std::shared_ptr<UIViewController> popped = std::move(stack_.back());
    stack_.pop_back();
    popped->setNavigation(nullptr);
    popped->unloadView();
    showTop();
    return true;
}

bool UINavigationController::popAllViewControllers(bool animated) {
    if (stack_.empty()) {
        return false;
    }
    while (popViewController(animated, nullptr)) {
    }
    return true;
}

void UINavigationController::setContentInsets(const UIInsets& insets) {
    if (insets == contentInsets_) {
        return;
    }
    contentInsets_ = insets;
    placeTopView();
}

// The top controller becomes the container's child: it takes the container's appearance state.
void UINavigationController::showTop() {
    UIViewController* top = getTopViewController();
    if (top == nullptr) {
        return;
    }
    top->getView();
    placeTopView();
    addChildViewController(stack_.back());
}

void UINavigationController::hideTop() {
    UIViewController* top = getTopViewController();
    if (top == nullptr) {
        return;
    }
    removeChildViewController(top);
    if (top->isViewLoaded()) {
        if (const std::shared_ptr<UIView> topView = top->getView()) {
            topView->removeFromParent(true);
        }
    }
}

void UINavigationController::placeTopView() {
    UIViewController* top = getTopViewController();
    if (top == nullptr || !isViewLoaded() || !top->isViewLoaded()) {
        return;
    }
    const std::shared_ptr<UIView> view = getView();
    const std::shared_ptr<UIView> topView = top->getView();
    // A container that unloaded its view lost the top's view with it: the new one hosts it again.
    if (topView->getParent() != view.get()) {
        topView->setAutoresizingMask(15);
        view->addChild(topView);
    }
    const UISize size = view->getSize();
    topView->setPosition({contentInsets_.left, contentInsets_.top});
    topView->setSize({size.width - contentInsets_.left - contentInsets_.right,
                      size.height - contentInsets_.top - contentInsets_.bottom});
}

} // namespace ui
