#include "ui/view_controller_root_view.h"

#include "ui/event.h"
#include "ui/view_controller.h"

namespace ui {

void UIViewControllerRootView::setController(UIViewController* controller) {
    controller_ = controller;
    if (controller == nullptr) {
        compactChildren(true);
    }
}

UIViewController* UIViewControllerRootView::loadedController() const {
    return controller_ != nullptr && controller_->isViewLoaded() ? controller_ : nullptr;
}

void UIViewControllerRootView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    if (UIViewController* controller = loadedController()) {
        controller->onViewLayout(getSize(), UISize{record.previousWidth, record.previousHeight});
    }
}

void UIViewControllerRootView::onWindowResized() {
    if (UIViewController* controller = loadedController()) {
        controller->onWindowResized();
    }
}

bool UIViewControllerRootView::onEvent(const UIEvent& event) {
    if (event.type == UET_ScaleChanged) {
        if (UIViewController* controller = loadedController()) {
            controller->onScaleChanged(event);
        }
    }
    return false;
}

void UIViewControllerRootView::onRootNotification() {
    if (UIViewController* controller = loadedController()) {
        controller->onRootViewNotification();
    }
}

} // namespace ui
