#include "ui/navigation_stack.h"

#include "ui/animation.h"
#include "ui/navigation_controller.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

constexpr int kNavigationSlideOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;

// Slides only for the two known directions: 1 in from the left, 2 in from the right.
bool navigationStackSlides(std::uint32_t animation) {
    return animation == 1 || animation == 2;
}

} // namespace

UINavigationStack::UINavigationStack(UINavigationController* owner) : owner_(owner) {}

UINavigationStack::~UINavigationStack() {
    destroying_ = true;
    alive_.end();
    for (const std::shared_ptr<UIViewController>& controller : stack_) {
        if (controller->getNavigation() == this) {
            controller->setNavigation(nullptr);
        }
    }
    for (const UINavigationTransition& transition : queue_) {
        if (transition.viewController && transition.viewController->getNavigation() == this) {
            transition.viewController->setNavigation(nullptr);
        }
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
}

bool UINavigationStack::contains(const UIViewController* controller) const {
    return std::any_of(
        stack_.begin(), stack_.end(),
        [controller](const std::shared_ptr<UIViewController>& c) { return c.get() == controller; });
}

bool UINavigationStack::isQueued(const UIViewController* controller) const {
    return std::any_of(queue_.begin(), queue_.end(), [controller](const UINavigationTransition& t) {
        return t.kind != UINavigationTransition::TK_InProgress && t.viewController.get() == controller;
    });
}

std::shared_ptr<UIViewController> UINavigationStack::getTopViewController() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return stack_.empty() ? nullptr : stack_.back();
}

std::size_t UINavigationStack::getEffectiveCount() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::size_t count = stack_.size();
    for (const UINavigationTransition& transition : queue_) {
        if (transition.kind == UINavigationTransition::TK_Push) {
            ++count;
        } else if (transition.kind == UINavigationTransition::TK_Pop && count > 0) {
            --count;
        }
    }
    return count;
}

// Waiting entries run without animation and a running slide ends at once, so that everything asked for
// before is done when this returns (unless it is asked from inside a transition that has not started its
// slide yet).
void UINavigationStack::drainQueue() {
    for (UINavigationTransition& transition : queue_) {
        transition.animation = 0;
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
    processNextTransition();
}

void UINavigationStack::pushViewController(const std::shared_ptr<UIViewController>& controller,
                                           std::uint32_t animation, std::shared_ptr<AnyData> transitionData,
                                           bool replace) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(controller != nullptr, "a push needs a controller");
    bool isInNavigationStack = contains(controller.get()) || (!queue_.empty() && isQueued(controller.get()));
    if (isInNavigationStack) {
        drainQueue();
        if (replace && getTopViewController() == controller) {
            return;
        }
        isInNavigationStack = contains(controller.get()) || isQueued(controller.get());
        KV_CHECK_MSG(isInNavigationStack == false, "isInNavigationStack == false");
    }
    UIViewController* nextViewController = controller.get();
    KV_CHECK_MSG(
        (nextViewController->getNavigation() == nullptr) || (nextViewController->getNavigation() == this),
        "(nextViewController->getNavigation() == NULL) || (nextViewController->getNavigation() == this)");
    nextViewController->setNavigation(this);
    enqueueTransition(
        UINavigationTransition{replace ? UINavigationTransition::TK_Replace : UINavigationTransition::TK_Push,
                               controller, animation, std::move(transitionData)});
}

bool UINavigationStack::popViewController(std::uint32_t animation, std::shared_ptr<AnyData> transitionData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (stack_.empty()) {
        return false;
    }
    enqueueTransition(UINavigationTransition{UINavigationTransition::TK_Pop, nullptr, animation,
                                             std::move(transitionData)});
    return true;
}

bool UINavigationStack::popToRootViewController(std::uint32_t animation) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (stack_.size() < 2) {
        return false;
    }
    enqueueTransition(
        UINavigationTransition{UINavigationTransition::TK_PopToRoot, nullptr, animation, nullptr});
    return true;
}

bool UINavigationStack::popAllViewControllers(std::uint32_t animation) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (stack_.empty()) {
        return false;
    }
    enqueueTransition(UINavigationTransition{UINavigationTransition::TK_PopAll, nullptr, animation, nullptr});
    return true;
}

void UINavigationStack::setTransitionsEnabled(bool enabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    transitionsEnabled_ = enabled;
    if (enabled && !queue_.empty()) {
        processNextTransition();
    }
}

void UINavigationStack::enqueueTransition(UINavigationTransition transition) {
    const bool wasEmpty = queue_.empty();
    queue_.push_back(std::move(transition));
    if (wasEmpty && transitionsEnabled_) {
        processNextTransition();
    }
}

void UINavigationStack::removeTop() {
    std::shared_ptr<UIViewController> top = std::move(stack_.back());
    stack_.pop_back();
    if (top->getNavigation() == this) {
        top->setNavigation(nullptr);
    }
}

std::int32_t UINavigationStack::ownerState() const {
    return owner_ != nullptr ? owner_->getCurrentState() : AS_DidAppear;
}

