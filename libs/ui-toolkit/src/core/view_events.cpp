#include "ui/event.h"
#include "ui/event_handler.h"
#include "ui/event_recognizer.h"
#include "ui/view.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

namespace ui {

namespace {

// A focus walk stops after this many links even when the chain never comes back to its start (a chain that
// runs into a smaller ring, or into a view linked to itself).
constexpr int kEventsMaxResponderWalk = 4096;

} // namespace

// ---- dispatch

std::uint32_t UIView::dispatchEvent(UIEventDispatch& dispatch, bool toChildren) {
    assertOnOwnerThread();
    const std::uint8_t mode = userInteractionMode_;
    if (hidden_ || !(alpha_.target() > 0) || mode == UIM_UserInteractionDisabled ||
        (!enabled_ && (mode & UIM_EvenWhenDisabled) == 0)) {
        return DR_NotHandled;
    }
    // Handlers may remove this view (or its parent) from the tree while the event travels.
    const std::shared_ptr<UIView> keepAlive = weak_from_this().lock();
    const UIEvent& event = *dispatch.getEvent(receivesRawPointerEvents_);
    bool own = (mode & 1) != 0;
    std::uint32_t result = DR_NotHandled;
    bool passOn = toChildren;
    if (eventHandler_ != nullptr) {
        UIEventResult r;
        eventHandler_->processEvent(r, dispatch);
        if ((r.flags & kEventResultStop) != 0) {
            passOn = false;
        }
        if ((r.flags & kEventResultCounts) != 0) {
            own = false;
            result = r.handled ? DR_Handled : DR_NotHandled;
        }
    }
    if (passOn && (!clipsToBounds_ || isEventInside(event, true))) {
        const std::uint32_t r = dispatchToChildren(dispatch, event);
        if (r != DR_NotHandled) {
            if (eventHandler_ != nullptr) {
                eventHandler_->onEventDispatched(dispatch);
            }
            return r;
        }
    }
    if (!own) {
        if (result != DR_NotHandled) {
            capture(dispatch);
        }
    } else {
        result = runOwnHandlers(dispatch, event);
    }
    if (eventHandler_ != nullptr) {
        eventHandler_->onEventDispatched(dispatch);
    }
    return result;
}

std::uint32_t UIView::dispatchToChildren(UIEventDispatch& dispatch, const UIEvent&) {
    for (std::size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) {
            continue; // the array shrank under a handler
        }
        if (children_[i].sort_index < 0 || !children_[i].view) {
            continue;
        }
        const std::shared_ptr<UIView> child = children_[i].view;
        const std::uint32_t r = child->dispatchEvent(dispatch, true);
        if (r != DR_NotHandled) {
            return r;
        }
    }
    return DR_NotHandled;
}

std::uint32_t UIView::runOwnHandlers(UIEventDispatch& dispatch, const UIEvent& event) {
    if (eventRecognizer_) {
        const std::shared_ptr<UIEventRecognizer> chain = eventRecognizer_;
        if (chain->handleEvent(dispatch)) {
            capture(dispatch);
            return DR_Handled;
        }
    }
    bool handled = false;
    switch (event.type) {
    case ui::UET_PointerDown:
        handled = onPointerDown(event);
        break;
    case ui::UET_PointerUp:
        onPointerUp(event);
        handled = true;
        break;
    case ui::UET_PointerMove:
        onPointerMove(event);
        handled = true;
        break;
    case ui::UET_PointerHover:
        handled = onPointerHover(event);
        break;
    case ui::UET_KeyDown:
        handled = onKeyDown(event);
        if (!handled && takesKeyboardFocus_ && isEnabled() &&
            (event.key.keyCode == UIKeyCode::Space || event.key.keyCode == UIKeyCode::Enter) &&
            isFirstResponder()) {
            handled = onKeyboardActivate(event);
        }
        break;
    case ui::UET_KeyUp:
        handled = onKeyUp(event);
        break;
    case ui::UET_Character:
        handled = onCharacter(event);
        break;
    case ui::UET_Drop:
        handled = onDrop(event);
        break;
    default:
        handled = onEvent(event);
        break;
    }
    if (handled) {
        capture(dispatch);
        return DR_Handled;
    }
    if (userInteractionMode_ == UIM_UserInteractionBlocking && isEventInside(event, false)) {
        capture(dispatch);
        return DR_Blocked;
    }
    return DR_NotHandled;
}

