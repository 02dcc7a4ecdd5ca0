#pragma once

#include "ui/graphics_types.h"
#include "ui/navigation_controller.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>
#include <vector>

// Shows a sequence of page views one at a time in a popover sized to the window: a bar with the title and a
// close button, previous and next arrows beside the page and a row of dots under it. Paging slides the pages
// through the navigation stack (each page wrapped in a PresentationController); the Left and Right keys and
// taps left or right of the current dot page too. The arrows hide during a slide and at the ends.
//
// Ownership: the popover holds the lightbox while it is shown; the lightbox holds the popover weakly.
//
// Thread: main thread only.

namespace ui {

// A controller whose root view is a given view.
class PresentationController : public UIViewController {
public:
    explicit PresentationController(std::shared_ptr<UIView> view) : view_(std::move(view)) {}
    std::shared_ptr<UIView> onLoadView() override { return view_; }
    void onUnloadView() override {}
    const std::shared_ptr<UIView>& getPageView() const { return view_; }

private:
    std::shared_ptr<UIView> view_;
};

// The lightbox's dot row.
class PageIndicator : public UIView {
public:
    static constexpr float kDotSpacing = 24;
    static constexpr float kCurrentRadius = 6;
    static constexpr float kDotRadius = 4;
    static constexpr float kTapSlack = 12;

    PageIndicator();
    ~PageIndicator() override;

    void onDraw(UIDrawContext& context) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;

    void setPages(int count, int current);
    int getPageCount() const { return pageCount_; }
    int getCurrentPage() const { return currentPage_; }
    // Where the current dot was drawn last; (0, 0) before, or with fewer than two pages.
    math::vec2 getCurrentDotCentre() const { return currentCentre_; }

    utils::FixedFunction<void()> onPrevious;
    utils::FixedFunction<void()> onNext;

private:
    int pageCount_ = 0;
    int currentPage_ = -1;
    UIColor currentColor_{0, 86.0f / 255.0f, 145.0f / 255.0f, 1};
    math::vec2 currentCentre_{0, 0};
};

class Lightbox : public UINavigationController, public IUINavigationControllerDelegate {
public:
    static constexpr float kArrowWidth = 40;
    static constexpr float kArrowHeight = 56;

    Lightbox();
    ~Lightbox() override;

    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* other, AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // ---- IUINavigationControllerDelegate
    void transitionWillStart(UINavigationController*, UIViewController*, int, bool) override;
    void transitionDidFinish(UINavigationController*, UIViewController*, bool) override;

    void addPage(std::shared_ptr<UIView> page);
    // 0 room for the side arrows, 1 none; applied to the insets once the view is loaded.
    void setInsetMode(int mode);
    // Presents the lightbox in a new popover; throws std::bad_weak_ptr unless owned by a shared pointer.
    void present();
    void showPage(int index, std::uint32_t animation);
    void showNext();
    void showPrevious();
    void close();

    // The content size of the popover for a root view of `root`.
    static UISize presentationSize(UISize root);

    int getCurrentPage() const { return currentPage_; }
    int getPageCount() const { return static_cast<int>(pages_.size()); }
    const std::shared_ptr<UIButton>& getPreviousButton() const { return previousButton_; }
    const std::shared_ptr<UIButton>& getNextButton() const { return nextButton_; }
    const std::shared_ptr<UIButton>& getCloseButton() const { return closeButton_; }
    const std::shared_ptr<PageIndicator>& getPageIndicator() const { return indicator_; }
    std::shared_ptr<UIPopoverController_Deprecated> getPopover() const { return popover_.lock(); }

    utils::FixedFunction<void()> onDismissed;

private:
    void updateArrows();
    void updateDots();

    std::vector<std::shared_ptr<UIView>> pages_;
    int currentPage_ = -1;
    std::shared_ptr<PageIndicator> indicator_;
    int insetMode_ = 0;
    UIColor arrowColor_{0, 86.0f / 255.0f, 145.0f / 255.0f, 1};
    std::shared_ptr<UIButton> previousButton_;
    std::shared_ptr<UIButton> nextButton_;
    std::shared_ptr<UIButton> closeButton_;
    bool previousVisible_ = false;
    bool nextVisible_ = false;
    std::weak_ptr<UIPopoverController_Deprecated> popover_;
};

} // namespace ui
