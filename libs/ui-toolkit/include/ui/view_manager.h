#pragma once

#include <memory>

// What the views and view controllers need of the window's view manager: the first responder, the root and
// content views, and modal presentation. The view manager itself (layers, event routing, overlays)
// implements this interface; views and controllers reach the one of their window through
// ui::getUIViewManager.
//
// Thread: main thread only.

namespace ui {

class AnyData;
class UIRunLoop;
class UIView;
class UIViewController;
struct UIDragAndDropData;
struct UIEvent;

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

    // Starts a drag-and-drop operation (event: the press that starts it, or null); false when refused (the
    // default refuses).
    virtual bool beginDragAndDrop(const std::shared_ptr<UIDragAndDropData>&, const UIEvent*) { return false; }
};

// The window's view manager, or null before one exists.
UIViewManager* getUIViewManager();
void setUIViewManager(UIViewManager* manager);

// 1, 2, 3 ... on successive calls, process-wide.
int nextUniqueId();

} // namespace ui
