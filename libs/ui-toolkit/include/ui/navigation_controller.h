#pragma once

#include "ui/navigation_stack.h"
#include "ui/ui_insets.h"
#include "ui/view_controller.h"

#include <cstddef>
#include <memory>
#include <vector>

// A container that shows the top controller of a stack of controllers inside its own view, the window's
// root controller among them. Pushing hides the previous top and shows the new one; popping does the
// reverse. The top controller is the container's one child controller, so it follows the container's
// appearance (a stack shown in a window shows its top; a container taken down takes its top down).
//
// Transitions run at once: the animated flags are accepted and the changes are complete when the call
// returns. The navigation-bar components are kept for the bar; this container draws no bar.
//
// Ownership: the stack holds its controllers; a popped controller is stepped to AS_DidDisappear, its view
// leaves the container and is unloaded, and the stack lets go of it.
//
// Thread: main thread only.

namespace ui {

class UINavigationController : public UIViewController, public UINavigationStack {
public:
    explicit UINavigationController(int navigationBarComponents, int flags = 0);
    ~UINavigationController() override;

    // ---- UIViewController
    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* replaced, AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // ---- UINavigationStack
    std::shared_ptr<UIViewController> topViewController() const override;
    bool popViewController(bool animated, AnyData* transitionData) override;

    // The controller must belong to no stack (a failed check otherwise).
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                            AnyData* transitionData);
    // Pops every controller, the top first; false when the stack is empty.
    bool popAllViewControllers(bool animated);
    // The controller shown, or null.
    UIViewController* getTopViewController() const;
    std::size_t getViewControllerCount() const { return stack_.size(); }

    // Space kept free around the top controller's view.
    void setContentInsets(const UIInsets& insets);
    const UIInsets& getContentInsets() const { return contentInsets_; }
    int getNavigationBarComponents() const { return components_; }

private:
    void showTop();
    void hideTop();
    void placeTopView();

    int components_;
    UIInsets contentInsets_;
    std::vector<std::shared_ptr<UIViewController>> stack_;
};

} // namespace ui
