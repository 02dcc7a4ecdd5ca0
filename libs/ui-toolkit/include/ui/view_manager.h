#pragma once

#include "math/types.h"
#include "ui/ui_rect.h"

#include <cstdint>
#include <memory>

// What the views need of the window's view manager: the first responder and the root and content views,
// the window's services, drag and drop and the first-responder popup. The view manager itself (layers,
// event routing, modal presentation, UIViewManagerImpl) implements this interface; views reach the one of
// their window through ui::getUIViewManager. Operations beyond the first five answer neutral defaults, so
// that a test double needs only those five.
//
// Thread: main thread only.

class UIBitmap;
class UIGraphicsContext;

namespace ui {

class UIView;
class UIWindow;
class UIRunLoop;
struct UIEvent;
struct UIDragAndDropData;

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

    // ---- window services
    virtual UIGraphicsContext* getGraphicsContext() const { return nullptr; }
    virtual UIWindow* getWindow() const { return nullptr; }
    virtual UIRunLoop* getRunLoop() const { return nullptr; }
    virtual math::vec2 convertToScreen(math::vec2 point) const { return point; }
    virtual std::shared_ptr<UIBitmap> createScreenshot(UIView*, std::uint32_t) { return {}; }
    virtual float getWindowScale() const { return 1.0f; }
    // The area of the caption buttons in the root view's top-right corner ({top, left, bottom, right}).
    virtual UIRect getCaptionRect() const { return UIRect{0, 0, 0, 0}; }

    // ---- first responder
    // As setFirstResponder(view), with the event that caused the change (null for none).
    virtual bool setFirstResponder(const std::shared_ptr<UIView>& view, const UIEvent*) {
        return setFirstResponder(view);
    }
    virtual UIView* getFirstResponder() const { return nullptr; }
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
};

// The window's view manager, or null before one exists.
UIViewManager* getUIViewManager();
void setUIViewManager(UIViewManager* manager);

// 1, 2, 3 ... on successive calls, process-wide.
int nextUniqueId();

} // namespace ui
