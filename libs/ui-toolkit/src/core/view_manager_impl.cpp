#include "ui/view_manager_impl.h"

#include "ui/on_screen_keyboard.h"

#include "ui/button.h"
#include "ui/focus_order.h"
#include "ui/help_overlay.h"
#include "ui/image.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/tool_tip.h"

#include "ui/event_handler.h"
#include "ui/event_target.h"
#include "ui/style.h"
#include "ui/window.h"
#include "utils/array.h"

namespace ui {

namespace {

// A Tab walk along a responder chain stops after this many links even when the chain never returns.
constexpr int kViewManagerMaxChainWalk = 4096;

// The ancestors of the first responder during one routed event, outermost last.
struct ViewManagerAncestor {
    UIView* view;
    UIEventHandler* handler;
    UIEventResult preview;
};
using ViewManagerAncestors = utils::InlineArray<ViewManagerAncestor, 64 * sizeof(ViewManagerAncestor)>;

bool viewManagerRoutesToFirstResponder(const UIEvent& event) {
    switch (event.type) {
    case UET_PointerUp:
    case UET_PointerMove:
    case UET_PointerCancel:
    case UET_KeyDown:
    case UET_KeyUp:
    case UET_Character:
        return true;
    case UET_KeyDownUnhandled:
        return event.key.keyCode == UIKeyCode::Tab;
    default:
        return false;
    }
}

bool viewManagerAllPointersUp(const UIEvent& raw) {
    const std::uint16_t count =
        raw.pointer.pointerCount < kMaxEventPointers ? raw.pointer.pointerCount : kMaxEventPointers;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (raw.pointer.pointers[i].phase != UIPointerPhase::Up) {
            return false;
        }
    }
    return true;
}

// Visible, enabled views of `role` below `view` in drawing order; hidden subtrees are not searched.
template<class Visit>
void viewManagerVisitKeyRoles(const UIView& view, UIView::KeyRole role, const Visit& visit) {
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const UIView::ChildEntry& entry = children[i];
        if (entry.sort_index < 0 || !entry.view || !entry.view->isVisible(false)) {
            continue;
        }
        if (entry.view->getKeyRole() == role && entry.view->isEnabled()) {
            visit(entry.view);
        }
        viewManagerVisitKeyRoles(*entry.view, role, visit);
    }
}

template<class Visit>
void viewManagerVisitDescendants(const UIView& view, const Visit& visit) {
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].sort_index < 0 || !children[i].view) {
            continue;
        }
        const std::shared_ptr<UIView> child = children[i].view;
        visit(*child);
        viewManagerVisitDescendants(*child, visit);
    }
}

} // namespace

UIViewManagerImpl::UIViewManagerImpl(const std::shared_ptr<UIView>& root, const UIRect& insets)
    : insets_(insets), root_(root) {
    KV_CHECK(root_ != nullptr);
    contentView_ = makeSharedUIView("viewma0-3#UIView", {0, 0}, {0, 0});
    modalLayer_ = makeSharedUIView("viewma0-1#UIView", {0, 0}, {0, 0});
    overlayLayer_ = makeSharedUIView("viewma0-2#UIView", {0, 0}, {0, 0});
    modalLayer_->setHidden(true);
    modalLayer_->setUserInteractionMode(UIM_UserInteractionBlocking);
    overlayLayer_->setUserInteractionMode(UIM_UserInteractionDisabledForViewOnly);
    for (UIView* layer : {contentView_.get(), modalLayer_.get(), overlayLayer_.get()}) {
        layer->setAutoresizingMask(ui::kResizeStretch);
        placeLayer(*layer);
    }
    root_->addChild(contentView_);
    root_->addChild(modalLayer_);
    root_->addChild(overlayLayer_);
    root_->sendChildToBack(contentView_);
    root_->setBackgroundColor(UIStyle::getColor(3));
    notificationCenter_ = std::make_shared<UINotificationCenter>();
    helpOverlay_ = std::make_shared<UIHelpOverlay>();
    popup_ = makeSharedView<UIFirstResponderPopupView>("viewma0-5#UIFirstResponderPopupView");
    root_->addChild(popup_);
    setUIViewManager(this);
}