void UIView::capture(UIEventDispatch& dispatch) {
    if (dispatch.handlerView) {
        return;
    }
    KV_CHECK(userInteractionMode_ != UIM_UserInteractionDisabledForViewOnly);
    dispatch.handlerView = weak_from_this().lock();
}

bool UIView::handleBroadcastEvent(const UIEvent& event) {
    KV_CHECK(event.type >= ui::UET_InputDeviceChanged);
    if (event.type == ui::UET_ScaleChanged || event.type == ui::UET_WindowClosing) {
        releaseSurfaceCache(false);
        markForRedraw();
    }
    return onEvent(event);
}

void UIView::cancelPointer(const UIEvent* event, std::uint32_t flags) {
    if (event == nullptr) {
        return;
    }
    const std::shared_ptr<UIView> keepAlive = weak_from_this().lock();
    if ((flags & kCancelPointerNotAncestors) == 0) {
        for (UIView* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
            if (ancestor->eventHandler_ != nullptr) {
                ancestor->eventHandler_->onPointerCancel(*event);
            }
        }
    }
    if ((flags & kCancelPointerDescendants) != 0) {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i].sort_index < 0 || !children_[i].view) {
                continue;
            }
            const std::shared_ptr<UIView> child = children_[i].view;
            child->cancelPointer(event, flags | kCancelPointerNotAncestors);
        }
        for (std::shared_ptr<UIEventRecognizer> r = eventRecognizer_; r; r = r->next()) {
            r->onPointerCancel(*event);
        }
    }
    onPointerCancel(*event);
}

// ---- hit testing

bool UIView::pointInside(math::vec2 local, const UIEvent*, int) const {
    const UISize s = getSize();
    return local.x >= 0 && local.x <= s.width && local.y >= 0 && local.y <= s.height;
}

bool UIView::containsWindowPoint(const math::vec2& point) const {
    return pointInside(convertFromWindow(point), nullptr, 0);
}

bool UIView::isPointerInside(const UIEvent& event, math::vec2* local, int pointerIndex) const {
    if (hidden_ || !(alpha_.target() > 0) || !isPointerClassEvent(event.type) || pointerIndex < 0 ||
        pointerIndex >= event.pointer.pointerCount || pointerIndex >= ui::kMaxEventPointers) {
        return false;
    }
    const UIPointerEntry& entry = event.pointer.pointers[pointerIndex];
    const math::vec2 point = convertFromWindow({static_cast<float>(entry.x), static_cast<float>(entry.y)});
    if (!pointInside(point, &event, pointerIndex)) {
        return false;
    }
    if (local != nullptr) {
        *local = point;
    }
    return true;
}

bool UIView::isEventInside(const UIEvent& event, bool fallback) const {
    if ((event.type == ui::UET_PointerDown || event.type == ui::UET_PointerHover) &&
        event.pointer.pointerCount > 0) {
        const UIPointerEntry& entry = event.pointer.pointers[0];
        return pointInside(convertFromWindow({static_cast<float>(entry.x), static_cast<float>(entry.y)}),
                           &event, 0);
    }
    if (event.type == ui::UET_Wheel) {
        return pointInside(
            convertFromWindow({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)}), &event,
            0);
    }
    return fallback;
}

bool UIView::toLocalEvent(const UIEvent& event, UIEvent& out) const {
    return event.toLocalCoordinates(*this, out);
}

