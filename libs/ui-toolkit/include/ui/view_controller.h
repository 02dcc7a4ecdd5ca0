#pragma once

#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "utils/array.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>

// The base of every screen, dialog and container: a controller owns one view hierarchy, built lazily by
// onLoadView on first use and dropped again by unloadView; it may hold child controllers whose views live
// inside its own; and it passes through the appearance cycle
//
//     AS_DidDisappear -> AS_WillAppear -> AS_DidAppear -> AS_WillDisappear -> AS_DidDisappear
//
// which its owner (the view manager or a navigation container) drives when it shows or hides it. A request
// for a state further along the cycle steps through the states in between, and child controllers step in
// lock-step with their parent. From will-appear to did-appear and from will-disappear to did-disappear the
// controller's view takes no input.
//
// Ownership: controllers live in shared pointers; a parent owns its child controllers, the child's parent
// pointer is not an owner. The controller owns its root view; the default root view only points back at
// its controller, and the controller clears that pointer when it unloads or is destroyed.
//
// Thread: main thread only. The appearance callbacks may add and remove child controllers and release
// other references to the controller being stepped: the stepping keeps it alive until it returns.

namespace ui {

enum UIAppearanceState : std::int32_t {
    AS_DidDisappear = 0,
    AS_WillAppear = 1,
    AS_DidAppear = 2,
    AS_WillDisappear = 3,
};

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // ---- virtual operations, in slot order
    // Builds the view with onLoadView when it is not loaded, then loads the child controllers' views.
    virtual std::shared_ptr<UIView> loadViewIfNeeded();
    // Unloads the loaded child controllers first, then onUnloadView; nothing when the view is not loaded.
    virtual void unloadView();
    virtual int getPreferredWindowStyle() const { return 0; }
    // The item a navigation bar shows for the controller; none by default.
    virtual std::shared_ptr<UINavigationItem> getNavigationItem() const { return nullptr; }
    // Builds the view hierarchy; the default is an 800 x 600 UIViewControllerRootView at (0, 0).
    virtual std::shared_ptr<UIView> onLoadView();
    // Tears the hierarchy down; the default detaches a default root view from the controller.
    virtual void onUnloadView();
    virtual void viewWillAppear(UIViewController* replaced, AnyData* transitionData);
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear(UIViewController* replacing);
    virtual void viewDidDisappear() {}
    // From the default root view after its own layout pass.
    virtual void onViewLayout(UISize size, UISize previousSize);
    // From the default root view for UET_ScaleChanged.
    virtual void onScaleChanged(const UIEvent& event);
    virtual void onRootViewNotification() {}
    virtual void onWindowResized() {}
    virtual void onTitleChanged(const utils::WString& title);

    // ---- view
    // The view, built on first use.
    std::shared_ptr<UIView> getView();
    bool isViewLoaded() const { return viewLoaded_; }

    // ---- child controllers
    // The child must be in AS_DidDisappear and belong to no other parent (fatal otherwise); it is brought to
    // this controller's state and appended once. Its view is not placed: the parent puts it where it wants.
    void addChildViewController(const std::shared_ptr<UIViewController>& controller);
    // Brings a child of this controller to AS_DidDisappear and drops it; nothing for another controller.
    // Its view stays where it is.
    void removeChildViewController(UIViewController* controller);
    UIViewController* getParentViewController() const { return parentController_; }
    const utils::Array<std::shared_ptr<UIViewController>>& getChildViewControllers() const {
        return childControllers_;
    }

    // ---- appearance
    // Steps along the cycle to `state` (fatal for a value outside it). `context` and `transitionData` reach
    // viewWillAppear of this controller and of every child, and `context` reaches viewWillDisappear.
    void setAppearanceState(std::int32_t state, UIViewController* context, AnyData* transitionData);
    std::int32_t getCurrentState() const { return appearanceState_; }
    // Adds the view to `parent` and steps to AS_DidAppear (the data goes to viewWillAppear); always true.
    bool showInView(UIView& parent, AnyData* transitionData);
    // Steps to AS_WillDisappear and AS_DidDisappear, then unloads the view.
    void hideAndUnload();

    // ---- title and navigation
    // A changed title is stored, then onTitleChanged and the hosting stack's title-changed callback run.
    void setTitle(const char16_t* title);
    const utils::WString& getTitle() const { return title_; }
    UINavigationStack* getNavigation() const { return navigation_; }
    void setNavigation(UINavigationStack* navigation) { navigation_ = navigation; }
    // Queues a pop of the hosting stack when this controller is its top entry; false otherwise.
    bool popFromNavigation(std::uint32_t animation, std::shared_ptr<AnyData> transitionData);

    // ---- modal presentation through the window's view manager (nothing without one)
    // The presented controller's viewWillAppear receives this controller and the data.
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller, int kind,
                                    AnyData* transitionData);
    // False when there is no view manager or nothing was presented.
    bool dismissModalViewController(int animated);

    // Controllers alive in the process.
    static int liveCount();

protected:
    // Ends the process in debug builds when called off the thread the controller was made on. Work that
    // other threads hand to a controller (posted tasks, completions) checks it where it arrives.
    void assertOnOwnerThread() const { KV_ASSERT_OWNER_THREAD(thread_); }

private:
    void enterState(std::int32_t state, UIViewController* context, AnyData* transitionData);
    void detachDefaultRootView();

    UIViewController* parentController_ = nullptr;
    utils::Array<std::shared_ptr<UIViewController>> childControllers_{nullptr, 8};
    std::shared_ptr<UIView> view_;
    bool viewLoaded_ = false;
    utils::InlineWString<64> title_;
    UINavigationStack* navigation_ = nullptr;
    std::int32_t appearanceState_ = AS_DidDisappear;
    std::uint8_t savedInteractionMode_ = 0;
    sys::ThreadChecker thread_;
};

} // namespace ui