UIViewManagerImpl::~UIViewManagerImpl() {
    teardown();
    if (getUIViewManager() == this) {
        setUIViewManager(nullptr);
    }
}

void UIViewManagerImpl::placeLayer(UIView& layer) const {
    const UISize size = root_->getSize();
    layer.setPosition({insets_.left, insets_.top});
    layer.setSize({size.width - insets_.left - insets_.right, size.height - insets_.top - insets_.bottom});
}

void UIViewManagerImpl::attach(UIGraphicsContext* graphicsContext, UIRunLoop* runLoop, UIWindow* window) {
    KV_ASSERT_OWNER_THREAD(thread_);
    graphicsContext_ = graphicsContext;
    runLoop_ = runLoop;
    window_ = window;
    if (!root_) {
        return; // torn down
    }
    if (!toolTip_) {
        toolTip_ = makeSharedView<UIToolTip>("viewma0-4#UIToolTip");
        root_->addChild(toolTip_);
    }
    if (!rootViewController_) {
        // The window's root shows its screens edge to edge: no bar, no insets.
        rootViewController_ = std::make_shared<UINavigationController>(UINavigationBar::Components::None);
        rootViewController_->setNavigationBarHidden(true);
        rootViewController_->setContentInsets(UIInsets{0, 0, 0, 0});
        rootViewController_->showInView(*contentView_, nullptr);
    }
    // Without a graphics context (a window without drawing), images keep the one they were given.
    if (graphicsContext != nullptr) {
        UIImage::setGraphicsContext(graphicsContext);
    }
    notificationCenter_->attach(overlayLayer_);
}

// ---- window services

math::vec2 UIViewManagerImpl::convertToScreen(math::vec2 point) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return window_ != nullptr ? window_->convertToScreen(point) : point;
}

std::shared_ptr<UIBitmap> UIViewManagerImpl::createScreenshot(UIView* view, std::uint32_t flags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return window_ != nullptr ? window_->createScreenshot(view, flags) : nullptr;
}

float UIViewManagerImpl::getWindowScale() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return window_ != nullptr ? window_->getScale() : 1.0f;
}

UIRect UIViewManagerImpl::getCaptionRect() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float width = root_ ? root_->getSize().width : 0;
    if (!captionView_ || captionView_->isHidden()) {
        return UIRect{0, width, 0, width};
    }
    const UISize caption = captionView_->getSize();
    return UIRect{0, width - caption.width, caption.height, width};
}

void UIViewManagerImpl::setCaptionView(const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view == captionView_) {
        return;
    }
    captionView_ = view;
    if (captionView_ && captionView_->getParent() != nullptr) {
        captionView_->bringToFront();
    }
    if (helpButton_) {
        layoutHelpButton();
    }
    updateFloatingCloseButton();
}

std::shared_ptr<UIView> UIViewManagerImpl::getTopContentView() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!modalStack_.empty()) {
        return modalStack_.back().view;
    }
    return contentView_;
}

// ---- first responder

bool UIViewManagerImpl::isFirstResponder(const UIView* view) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return view != nullptr && firstResponder_.lock().get() == view;
}

UIView* UIViewManagerImpl::getFirstResponder() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return firstResponder_.lock().get();
}

bool UIViewManagerImpl::setFirstResponder(const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return setFirstResponder(view, nullptr);
}

bool UIViewManagerImpl::setFirstResponder(const std::shared_ptr<UIView>& view, const UIEvent* event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<UIView> old = firstResponder_.lock();
    if (!view || view == old) {
        return false;
    }
    firstResponder_.reset();
    if (old) {
        const EventType last = lastPointerEvent_.type;
        if (last == UET_PointerDown || last == UET_PointerMove || last == UET_PointerHover) {
            old->cancelPointer(&lastPointerEvent_, 0);
            lastPointerEvent_.type = UET_None;
        }
        old->onResignFirstResponder();
        if (old->takesKeyboardFocus()) {
            old->setNeedsDisplay(false); // without its focus ring
        }
    }
    firstResponder_ = view;
    const bool accepted = view->onBecomeFirstResponder(old.get());
    const bool stillCurrent = firstResponder_.lock() == view;
    if (popup_ && popup_->getTarget() == view && stillCurrent) {
        popup_->show();
    } else if (popup_) {
        popup_->hide();
    }
    if (stillCurrent) {
        captureOnly_ = !accepted;
        if (accepted && keyboardVisible_) {
            if (event != nullptr && isPointerClassEvent(event->type)) {
                keyboardCheckPending_ = true;
            } else {
                notifyOSKVisiblityChanged(true, &keyboardRect_);
            }
        }
    }
    return accepted;
}

