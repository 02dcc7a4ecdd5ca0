#include "ui/view_controller.h"

#include "ui/navigation_stack.h"
#include "ui/view.h"
#include "ui/view_controller_root_view.h"
#include "ui/view_manager.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <utility>

namespace ui {

namespace {

int gLiveViewControllers = 0;

constexpr std::int32_t kViewControllerStateCount = 4;

} // namespace

UIViewController::UIViewController() {
    ++gLiveViewControllers;
}

UIViewController::~UIViewController() {
    --gLiveViewControllers;
    // The root view may outlive the controller in its parent's child list: it must not reach back.
    detachDefaultRootView();
    for (const std::shared_ptr<UIViewController>& child : childControllers_) {
        if (child->parentController_ == this) {
            child->parentController_ = nullptr;
        }
    }
}

int UIViewController::liveCount() {
    return gLiveViewControllers;
}

// ---- view

std::shared_ptr<UIView> UIViewController::getView() {
    assertOnOwnerThread();
    if (!view_) {
        view_ = loadViewIfNeeded();
    }
    return view_;
}

std::shared_ptr<UIView> UIViewController::loadViewIfNeeded() {
    if (!viewLoaded_) {
        view_ = onLoadView();
        viewLoaded_ = true;
        for (std::size_t i = 0; i < childControllers_.size(); ++i) {
            const std::shared_ptr<UIViewController> child = childControllers_[i];
            if (!child->viewLoaded_) {
                child->loadViewIfNeeded();
            }
        }
    }
    return view_;
}

std::shared_ptr<UIView> UIViewController::onLoadView() {
    auto view = makeSharedView<UIViewControllerRootView>("viewco0-1#UIViewControllerRootView",
                                                         math::vec2{0, 0}, UISize{800, 600});
    view->setController(this);
    return view;
}

void UIViewController::unloadView() {
    if (!viewLoaded_) {
        return;
    }
    for (std::size_t i = 0; i < childControllers_.size(); ++i) {
        const std::shared_ptr<UIViewController> child = childControllers_[i];
        if (child->viewLoaded_) {
            child->unloadView();
        }
    }
    onUnloadView();
    view_.reset();
    viewLoaded_ = false;
}

void UIViewController::onUnloadView() {
    detachDefaultRootView();
    view_.reset();
}

void UIViewController::detachDefaultRootView() {
    auto* root = dynamic_cast<UIViewControllerRootView*>(view_.get());
    if (root != nullptr && root->getController() == this) {
        root->setController(nullptr);
    }
}

// ---- default callbacks

void UIViewController::viewWillAppear(UIViewController*, AnyData*) {}
void UIViewController::viewWillDisappear(UIViewController*) {}
void UIViewController::onViewLayout(UISize, UISize) {}
void UIViewController::onScaleChanged(const UIEvent&) {}
void UIViewController::onTitleChanged(const utils::WString&) {}

// ---- child controllers

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& controller) {
    assertOnOwnerThread();
    KV_CHECK(controller && controller.get() != this);
    KV_CHECK(controller->getCurrentState() == AS_DidDisappear);
    controller->setAppearanceState(appearanceState_, nullptr, nullptr);
    KV_CHECK(controller->parentController_ == NULL || controller->parentController_ == this);
    for (const std::shared_ptr<UIViewController>& child : childControllers_) {
        if (child == controller) {
            return;
        }
    }
    childControllers_.pushBack(controller);
    controller->parentController_ = this;
}

void UIViewController::removeChildViewController(UIViewController* controller) {
    if (controller == nullptr || controller->parentController_ != this) {
        return;
    }
    for (std::size_t i = 0; i < childControllers_.size(); ++i) {
        if (childControllers_[i].get() != controller) {
            continue;
        }
        // Held here: the appearance callbacks may drop the caller's references.
        const std::shared_ptr<UIViewController> keep = childControllers_[i];
        controller->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
        KV_CHECK(controller->getCurrentState() == AS_DidDisappear);
        // The callbacks may have changed the list: find the entry again.
        for (std::size_t j = 0; j < childControllers_.size(); ++j) {
            if (childControllers_[j].get() == controller) {
                childControllers_.erase(j);
                break;
            }
        }
        controller->parentController_ = nullptr;
        return;
    }
}