bool UIView::onDrop(const UIEvent& event) {
    if (!dropHandler_) {
        return false;
    }
    return pointInside(convertFromWindow({event.drop.x, event.drop.y}), &event, 0);
}

// ---- handlers and recognisers

void UIView::setEventHandler(UIEventHandler* handler) {
    if (handler == eventHandler_) {
        return;
    }
    if (eventHandler_ != nullptr) {
        eventHandler_->onAttached(false, this);
    }
    eventHandler_ = handler;
    if (handler != nullptr) {
        handler->onAttached(true, this);
    }
}

void UIView::addEventRecognizer(const std::shared_ptr<UIEventRecognizer>& recognizer) {
    if (!recognizer) {
        return;
    }
    if (eventRecognizer_) {
        eventRecognizer_->appendRecognizer(recognizer);
    } else {
        eventRecognizer_ = recognizer;
        recognizer->bindView(this, true);
    }
}

void UIView::removeAllEventRecognizers() {
    if (eventRecognizer_) {
        const std::shared_ptr<UIEventRecognizer> head = eventRecognizer_;
        eventRecognizer_.reset();
        head->detach();
    }
}

// ---- focus chain

void UIView::setNextFirstResponder(const std::shared_ptr<UIView>& view) {
    KV_CHECK(view != nullptr);
    KV_CHECK_MSG(view->hasPreviousResponder_ == false ||
                     (nextFirstResponder_.lock() == view || view.get() == this),
                 "Invalid responder chain. Remove view from current chain before adding to new!\n");
    nextFirstResponder_ = view;
    view->hasPreviousResponder_ = true;
}

std::shared_ptr<UIView> UIView::getNextFirstResponder() const {
    std::shared_ptr<UIView> next = nextFirstResponder_.lock();
    return next.get() == this ? nullptr : next;
}

void UIView::setSelfAsNextResponder() {
    nextFirstResponder_ = weak_from_this();
}

bool UIView::isResponderChainHead() const {
    return !hasPreviousResponder_ && nextFirstResponder_.lock() != nullptr;
}

bool UIView::becomeFirstResponder() {
    UIViewManager* manager = ui::getUIViewManager();
    const std::shared_ptr<UIView> self = weak_from_this().lock();
    return manager != nullptr && self != nullptr && manager->setFirstResponder(self);
}

void UIView::resignFirstResponder() {
    UIViewManager* manager = ui::getUIViewManager();
    if (manager != nullptr) {
        if (const std::shared_ptr<UIView> self = weak_from_this().lock()) {
            manager->resignFirstResponder(self);
        }
    }
}

bool UIView::isFirstResponder() const {
    UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr && manager->isFirstResponder(this);
}

bool UIView::onBecomeFirstResponder(UIView* previous) {
    if (hidden_ || !(alpha_.target() > 0)) {
        return false;
    }
    bool accepts = false;
    if (takesKeyboardFocus_) {
        accepts = isEnabled();
        if (accepts) {
            setNeedsDisplay(false); // the focus ring
        }
    } else if (previous == nullptr) {
        // Without a previous first responder only a chain head (or a chain of one) takes the focus.
        accepts = !hasPreviousResponder_ && nextFirstResponder_.lock() != nullptr;
    } else if (!hasPreviousResponder_) {
        accepts = nextFirstResponder_.lock() != nullptr;
    } else {
        // Reachable from the previous first responder by following next links.
        const std::shared_ptr<UIView> start = previous->nextFirstResponder_.lock();
        std::shared_ptr<UIView> w = start;
        for (int steps = 0; w && steps < kEventsMaxResponderWalk; ++steps) {
            if (w.get() == this) {
                accepts = true;
                break;
            }
            std::shared_ptr<UIView> next = w->nextFirstResponder_.lock();
            if (next == start || next == w) {
                break;
            }
            w = std::move(next);
        }
    }
    if (accepts) {
        for (UIView* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
            ancestor->onDescendantBecameFirstResponder(this);
        }
    }
    return accepts;
}

} // namespace ui