void UIViewManagerImpl::resignFirstResponder(const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<UIView> current = firstResponder_.lock();
    if (!current || (view && view != current)) {
        return;
    }
    OnScreenKeyboard::getInstance().notifyFocusLost();
    firstResponder_.reset();
    captureOnly_ = true;
    lastPointerEvent_.type = UET_None;
    current->onResignFirstResponder();
    if (current->takesKeyboardFocus()) {
        current->setNeedsDisplay(false);
    }
}

// ---- events

bool UIViewManagerImpl::handleEvent(UIEventDispatch& dispatch) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!root_) {
        dispatch.source->handled = 0;
        return false; // torn down
    }
    const UIEvent& event = *dispatch.getEvent(false);
    const EventType type = event.type;
    if (isPointerClassEvent(type) && event.pointer.deviceKind != UIPointerDevice{0}) {
        lastInputDeviceKind_ = static_cast<std::int32_t>(event.pointer.deviceKind);
    }
    switch (type) {
    case UET_PointerLeave:
        if (const std::shared_ptr<UIView> hovered = hovered_.lock()) {
            hovered->cancelPointer(&event, kCancelPointerDescendants);
        }
        hovered_.reset();
        dispatch.source->handled = 1;
        return true;
    case UET_PointerEnter:
        dispatch.source->handled = 1;
        return true;
    case UET_FocusLost:
        resignFirstResponder(nullptr);
        dispatch.source->handled = 1;
        return true;
    default:
        break;
    }
    if (type == UET_PointerDown) {
        endDragAndDrop(true);
    }
    bool handled = false;
    if (drag_) {
        handled = handleDragEvent(dispatch);
    } else {
        if (viewManagerRoutesToFirstResponder(event)) {
            handled = routeToFirstResponder(dispatch) || navigateFocus(event);
        } else {
            handled = routeHitTest(dispatch) != DR_NotHandled;
        }
        if (!handled && type == UET_KeyDownUnhandled) {
            handled = applyKeyRole(event);
        }
        if (type == UET_PointerDown && dispatch.handlerView.get() != getFirstResponder()) {
            if (handled && dispatch.handlerView) {
                setFirstResponder(dispatch.handlerView, &event);
            } else if (!handled) {
                resignFirstResponder(nullptr);
            }
        } else if (type == UET_PointerHover) {
            updateHover(dispatch, handled);
        }
    }
    afterRoute(dispatch, event);
    dispatch.source->handled = handled ? 1 : 0;
    return handled;
}

void UIViewManagerImpl::updateHover(UIEventDispatch& dispatch, bool handled) {
    const std::shared_ptr<UIView> hovered = hovered_.lock();
    if (hovered && hovered != dispatch.handlerView) {
        hovered->cancelPointer(dispatch.getEvent(false), kCancelPointerDescendants);
    }
    if (handled && dispatch.handlerView) {
        hovered_ = dispatch.handlerView;
    } else {
        hovered_.reset();
    }
}

void UIViewManagerImpl::afterRoute(UIEventDispatch& dispatch, const UIEvent& event) {
    if (isPointerClassEvent(event.type) && !firstResponder_.expired()) {
        lastPointerEvent_ = event;
    }
    if (event.type != UET_PointerUp) {
        return;
    }
    if (captureOnly_ && !firstResponder_.expired() && viewManagerAllPointersUp(*dispatch.raw)) {
        resignFirstResponder(nullptr);
    }
    if (keyboardCheckPending_ && keyboardVisible_) {
        const UIRect keyboard = keyboardRect_;
        notifyOSKVisiblityChanged(true, &keyboard);
    }
}

