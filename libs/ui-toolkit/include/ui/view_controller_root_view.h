#pragma once

#include "ui/ui_fwd.h"
#include "ui/view.h"

// The default root view of a view controller: a plain view that forwards its layout, window-resize,
// scale-change and root notifications to its controller while the controller's view is loaded. The
// controller sets and clears the back pointer; a detached root view forwards nothing.
//
// Thread: main thread only.

namespace ui {

class UIViewControllerRootView : public UIView {
public:
    UIViewControllerRootView(math::vec2 position, UISize size) : UIView(position, size) {}

    // With null the view is detached and its child lists are compacted.
    void setController(UIViewController* controller);
    UIViewController* getController() const { return controller_; }

    void onLayout(const UILayoutRecord& record) override;
    void onWindowResized() override;
    // Forwards UET_ScaleChanged; answers false for every event.
    bool onEvent(const UIEvent& event) override;
    void onRootNotification() override;

private:
    // The controller while it is attached and its view is loaded, else null.
    UIViewController* loadedController() const;

    UIViewController* controller_ = nullptr;
};

} // namespace ui