// ---- appearance

void UIViewController::setAppearanceState(std::int32_t state, UIViewController* context,
                                          AnyData* transitionData) {
    KV_PROFILE_ZONE("UIViewController::setAppearanceState");
    assertOnOwnerThread();
    if (state < 0 || state >= kViewControllerStateCount) {
        KV_FAIL("Unknown state");
        return;
    }
    if (state == appearanceState_) {
        return;
    }
    // A callback may drop the last outside reference to this controller.
    const std::shared_ptr<UIViewController> keep = weak_from_this().lock();
    getView();
    while (appearanceState_ != state) {
        const std::int32_t next = (appearanceState_ + 1) % kViewControllerStateCount;
        enterState(next, context, transitionData);
        for (std::size_t i = 0; i < childControllers_.size(); ++i) {
            const std::shared_ptr<UIViewController> child = childControllers_[i];
            child->setAppearanceState(next, context, transitionData);
        }
    }
}

void UIViewController::enterState(std::int32_t state, UIViewController* context, AnyData* transitionData) {
    appearanceState_ = state;
    const std::shared_ptr<UIView> view = view_;
    switch (state) {
    case AS_WillAppear:
    case AS_WillDisappear:
        if (view) {
            savedInteractionMode_ = view->getUserInteractionMode();
            view->setUserInteractionMode(UIM_UserInteractionDisabled);
        }
        if (state == AS_WillAppear) {
            viewWillAppear(context, transitionData);
        } else {
            viewWillDisappear(context);
        }
        break;
    case AS_DidAppear:
    case AS_DidDisappear:
        if (view) {
            view->setUserInteractionMode(savedInteractionMode_);
        }
        if (state == AS_DidAppear) {
            viewDidAppear();
        } else {
            viewDidDisappear();
        }
        break;
    default:
        KV_FAIL("Unknown state");
        break;
    }
}

bool UIViewController::showInView(UIView& parent, AnyData* transitionData) {
    if (const std::shared_ptr<UIView> view = getView()) {
        parent.addChild(view);
    }
    setAppearanceState(AS_WillAppear, nullptr, transitionData);
    setAppearanceState(AS_DidAppear, nullptr, nullptr);
    return true;
}

void UIViewController::hideAndUnload() {
    const std::shared_ptr<UIViewController> keep = weak_from_this().lock();
    setAppearanceState(AS_WillDisappear, nullptr, nullptr);
    setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    unloadView();
}

// ---- title and navigation

void UIViewController::setTitle(const char16_t* title) {
    const utils::InlineWString<64> candidate(title != nullptr ? title : u"");
    if (candidate.compare(title_) == 0) {
        return;
    }
    title_ = candidate;
    onTitleChanged(title_);
    if (navigation_ != nullptr && navigation_->titleChangedCallback()) {
        navigation_->titleChangedCallback()(navigation_, this);
    }
}

bool UIViewController::popFromNavigation(std::uint32_t animation, std::shared_ptr<AnyData> transitionData) {
    if (navigation_ == nullptr || navigation_->getTopViewController().get() != this) {
        return false;
    }
    return navigation_->popViewController(animation, std::move(transitionData));
}

void UIViewController::presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                                  int kind, AnyData* transitionData) {
    if (UIViewManager* manager = getUIViewManager()) {
        manager->presentModalViewController(controller, this, kind, transitionData);
    }
}

bool UIViewController::dismissModalViewController(int animated) {
    UIViewManager* manager = getUIViewManager();
    return manager != nullptr && manager->dismissModalViewController(animated != 0);
}

} // namespace ui
