#pragma once

#include <memory>

// What the views need of the window's view manager: the first responder and the root and content views.
// The view manager itself (layers, event routing, modal presentation) implements this interface; views
// reach the one of their window through ui::getUIViewManager.
//
// Thread: main thread only.

namespace ui {

class UIView;
class UIRunLoop;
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
    // The first responder, or null.
    virtual UIView* getFirstResponder() const { return nullptr; }
    // The run loop of the window, or null before the window runs one.
    virtual UIRunLoop* getRunLoop() const { return nullptr; }
    // Starts a drag-and-drop operation (event: the press that starts it, or null); false when refused.
    virtual bool beginDragAndDrop(const std::shared_ptr<UIDragAndDropData>&, const UIEvent*) { return false; }
};

// The window's view manager, or null before one exists.
UIViewManager* getUIViewManager();
void setUIViewManager(UIViewManager* manager);

// 1, 2, 3 ... on successive calls, process-wide.
int nextUniqueId();

} // namespace ui
