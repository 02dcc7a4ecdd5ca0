#pragma once

#include "ui/drag_and_drop.h"
#include "ui/event.h"
#include "ui/first_responder_popup_view.h"
#include "ui/help_overlay.h"
#include "ui/notification_center.h"
#include "ui/ui_fwd.h"
#include "ui/ui_insets.h"
#include "ui/view.h"
#include "ui/view_manager.h"

#include <cstdint>
#include <memory>
#include <vector>

// The window's view manager: owns the layers above the root view (content, modal and overlay layers), routes
// every input event of the window to the right view (modal controllers, pass-through views, the view tree,
// the first responder), keeps the first responder (held weakly) and the pointer capture that comes with it,
// moves the focus with Tab, broadcasts window-wide events, presents modal controllers, shifts the content
// above the on-screen keyboard and runs drag-and-drop operations.
//
// Call flow: the window constructs it with its root view, attaches it (attach) and hands it every input
// event (handleEvent) and every broadcast (broadcastEvent); at closing, shutdown and teardown.
//
// Ownership: the layers and the popup are shared with the view tree; the first responder, the hovered view
// and the popup's target are weak; the window and the run loop are borrowed.
//
// Thread: main thread only; not re-entrant with respect to the first responder (every change clears it
// first, so callbacks that ask during a change see none).

namespace ui {

class UIViewManagerImpl : public UIViewManager {
public:
    // Modal presentation kinds.
    enum ModalKind : std::int32_t { MK_Plain = 0, MK_Dimmed = 1, MK_FullScreen = 2 };

    // Builds the layers inside `insets` of the root view and makes itself the process-wide view manager.
    UIViewManagerImpl(const std::shared_ptr<UIView>& root, const UIRect& insets);
    ~UIViewManagerImpl() override;
    UIViewManagerImpl(const UIViewManagerImpl&) = delete;
    UIViewManagerImpl& operator=(const UIViewManagerImpl&) = delete;

    // Stores the window's services; creates the tooltip and the root navigation controller (shown in the
    // content view), hands the graphics context to the images and attaches the notification centre to the
    // overlay layer.
    void attach(UIGraphicsContext* graphicsContext, UIRunLoop* runLoop, UIWindow* window);

    // ---- UIViewManager
    bool setFirstResponder(const std::shared_ptr<UIView>& view) override;
    bool setFirstResponder(const std::shared_ptr<UIView>& view, const UIEvent* event) override;
    void resignFirstResponder(const std::shared_ptr<UIView>& view) override;
    bool isFirstResponder(const UIView* view) const override;
    UIView* getFirstResponder() const override;
    UIView* getRootView() const override { return root_.get(); }
    UIView* getContentView() const override { return contentView_.get(); }
    UIGraphicsContext* getGraphicsContext() const override { return graphicsContext_; }
    UIWindow* getWindow() const override { return window_; }
    UIRunLoop* getRunLoop() const override { return runLoop_; }
    math::vec2 convertToScreen(math::vec2 point) const override;
    std::shared_ptr<UIBitmap> createScreenshot(UIView* view, std::uint32_t flags) override;
    float getWindowScale() const override;
    UIRect getCaptionRect() const override;
    bool showFirstResponderPopup(const std::shared_ptr<UIView>& content,
                                 const std::shared_ptr<UIView>& view) override;
    bool hideFirstResponderPopup(const UIView* view) override;
    bool beginDragAndDrop(const std::shared_ptr<UIDragAndDropData>& data, const UIEvent* event) override;
    bool endDragAndDrop(bool animateBack) override;
    // Before the window's drawing context goes: a drag in progress ends at once, and the tree (with a
    // drag's picture still flying) lets go of what it made on the context (surface caches, screenshots).
    void releaseGraphicsResources();
    std::int32_t getInputCapabilities() const override { return inputMode_ != 0 ? 3 : 1; }
    std::int32_t getLastInputDeviceKind() const override { return lastInputDeviceKind_; }

