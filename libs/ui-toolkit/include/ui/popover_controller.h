#pragma once

#include "ui/popover_options.h"
#include "ui/popover_view.h"
#include "ui/run_loop_item.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The popover the application uses for dialogs, menus and the lightbox: it shows a content controller above
// the window, presented modally through the view manager, in a frame it draws itself (a polygon with an
// optional arrow pointing at the anchor) and places with the anchored placement (ui/popover_options.h). It
// fades (or slides) in and out in 0.3 s and is dismissed by its owner, by a tap outside, by Escape or the
// cancel event, or when the window loses activation (each as the options allow).
//
// Ownership: the controller must live in a shared pointer to be presented; the view manager holds it while
// it is shown. It holds the content controller (not as a child: it forwards the appearance steps itself) and
// the anchor view only weakly, so an anchor removed meanwhile neither dangles nor keeps the popover from
// going.
//
// Thread: main thread only.

namespace ui {

class UIPopoverController_Deprecated : public UIViewController, public IUIRunLoopItem {
public:
    static constexpr float kAnimationDuration = 0.3f;
    static constexpr float kArrowBand = 10;
    // Event type of a cancel request (from the window's shell).
    static constexpr std::int32_t kCancelEvent = 26;

    class UIPopoverBaseView;
    class UIPopoverShapeView;

    struct AnimationState {
        float alpha = 1;
        math::vec2 position{0, 0};
        UISize size{0, 0};
    };

    UIPopoverController_Deprecated();
    ~UIPopoverController_Deprecated() override;

    // ---- UIViewController
    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* other, AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(UIViewController* other) override;
    void viewDidDisappear() override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // ---- IUIRunLoopItem (never registered)
    std::int32_t onRunLoopUpdate(std::uint32_t, std::uint64_t) override { return 0; }

    // Stores the content and its root view. With options: they are copied and a content size of (0, 0)
    // becomes the content view's size. Without: the content view's size, palette colour 4, arrows 30.
    void setContentViewController(const std::shared_ptr<UIViewController>& content,
                                  const UIPopoverOptions* options);
    // The same for a plain view without a controller (panels that are views themselves); drops a content
    // controller set before.
    void setContentView(const std::shared_ptr<UIView>& view, const UIPopoverOptions* options);
    // Presents through the view manager (nothing without one); throws std::bad_weak_ptr unless owned by a
    // shared pointer.
    bool present(bool animated);
    // Dismisses the popover when it is the top modal controller shown, then calls the dismissal handler.
    void dismiss(std::uint32_t reason);
    bool isPresented() const { return presented_; }
    void setContentSize(UISize size);
    // Places the popover again from the options (also the anchor view's current frame).
    void updatePlacement();

    const UIPopoverOptions& getOptions() const { return options_; }
    const std::shared_ptr<UIPopoverBaseView>& getBaseView() const { return baseView_; }
    const std::shared_ptr<UIPopoverShapeView>& getShapeView() const { return shapeView_; }
    const std::shared_ptr<UIViewController>& getContentViewController() const { return contentController_; }
    const AnimationState& getStartState() const { return startState_; }
    const AnimationState& getTargetState() const { return targetState_; }

    // Reason 0: a tap outside; 1: dismissed by the popover itself (Escape, cancel, deactivation) or a caller.
    utils::FixedFunction<void(std::uint32_t)> onDismiss;
    utils::FixedFunction<void()> onDidDisappear;

    class UIPopoverBaseView : public UIView {
    public:
        UIPopoverBaseView(math::vec2 position, UISize size, UIPopoverController_Deprecated* controller);
        void onDraw(UIDrawContext&) override {}
        void onLayout(const UILayoutRecord& record) override;
        bool onEvent(const UIEvent& event) override;
        void detach() { controller_ = nullptr; }
        bool placing = false;

    private:
        UIPopoverController_Deprecated* controller_;
    };

    class UIPopoverShapeView : public UIView {
    public:
        UIPopoverShapeView(math::vec2 position, UISize size, const UIPopoverOptions* options);
        void onDrawShadow(UIDrawContext& context, math::vec2 offset, UISize size) override;
        void onDraw(UIDrawContext& context) override;
        void onLayout(const UILayoutRecord& record) override;
        bool onPointerDown(const UIEvent& event) override;
        // Whether a local point lies in the band on the arrow's side, outside the content.
        bool isInArrowBand(math::vec2 local) const;
        // The outline, clockwise from the top-left corner: at most 7 points.
        int buildPolygon(math::vec2* points) const;
        UIRect getRectRegion() const;

        utils::FixedFunction<void(const UIEvent&)> onOutsideTap;

    private:
        const UIPopoverOptions* options_;
    };

private:
    UIView* placementRootView() const;
    void applyPlacement();
    void animateBaseTo(const AnimationState& state, const void* owner);

    UIPopoverOptions options_;
    UIViewController* presenter_ = nullptr;
    bool presented_ = false;
    UIPopoverOptions bestPartial_;
    AnimationState startState_;
    AnimationState targetState_;
    AnimationState endState_;
    std::shared_ptr<UIPopoverBaseView> baseView_;
    std::shared_ptr<UIPopoverShapeView> shapeView_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIViewController> contentController_;
};

// The lighter popover: its content controller is a child controller shown inside a self-placing
// UIPopoverView; it fades in and out in 0.3 s and a tap outside the content dismisses it.
class UIPopoverController_2 : public UIViewController, public IUIRunLoopItem {
public:
    UIPopoverController_2(const std::shared_ptr<UIViewController>& content,
                          const UIPopoverViewOptions* options);
    ~UIPopoverController_2() override;

    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* other, AnyData* transitionData) override;
    void viewWillDisappear(UIViewController* other) override;
    void onViewLayout(UISize size, UISize previousSize) override;
    std::int32_t onRunLoopUpdate(std::uint32_t, std::uint64_t) override { return 0; }

    // Places the popover view from the options and presents it; throws std::bad_weak_ptr unless owned by a
    // shared pointer. False without a view manager.
    bool present(bool animated);
    bool isPresented() const { return presented_; }
    const std::shared_ptr<UIPopoverView>& getPopoverView() const { return popoverView_; }

private:
    void fadeTo(float alpha, const void* owner);

    UIPopoverViewOptions options_;
    std::shared_ptr<UIPopoverView> popoverView_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIViewController> contentController_;
    bool presented_ = false;
    math::vec2 anchorCentre_{0, 0};
};

} // namespace ui