std::uint32_t UIViewManagerImpl::routeHitTest(UIEventDispatch& dispatch) {
    std::uint32_t result = DR_NotHandled;
    if (modalStack_.empty()) {
        result = root_->dispatchEvent(dispatch, true);
    } else {
        // Everything below the modal layer is out of reach; only these are offered, in this order. A view
        // offered the event may present another modal controller (a drop-down opening its list), which
        // grows the stack: the top entry's views are held by copy, not by a reference into it.
        const std::shared_ptr<UIView> topView = modalStack_.back().view;
        const std::vector<std::weak_ptr<UIView>> passThroughViews = modalStack_.back().passThrough;
        auto offer = [&dispatch, &result](const std::shared_ptr<UIView>& view) {
            if (result == DR_NotHandled && view) {
                result = view->dispatchEvent(dispatch, true);
            }
        };
        offer(captionView_);
        offer(overlayLayer_);
        if (popup_ && popup_->getContent()) {
            offer(popup_);
        }
        offer(topView);
        for (const std::weak_ptr<UIView>& passThrough : passThroughViews) {
            offer(passThrough.lock());
        }
        if (result == DR_NotHandled) {
            result = DR_Blocked;
        }
    }
    if (result == DR_Blocked) {
        dispatch.handlerView.reset();
        result = root_->dispatchEvent(dispatch, false);
    }
    return result;
}

bool UIViewManagerImpl::routeToFirstResponder(UIEventDispatch& dispatch) {
    std::shared_ptr<UIView> target = firstResponder_.lock();
    if (!target) {
        target = getTopContentView();
    }
    if (!target) {
        return false;
    }
    ViewManagerAncestors ancestors;
    for (UIView* v = target->getParent(); v != nullptr; v = v->getParent()) {
        ancestors.pushBack(ViewManagerAncestor{v, v->getEventHandler(), UIEventResult{}});
    }
    bool counted = false;
    for (std::size_t i = ancestors.size(); i-- > 0;) {
        ViewManagerAncestor& ancestor = ancestors[i];
        if (ancestor.handler == nullptr) {
            continue;
        }
        ancestor.handler->processEvent(ancestor.preview, dispatch);
        if ((ancestor.preview.flags & kEventResultCounts) != 0) {
            counted = ancestor.preview.handled;
        }
        if ((ancestor.preview.flags & kEventResultStop) != 0) {
            return counted;
        }
    }
    if (target->dispatchEvent(dispatch, false) != DR_NotHandled) {
        return true;
    }
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        ViewManagerAncestor& ancestor = ancestors[i];
        if ((ancestor.preview.flags & kEventResultCounts) != 0) {
            if (ancestor.preview.handled) {
                return true;
            }
            continue;
        }
        // The handler already previewed the event: the view alone answers now.
        UIEventHandler* handler = ancestor.view->getEventHandler();
        if (handler != nullptr) {
            ancestor.view->setEventHandler(nullptr);
        }
        const std::uint32_t result = ancestor.view->dispatchEvent(dispatch, false);
        if (handler != nullptr && ancestor.view->getEventHandler() == nullptr) {
            ancestor.view->setEventHandler(handler);
        }
        if (result != DR_NotHandled) {
            return true;
        }
    }
    return false;
}

bool UIViewManagerImpl::navigateFocus(const UIEvent& event) {
    if ((event.type != UET_KeyDown && event.type != UET_KeyDownUnhandled) ||
        event.key.keyCode != UIKeyCode::Tab) {
        return false;
    }
    const std::shared_ptr<UIView> scope = modalStack_.empty() ? root_ : modalStack_.back().view;
    if (!scope) {
        return false;
    }
    // Tab follows an explicit chain first, then the reading order (UIFocusOrder) from the focused view on;
    // Shift+Tab goes the same ways backwards. Only the key again as unhandled (no view followed) wraps
    // around to the first view, or the last one backwards.
    const bool backwards = (event.key.modifiers & kModifierShift) != 0;
    const std::shared_ptr<UIView> current = firstResponder_.lock();
    const UIFocusOrder order(*scope, current.get());
    std::shared_ptr<UIView> result;
    if (current && event.type == UET_KeyDown) {
        result = focusAlongChain(current, order, backwards);
    }
    const int spot = order.currentSpot();
    if (!result && current && spot >= 0) {
        const int after = order.currentIsCandidate() ? spot + 1 : spot;
        result = focusInOrder(order, backwards ? spot - 1 : after, backwards);
    }
    if (!result && event.type == UET_KeyDownUnhandled) {
        const int last = static_cast<int>(order.candidates().size()) - 1;
        result = focusInOrder(order, backwards ? last : 0, backwards);
    }
    return result != nullptr;
}

