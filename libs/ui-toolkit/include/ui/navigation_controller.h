#pragma once

#include "ui/graphics_types.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_stack.h"
#include "ui/ui_fwd.h"
#include "ui/ui_insets.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The controller that shows one controller at a time from its navigation stack, under a navigation bar (back
// button, title, icon, the shown controller's accessory, optional help button and brand strip). It is the
// base of the dialogs, the tab controller, the lightbox, the workflow frames and the window's root.
//
// Layout: the bar sits at the top (after the outer margins), the content container below it inside the
// content insets, whose top follows the bar's height (or the top strip's when that is shown). The stack
// places the shown controller's view into the container.
//
// Transitions: push, pop, replace, pop to root and pop all are queued on the stack and run only while this
// controller is on screen (between its viewWillAppear and viewDidDisappear); requests made at any other time
// or during a running transition wait and run in order. Animation values: 0 immediate, 1 the new view
// slides in from the left (going back), 2 from the right (going forward).
//
// Ownership: the stack holds the shown controllers (not child controllers: appearance is forwarded to the
// top one). The delegate is not owned.
//
// Thread: main thread only.

namespace ui {

class UINavigationItem {
public:
    virtual ~UINavigationItem() = default;
    std::shared_ptr<UIView> accessoryView;
    bool flag = false;
};

class IUINavigationControllerDelegate {
public:
    virtual ~IUINavigationControllerDelegate() = default;
    // operation: 1 push, 2 pop, 3 replace, 4 pop to root, 5 pop all, 0 other.
    virtual void transitionWillStart(UINavigationController*, UIViewController*, int, bool) {}
    virtual void transitionDidFinish(UINavigationController*, UIViewController*, bool) {}
};

class UINavigationController : public UIViewController {
public:
    using BackHandler = utils::FixedFunction<void(UINavigationController*, bool* handled, int argument)>;

    explicit UINavigationController(std::uint32_t components);
    ~UINavigationController() override;

    // ---- UIViewController
    void unloadView() override;
    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* other, AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(UIViewController* other) override;
    void viewDidDisappear() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    void onTitleChanged(const utils::WString& title) override;

    // ---- new operations
    virtual void onBackButtonPressed();
    virtual void updateNavigationBar(UIViewController* controller);

    // ---- stack
    void pushViewController(const std::shared_ptr<UIViewController>& controller, std::uint32_t animation,
                            std::shared_ptr<AnyData> transitionData = nullptr);
    void replaceTopViewController(const std::shared_ptr<UIViewController>& controller,
                                  std::uint32_t animation, std::shared_ptr<AnyData> transitionData = nullptr);
    bool popViewController(std::uint32_t animation, std::shared_ptr<AnyData> transitionData = nullptr);
    bool popToRootViewController(std::uint32_t animation);
    bool popAllViewControllers(std::uint32_t animation);
    // The controller last shown (set at the start of each transition), or null.
    UIViewController* getTopViewController() const { return shownController_; }
    UINavigationStack& getNavigationStack() { return stack_; }
    const UINavigationStack& getNavigationStack() const { return stack_; }

    // ---- bar and layout
    const std::shared_ptr<UINavigationBar>& getNavigationBar() const { return bar_; }
    const std::shared_ptr<UIView>& getContentContainer() const { return container_; }
    UIInsets getContentInsets() const { return contentInsets_; }
    void setContentInsets(const UIInsets& insets);
    void setOuterMargins(const UIInsets& margins);
    const UIInsets& getOuterMargins() const { return outerMargins_; }
    void setNavigationBarComponents(std::uint32_t components);
    std::uint32_t getNavigationBarComponents() const { return components_; }
    void setNavigationBarHeight(float height);
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarColor(const UIColor& color);
    void setContentAutoresizingMask(std::uint8_t mask);
    void setShowsTopStrip(bool shows);
    const std::shared_ptr<UIImageView>& getTopStrip() const { return topStrip_; }

    // The size the view is built with; (0, 0), the default, means the view manager's root view's size.
    void setPreferredViewSize(UISize size) { preferredViewSize_ = size; }

    void setDelegate(IUINavigationControllerDelegate* delegate) { delegate_ = delegate; }
    // Takes over the back button when set (it may report the press as handled).
    BackHandler backHandler;

private:
    void onTransitionWillStart(const UINavigationTransition& transition, std::uint32_t queuedKind);
    void onTransitionDidFinish(const UINavigationTransition& transition);
    void onChildTitleChanged(UIViewController* child);
    void installNavigationItem(const std::shared_ptr<UINavigationItem>& item);
    void placeContainer();

    UINavigationStack stack_;
    std::shared_ptr<UINavigationBar> bar_;
    std::uint32_t components_;
    UIViewController* shownController_ = nullptr;
    std::shared_ptr<UIView> container_;
    UIInsets contentInsets_{5, 80, 5, 50};
    UIInsets outerMargins_{0, 0, 0, 0};
    UIColor barColor_{0, 0, 0, 0};
    float barHeight_ = 60;
    UISize preferredViewSize_{0, 0};
    bool barHidden_ = false;
    bool showsTopStrip_ = false;
    std::shared_ptr<UIImageView> topStrip_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    IUINavigationControllerDelegate* delegate_ = nullptr;
};

} // namespace ui