    // ---- events
    // The entry point of every window event; writes the answer into the source event's `handled`.
    bool handleEvent(UIEventDispatch& dispatch);
    // Calls every descendant of the root (not the root itself); true when at least one answered true.
    bool broadcastEvent(const UIEvent& event);

    // ---- layers
    const std::shared_ptr<UIView>& getContentViewShared() const { return contentView_; }
    UIView* getModalLayer() const { return modalLayer_.get(); }
    UIView* getOverlayLayer() const { return overlayLayer_.get(); }
    UIFirstResponderPopupView* getFirstResponderPopup() const { return popup_.get(); }
    void setCaptionView(const std::shared_ptr<UIView>& view);
    UIView* getCaptionView() const { return captionView_.get(); }
    // The view of the top modal controller, or the content view.
    std::shared_ptr<UIView> getTopContentView() const;

    // ---- modal controllers
    // Presents `controller` over the content; `kind` is a ModalKind.
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                    UIViewController* presenting, int kind, AnyData* transition) override;
    bool dismissModalViewController(bool animated) override;
    bool hasModalViewController() const override { return !modalStack_.empty(); }
    bool isTopModalViewController(const UIViewController* controller) const override;
    // Views that still receive pointer events while the top modal controller is shown (a popover's
    // pass-through views); cleared when the controller leaves.
    void setPassThroughViews(const UIViewController* controller, std::vector<std::weak_ptr<UIView>> views);
    // The root navigation controller, shown in the content view from attach on; the preferred window style
    // of its top controller goes to the window when the last modal controller leaves. Hidden and released
    // at teardown.
    UIViewController* getRootViewController() const override;
    UINavigationController* getRootNavigationController() const { return rootViewController_.get(); }
    // Makes `controller` the one controller of the root navigation controller (none when null).
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);

    // ---- help button, help overlay, tooltip, notifications
    void showHelp(const std::shared_ptr<UIView>& view) override;
    void hideHelp() override;
    void setHelpButtonAction(utils::FixedFunction<void()> action) override;
    void setHelpExtraAction(utils::FixedFunction<void()> action) override;
    void setHelpButtonVisible(bool visible, const math::vec2* anchor) override;
    // Creates the help button when missing and places it beside the caption buttons.
    void layoutHelpButton();
    // Shows the tooltip of the view under the window point; false while the help overlay is shown or when
    // no view there has a tooltip.
    bool updateToolTip(math::vec2 windowPoint) override;
    // Lets a shown tooltip fade out.
    void hideToolTip() override;
    UINotificationCenter* getNotificationCenter() const override { return notificationCenter_.get(); }
    UIHelpOverlay* getHelpOverlay() const { return helpOverlay_.get(); }
    UIToolTip* getToolTip() const { return toolTip_.get(); }
    UIButton* getHelpButton() const { return helpButton_.get(); }
    // The floating close button shows only while no caption view shows (the caption has its own) and lies
    // under the modal layer.
    void setFloatingCloseButtonVisible(bool visible, const math::vec2* point) override;
    UIButton* getFloatingCloseButton() const { return closeButton_.get(); }

    // ---- keyboard avoidance
    // The on-screen keyboard showed or moved (its rectangle in client pixels times the window scale) or hid
    // (visible false, null rectangle).
    void notifyOSKVisiblityChanged(bool visible, const UIRect* keyboard);
    bool isKeyboardVisible() const { return keyboardVisible_; }

    // ---- drag and drop
    bool handleDragEvent(UIEventDispatch& dispatch);
    const std::shared_ptr<UIDragAndDropData>& getDragOperation() const { return drag_; }
    UIView* getDropTarget() const { return dropTarget_.get(); }

    // ---- shut-down
    void shutdown();
    void teardown();

    // For tests and tools.
    UIView* getHoveredView() const { return hovered_.lock().get(); }
    bool isCaptureOnly() const { return captureOnly_; }
    const UIEvent& getLastPointerEvent() const { return lastPointerEvent_; }

