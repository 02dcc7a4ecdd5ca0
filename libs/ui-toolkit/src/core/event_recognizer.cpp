#include "ui/event_recognizer.h"

#include "ui/event_target.h"
#include "utils/assert.h"

namespace ui {

UIEventRecognizer::UIEventRecognizer(Action action, bool wantsRawEvent)
    : action_(std::move(action)), wantsRawEvent_(wantsRawEvent) {}

UIEventRecognizer::~UIEventRecognizer() {
    detach();
}

bool UIEventRecognizer::onPointerDown(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}
bool UIEventRecognizer::onPointerMove(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}
bool UIEventRecognizer::onPointerUp(const UIEvent&) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}
void UIEventRecognizer::onPointerCancel(const UIEvent&) {}
void UIEventRecognizer::onViewChanged(IUIEventTarget*) {}

bool UIEventRecognizer::dispatchToSelf(UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIEvent& event = *dispatch.getEvent(wantsRawEvent_);
    bool accepted = false;
    switch (event.type) {
    case UET_PointerDown:
        accepted = onPointerDown(event);
        break;
    case UET_PointerUp:
        accepted = onPointerUp(event);
        break;
    case UET_PointerMove:
        accepted = onPointerMove(event);
        break;
    default:
        return false;
    }
    return accepted && consumesEvents_;
}

bool UIEventRecognizer::handleEvent(UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool handled = false;
    // Each recogniser is held while it runs: an action may detach the chain or drop the last owner. A
    // chain dismantled during the walk ends the walk.
    std::shared_ptr<UIEventRecognizer> held = weak_from_this().lock();
    UIEventRecognizer* current = this;
    while (current != nullptr) {
        handled = current->dispatchToSelf(dispatch) || handled;
        held = current->next_;
        current = held.get();
    }
    return handled;
}

void UIEventRecognizer::appendRecognizer(std::shared_ptr<UIEventRecognizer> recognizer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(recognizer != nullptr);
    UIEventRecognizer* last = this;
    for (;;) {
        KV_CHECK_MSG(last != recognizer.get(), "next.get() != this");
        if (last->next_ == nullptr) {
            break;
        }
        last = last->next_.get();
    }
    last->next_ = std::move(recognizer);
    last->next_->bindView(last->view_, true);
}

void UIEventRecognizer::bindView(IUIEventTarget* view, bool wholeChain) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::shared_ptr<UIEventRecognizer> held = weak_from_this().lock();
    UIEventRecognizer* current = this;
    while (current != nullptr && current->view_ != view) {
        current->view_ = view;
        current->onViewChanged(view);
        if (!wholeChain) {
            break;
        }
        held = current->next_;
        current = held.get();
    }
}

void UIEventRecognizer::detach() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view_ != nullptr) {
        view_ = nullptr;
        onViewChanged(nullptr);
    }
    // Released before it is told, so a follower that is destroyed here cannot reach back into the chain.
    std::shared_ptr<UIEventRecognizer> follower = std::move(next_);
    if (follower != nullptr) {
        follower->detach();
    }
}

void UIEventRecognizer::notifyRecognized(const UIEvent& event) {
    // Either call may remove the recogniser from its view and drop its last owner: hold it while they
    // run, and call copies so that no callable is destroyed while it executes.
    const std::shared_ptr<UIEventRecognizer> held = weak_from_this().lock();
    const StateCallback stateCallback = stateCallback_;
    const Action action = action_;
    if (cancelsViewPointer_ && view_ != nullptr) {
        view_->cancelPointer(&event, 0);
    }
    if (stateCallback) {
        stateCallback(this, true);
    }
    if (action) {
        action(this, event);
    }
}

void UIEventRecognizer::notifyFailed() {
    if (stateCallback_) {
        const StateCallback callback = stateCallback_;
        callback(this, false);
    }
}

} // namespace ui
