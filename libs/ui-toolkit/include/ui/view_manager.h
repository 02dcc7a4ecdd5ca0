#pragma once

#include "math/types.h"

#include <cstdint>
#include <memory>

class UITextContext;

// What the views need of the window's view manager: the first responder and the root and content views.
// The view manager itself (layers, event routing, modal presentation) implements this interface; views
// reach the one of their window through ui::getUIViewManager.
//
// Thread: main thread only.

namespace ui {

class UIView;
class UIRunLoop;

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

    // What text input asks of the window; a view manager without a window keeps these defaults.
    virtual UIView* getFirstResponder() const { return nullptr; }
    // The text context of the window's graphics context, null before one is attached.
    virtual UITextContext* getTextContext() const { return nullptr; }
    virtual UIRunLoop* getRunLoop() const { return nullptr; }
    // Bit 1 touch, bit 2 keyboard and mouse (mouse interaction mode).
    virtual std::int32_t getInputCapabilities() const { return 3; }
    // The first-responder popup: shows `content` next to `view` while it is the first responder.
    virtual bool showFirstResponderPopup(const std::shared_ptr<UIView>&, const std::shared_ptr<UIView>&) {
        return false;
    }
    virtual bool hideFirstResponderPopup(const std::shared_ptr<UIView>&) { return false; }
    // Window points to screen pixels.
    virtual math::vec2 convertToScreen(math::vec2 windowPoint) const { return windowPoint; }
};

// The window's view manager, or null before one exists.
UIViewManager* getUIViewManager();
void setUIViewManager(UIViewManager* manager);

// 1, 2, 3 ... on successive calls, process-wide.
int nextUniqueId();

} // namespace ui
