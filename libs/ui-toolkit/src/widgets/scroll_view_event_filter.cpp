#include "widgets/scroll_view_event_filter.h"

#include "ui/event_target.h"
#include "ui/scroll_view.h"
#include "ui/view_manager.h"

namespace ui {

UIEventResult UIScrollViewEventFilter::onPointerDown(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    pressed_ = scrollView_->onPointerDown(event);
    mayRedirect_ = true;
    return {pressed_, kEventResultCounts};
}

void UIScrollViewEventFilter::cancelTracking(const UIEvent& event) {
    scrollView_->onPointerCancel(event);
    pressed_ = false;
    mayRedirect_ = false;
}

void UIScrollViewEventFilter::onEventDispatched(UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIEvent* event = dispatch.getEvent(false);
    if (event == nullptr || event->type != UET_PointerDown) {
        return;
    }
    const std::shared_ptr<UIView> target = dispatch.handlerView;
    pressedView_ = target;
    if (!target || !mayRedirect_) {
        return;
    }
    UIViewManager* manager = getUIViewManager();
    UIView* responder = manager != nullptr ? manager->getFirstResponder() : nullptr;
    if (responder != nullptr) {
        if (target.get() == scrollView_) {
            return;
        }
        const bool responderInside = responder == scrollView_ || responder->isDescendantOf(scrollView_);
        if (responder != target.get() && responderInside) {
            // Another focused view inside: only a nested scroll view keeps the gesture for itself.
            auto* nested = dynamic_cast<UIScrollView*>(target.get());
            if (nested != nullptr && nested->handlesOwnEvents() && nested->isEnabled()) {
                cancelTracking(*event);
            }
            return;
        }
        cancelTracking(*event);
        return;
    }
    if (pressed_ && target.get() == scrollView_) {
        scrollView_->becomeFirstResponder();
    }
}

UIEventResult UIScrollViewEventFilter::onPointerMove(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!pressed_) {
        return {false, 0};
    }
    scrollView_->onPointerMove(event);
    if (mayRedirect_ && scrollView_->isScrolling()) {
        const std::shared_ptr<UIView> pressed = pressedView_.lock();
        pressedView_.reset();
        if (pressed && pressed.get() != scrollView_) {
            pressed->cancelPointer(&event, kCancelPointerNotAncestors);
        }
        scrollView_->redispatching_ = true;
        scrollView_->cancelPointer(&event, kCancelPointerDescendants);
        scrollView_->becomeFirstResponder();
        scrollView_->redispatching_ = false;
        mayRedirect_ = false;
    }
    return {true, kEventResultCounts | (mayRedirect_ ? 0u : kEventResultStop)};
}

UIEventResult UIScrollViewEventFilter::onPointerUp(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!pressed_) {
        return {false, 0};
    }
    pressedView_.reset();
    scrollView_->onPointerUp(event);
    pressed_ = false;
    return {true, kEventResultCounts | (mayRedirect_ ? 0u : kEventResultStop)};
}

UIEventResult UIScrollViewEventFilter::onPointerHover(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    scrollView_->onPointerHover(event);
    return {false, kEventResultCounts | (mayRedirect_ ? 0u : kEventResultStop)};
}

UIEventResult UIScrollViewEventFilter::onPointerCancel(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (event.type == UET_PointerCancel) {
        pressed_ = false;
        scrollView_->onPointerCancel(event);
    }
    return {false, 0};
}

} // namespace ui
