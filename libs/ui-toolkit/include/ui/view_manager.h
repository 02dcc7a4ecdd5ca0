#pragma once

#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

#include "utils/fixed_function.h"

#include <cstdint>

#include <memory>

// What the views and view controllers need of the window's view manager: the first responder, the root
// and content views, modal presentation, the window's services, drag and drop and the first-responder
// popup. The view manager itself (layers, event routing, overlays, UIViewManagerImpl) implements this
// interface; views and controllers reach the one of their window through ui::getUIViewManager. Operations
// beyond the first five answer neutral defaults, so that a test double needs only those five.
//
// Thread: main thread only.

namespace ui {

class UIViewManager {
public:
    virtual ~UIViewManager() = default;

    // Makes the view the first responder when it accepts the focus; answers whether it did.
    virtual bool setFirstResponder(const std::shared_ptr<UIView>& view) = 0;
    // Takes the focus away when the view is the first responder; nothing otherwise.
    virtual void resignFirstResponder(const std::shared_ptr<UIView>& view) = 0;
    virtual bool isFirstResponder(const UIView* view) const = 0;
    virtual UIView* getRootView() const = 0;
    virtual UIView* getContentView() const = 0;
    // The first responder (also one that only holds the pointer capture of a press), or null.
    virtual UIView* getFirstResponder() const { return nullptr; }

    // The window's run loop; null when there is none (a test double without one).
    virtual UIRunLoop* getRunLoop() const { return nullptr; }
    // The window's scale, device pixels per point.
    virtual float getWindowScale() const { return 1.0f; }

    // Shows the controller modally over the content (kind 0 plain, 1 dimmed, 2 full screen); its
    // viewWillAppear receives the presenting controller and the data. A manager that presents nothing
    // (a test double, a window without a modal layer) keeps this default, which shows nothing.
    virtual void presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                            UIViewController* presenting, int kind, AnyData* transitionData);
    // Dismisses the top modal controller; false when there is none (the default has none).
    virtual bool dismissModalViewController(bool animated);
    virtual bool hasModalViewController() const { return false; }
    virtual bool isTopModalViewController(const UIViewController*) const { return false; }
    // The controller shown in the content view (the window's root navigation controller), or null.
    virtual UIViewController* getRootViewController() const { return nullptr; }

    // ---- help and notifications
    // Shows the help overlay for the view (the screen on top when empty), or hides it when it is shown.
    virtual void showHelp(const std::shared_ptr<UIView>&) {}
    // Hides the help overlay when it is shown and the top modal controller.
    virtual void hideHelp() {}
    // The actions of the overlay's central "Help" button and of its corner button.
    virtual void setHelpButtonAction(utils::FixedFunction<void()>) {}
    virtual void setHelpExtraAction(utils::FixedFunction<void()>) {}
    // Shows the tooltip of the view under the window point; false while the help overlay is shown.
    virtual bool updateToolTip(math::vec2) { return false; }
    virtual void hideToolTip() {}
    // Shows the help button (next to the anchor point when given, else beside the caption buttons) or
    // hides it.
    virtual void setHelpButtonVisible(bool, const math::vec2*) {}
    // Shows the window close button of its own (46 x 32, at the top-right corner of the content, or with
    // its top-left corner at the point when given), creating it on first use, or hides it. A tap asks the
    // window to close.
    virtual void setFloatingCloseButtonVisible(bool, const math::vec2*) {}
    virtual IUINotificationCenter* getNotificationCenter() const { return nullptr; }

    // ---- window services
    virtual UIGraphicsContext* getGraphicsContext() const { return nullptr; }
    virtual UIWindow* getWindow() const { return nullptr; }
    virtual math::vec2 convertToScreen(math::vec2 point) const { return point; }
    virtual std::shared_ptr<UIBitmap> createScreenshot(UIView*, std::uint32_t) { return {}; }
    // The area of the caption buttons in the root view's top-right corner ({top, left, bottom, right}).
    virtual UIRect getCaptionRect() const { return UIRect{0, 0, 0, 0}; }

    // ---- first responder
    // As setFirstResponder(view), with the event that caused the change (null for none).
    virtual bool setFirstResponder(const std::shared_ptr<UIView>& view, const UIEvent*) {
        return setFirstResponder(view);
    }
    // The popup with the cut/copy/paste actions of `view`; shown while `view` is the first responder.
    virtual bool showFirstResponderPopup(const std::shared_ptr<UIView>&, const std::shared_ptr<UIView>&) {
        return false;
    }
    virtual bool hideFirstResponderPopup(const UIView*) { return false; }

    // ---- drag and drop (at most one operation per window)
    virtual bool beginDragAndDrop(const std::shared_ptr<UIDragAndDropData>&, const UIEvent*) { return false; }
    virtual bool endDragAndDrop(bool) { return false; }

    // ---- input
    // Bit 1 touch, bit 2 keyboard and mouse.
    virtual std::int32_t getInputCapabilities() const { return 1; }
    // 1 touch, 2 pen, 3 mouse; 0 before any pointer event.
    virtual std::int32_t getLastInputDeviceKind() const { return 0; }

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The window's view manager, or null before one exists.
UIViewManager* getUIViewManager();
void setUIViewManager(UIViewManager* manager);

// 1, 2, 3 ... on successive calls, process-wide.
int nextUniqueId();

} // namespace ui