private:
    struct ModalEntry {
        std::shared_ptr<UIViewController> controller;
        std::shared_ptr<UIView> view;
        std::shared_ptr<UIView> dimming;
        std::int32_t kind;
        std::vector<std::weak_ptr<UIView>> passThrough;
    };

    std::uint32_t routeHitTest(UIEventDispatch& dispatch);
    bool routeToFirstResponder(UIEventDispatch& dispatch);
    bool navigateFocus(const UIEvent& event);
    // The first view along `current`'s explicit focus chain (backwards: the links that lead to it) that
    // is visible, enabled and takes the focus; null when none does.
    std::shared_ptr<UIView> focusAlongChain(const std::shared_ptr<UIView>& current, const UIFocusOrder& order,
                                            bool backwards);
    // The first candidate of `order` from index `from` on (backwards: down from it) that takes the focus or
    // already holds it; null when none does.
    std::shared_ptr<UIView> focusInOrder(const UIFocusOrder& order, int from, bool backwards);
    // Enter and Escape that no view took: the help overlay closes on Escape; otherwise the default or
    // cancel view in scope (UIView::KeyRole) is pressed.
    bool applyKeyRole(const UIEvent& event);
    void afterRoute(UIEventDispatch& dispatch, const UIEvent& event);
    void updateHover(UIEventDispatch& dispatch, bool handled);
    void placeLayer(UIView& layer) const;
    // Dismissal of a popped entry: the first half runs at once, the second when the animation completes.
    void beginDismissal(ModalEntry& entry);
    void finishDismissal(ModalEntry& entry);
    void passPreferredStyle();
    // The help button's place without caption buttons or anchor.
    math::vec2 helpButtonPosition() const;
    // Shows the floating close button when it is wanted and no caption view shows.
    void updateFloatingCloseButton();
    struct CaptionBand {
        float top;    // the caption view's layout top
        float center; // the middle of its band, in its own coordinates
    };
    CaptionBand captionBand() const;
    std::shared_ptr<UIView> makeDragImage(UIDragAndDropData& data, const UIEvent* event);
    // The view that handled the drop event, or null.
    std::shared_ptr<UIView> sendDrop(int phase, math::vec2 point, UIView& to, bool toChildren);
    math::vec2 dragHomePosition(const UIDragAndDropData& data) const;
    void moveDragImage(UIDragAndDropData& data, math::vec2 point);
    void trackDropTarget(math::vec2 point, math::vec2 previous);
    void dropAt(math::vec2 point);

    UIRect insets_;
    std::shared_ptr<UIView> captionView_;
    std::shared_ptr<UIView> root_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIView> modalLayer_;
    std::shared_ptr<UINotificationCenter> notificationCenter_;
    std::shared_ptr<UIView> overlayLayer_;
    std::shared_ptr<UIButton> helpButton_;
    std::shared_ptr<UIButton> closeButton_;
    bool closeButtonWanted_ = false;
    std::shared_ptr<UIToolTip> toolTip_;
    std::shared_ptr<UIHelpOverlay> helpOverlay_;
    std::shared_ptr<UIFirstResponderPopupView> popup_;
    std::weak_ptr<UIView> firstResponder_;
    std::weak_ptr<UIView> hovered_;
    bool captureOnly_ = true;
    UIGraphicsContext* graphicsContext_ = nullptr;
    UIWindow* window_ = nullptr;
    UIRunLoop* runLoop_ = nullptr;
    std::shared_ptr<UINavigationController> rootViewController_;
    std::vector<ModalEntry> modalStack_;
    std::shared_ptr<UIDragAndDropData> drag_;
    std::shared_ptr<UIView> dropTarget_;
    UIEvent lastPointerEvent_;
    std::int32_t lastInputDeviceKind_ = 0;
    std::int32_t inputMode_ = 0;
    UIRect keyboardRect_{0, 0, -1, -1};
    bool keyboardVisible_ = false;
    bool keyboardCheckPending_ = false;
};

} // namespace ui