std::shared_ptr<UIView> UIViewManagerImpl::focusAlongChain(const std::shared_ptr<UIView>& current,
                                                           const UIFocusOrder& order, bool backwards) {
    const auto step = [&order, backwards](const UIView& from) {
        return backwards ? order.previousInChain(from) : from.getNextFirstResponder();
    };
    std::shared_ptr<UIView> next = step(*current);
    for (int steps = 0; next && next != current && steps < kViewManagerMaxChainWalk; ++steps) {
        // A view that does not accept still went through the change; the walk goes on from it.
        if (next->isVisible(true) && next->isEnabled() && setFirstResponder(next, nullptr)) {
            return next;
        }
        next = step(*next);
    }
    return nullptr;
}

std::shared_ptr<UIView> UIViewManagerImpl::focusInOrder(const UIFocusOrder& order, int from, bool backwards) {
    const std::vector<std::shared_ptr<UIView>>& candidates = order.candidates();
    const int count = static_cast<int>(candidates.size());
    for (int i = from; i >= 0 && i < count; i += backwards ? -1 : 1) {
        const std::shared_ptr<UIView>& candidate = candidates[static_cast<std::size_t>(i)];
        // Wrapping around to the focused view itself keeps the focus where it is.
        const bool holds = candidate == firstResponder_.lock() && !captureOnly_;
        if (holds || setFirstResponder(candidate, nullptr)) {
            return candidate;
        }
    }
    return nullptr;
}

bool UIViewManagerImpl::applyKeyRole(const UIEvent& event) {
    const UIView::KeyRole role = event.key.keyCode == UIKeyCode::Enter    ? UIView::KeyRole::Default
                                 : event.key.keyCode == UIKeyCode::Escape ? UIView::KeyRole::Cancel
                                                                          : UIView::KeyRole::None;
    if (role == UIView::KeyRole::None || event.key.modifiers != 0) {
        return false;
    }
    if (role == UIView::KeyRole::Cancel && helpOverlay_ && helpOverlay_->isShown() &&
        isTopModalViewController(helpOverlay_.get())) {
        hideHelp();
        return true;
    }
    const std::shared_ptr<UIView> scope = modalStack_.empty() ? contentView_ : modalStack_.back().view;
    if (!scope) {
        return false;
    }
    // The last one met in drawing order lies on top.
    std::shared_ptr<UIView> target;
    viewManagerVisitKeyRoles(*scope, role, [&target](const std::shared_ptr<UIView>& view) { target = view; });
    return target && target->onKeyboardActivate(event);
}

bool UIViewManagerImpl::broadcastEvent(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!root_) {
        return false;
    }
    int answered = 0;
    viewManagerVisitDescendants(*root_, [&event, &answered](UIView& view) {
        if (view.handleBroadcastEvent(event)) {
            ++answered;
        }
    });
    if (event.type == UET_InputDeviceChanged) {
        inputMode_ = event.inputMode.mouseMode;
    } else if (event.type == UET_WindowClosing) {
        hideHelp();
    }
    return answered > 0;
}

// ---- first-responder popup

bool UIViewManagerImpl::showFirstResponderPopup(const std::shared_ptr<UIView>& content,
                                                const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!popup_ || popup_->getTarget() == view) {
        return false;
    }
    popup_->setTarget(view);
    popup_->setContent(content);
    if (view && isFirstResponder(view.get())) {
        popup_->show();
    } else {
        popup_->hide();
    }
    return true;
}

bool UIViewManagerImpl::hideFirstResponderPopup(const UIView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!popup_ || popup_->getTarget().get() != view) {
        return false;
    }
    popup_->setTarget(nullptr);
    popup_->setContent(nullptr);
    popup_->hide();
    return true;
}

} // namespace ui