void UINavigationStack::processNextTransition() {
    if (queue_.empty() || destroying_) {
        return;
    }
    UINavigationTransition& entry = queue_.front();
    std::shared_ptr<UIViewController> from = getTopViewController();
    switch (entry.kind) {
    case UINavigationTransition::TK_Push:
    case UINavigationTransition::TK_Replace:
        if (entry.kind == UINavigationTransition::TK_Replace && !stack_.empty()) {
            removeTop();
        }
        stack_.push_back(entry.viewController);
        break;
    case UINavigationTransition::TK_Pop:
    case UINavigationTransition::TK_PopToRoot:
        if (!stack_.empty()) {
            removeTop();
        }
        while (entry.kind == UINavigationTransition::TK_PopToRoot && stack_.size() >= 2) {
            removeTop();
        }
        entry.viewController = getTopViewController();
        break;
    case UINavigationTransition::TK_PopAll:
        while (!stack_.empty()) {
            removeTop();
        }
        entry.viewController.reset();
        break;
    case UINavigationTransition::TK_InProgress:
        return; // its end processes the queue
    default:
        queue_.pop_front();
        return;
    }
    const std::uint32_t queuedKind = entry.kind;
    entry.kind = UINavigationTransition::TK_InProgress;
    // The entry stays at the front until it finishes; copies keep the controllers alive through the
    // callbacks, which may queue further entries (the deque keeps the front where it is).
    const std::shared_ptr<UIViewController> to = entry.viewController;
    const std::uint32_t animation = entry.animation;
    const std::shared_ptr<AnyData> data = entry.transitionData;
    if (willStartTransitionCallback) {
        const UINavigationTransition started = entry;
        willStartTransitionCallback(this, started, queuedKind);
    }
    performTransition(from, to, animation, data.get());
}

void UINavigationStack::performTransition(const std::shared_ptr<UIViewController>& from,
                                          const std::shared_ptr<UIViewController>& to,
                                          std::uint32_t animation, AnyData* transitionData) {
    const utils::AliveFlag::Watch alive = alive_.watch();
    if (from) {
        from->setAppearanceState(AS_WillDisappear, to.get(), nullptr);
        if (!alive.alive()) {
            return;
        }
    }
    const UISize containerSize = container_ ? container_->getSize() : UISize{0, 0};
    const float offset = containerSize.width + (container_ ? container_->getPosition().x : 0.0f);
    std::shared_ptr<UIView> toView;
    if (to) {
        toView = to->getView();
        if (toView) {
            toView->setSize(containerSize);
            toView->setAutoresizingMask(ui::kResizeStretch);
            if (container_) {
                container_->addChild(toView);
            }
        }
        if (UIViewManager* manager = getUIViewManager()) {
            if (UIWindow* window = manager->getWindow()) {
                window->setPreferredStyle(to->getPreferredWindowStyle());
            }
        }
        to->setAppearanceState(AS_WillAppear, from.get(), transitionData);
        if (!alive.alive()) {
            return;
        }
    }
    const std::shared_ptr<UIView> fromView = (from && from->isViewLoaded()) ? from->getView() : nullptr;
    if (to && navigationStackSlides(animation)) {
        const float sign = animation == 1 ? 1.0f : -1.0f;
        if (toView) {
            toView->setPosition({-sign * offset, 0});
        }
        const std::weak_ptr<UIViewController> weakFrom = from;
        const std::weak_ptr<UIViewController> weakTo = to;
        const std::weak_ptr<UIView> weakFromView = fromView;
        UIAnimation::animate(
            UIAnimation::manager(), kSlideDuration,
            [this, fromView, toView, weakTo, sign, offset](UIAnimationController*) {
                if (fromView) {
                    fromView->setPosition({sign * offset, 0});
                }
                if (toView) {
                    toView->setPosition({0, 0});
                }
                if (const std::shared_ptr<UIViewController> incoming = weakTo.lock()) {
                    incoming->setAppearanceState(ownerState(), nullptr, nullptr);
                }
            },
            [this, alive, weakFrom, weakFromView](UIAnimationResult, UIAnimationTrack*) {
                if (const std::shared_ptr<UIView> view = weakFromView.lock()) {
                    view->removeFromParent(true);
                }
                if (const std::shared_ptr<UIViewController> outgoing = weakFrom.lock()) {
                    outgoing->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
                }
                // The stack goes on also when the incoming controller has gone meanwhile, so that the
                // requests behind this one are not stuck; not when the stack itself is being destroyed.
                if (alive.alive()) {
                    finishTransition();
                }
            },
            UIEasing::CubicOut, kNavigationSlideOptions, this, nullptr);
        return;
    }
    if (fromView) {
        fromView->removeFromParent(true);
    }
    if (from) {
        from->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    }
    if (to) {
        if (toView) {
            toView->setPosition({0, 0});
        }
        to->setAppearanceState(ownerState(), nullptr, nullptr);
    }
    if (alive.alive()) {
        finishTransition();
    }
}

void UINavigationStack::finishTransition() {
    KV_CHECK_MSG(!queue_.empty(), "!transitionQueue_.empty()");
    const UINavigationTransition finished = std::move(queue_.front());
    queue_.pop_front();
    if (didFinishTransitionCallback) {
        didFinishTransitionCallback(this, finished);
    }
    processNextTransition();
}

} // namespace ui
