#pragma once

#include "ui/animation.h"
#include "ui/scroll_view.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// A white, clipped panel with a vertical list of item views in its own scroll view: it highlights the item
// under the pointer or the keyboard focus and reports the item the user chooses. It grows out of the
// rectangle of the selected item in 0.3 s and shrinks back onto it when it closes, so that the chosen item
// lands where the list was opened from. UIModalFlyout presents one modally through the view manager.
//
// Ownership: the item views are children of the scroll view's content; the flyout keeps raw pointers to
// them in display order. The owner (a drop-down list) fills the item and separator arrays and the
// selection fields and installs the handlers.
//
// Thread: main thread only.

namespace ui {

// The flyout's only child: a scroll view that hands presses and releases to its flyout, so that scrolling
// the list never chooses an item.
class UIFlyoutScrollView : public UIScrollView {
public:
    UIFlyoutScrollView(math::vec2 position, UISize size, UIFlyout* flyout);
    ~UIFlyoutScrollView() override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    bool wasDragged() const { return dragged_; }

private:
    UIFlyout* flyout_;
    bool dragged_ = false;
};

class UIFlyout : public UIView {
public:
    static constexpr float kAnimationSeconds = 0.3f;
    static constexpr float kMaxListHeight = 500;
    static constexpr int kLayoutVerticalList = 1;
    static constexpr int kOpenGrowFromItem = 1;

    struct Separator {
        int id = 0;
        int itemIndex = 0; // stands before the item with this index
        float y = -1;      // content y of the line, -1 until laid out
    };
    struct HitResult {
        std::shared_ptr<UIView> item;
        UIRect highlight;
    };

    UIFlyout(math::vec2 position, UISize size);
    ~UIFlyout() override;

    // ---- UIView
    void onDraw(UIDrawContext& context) override;
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    UIRect getContentBounds() const override;
    bool onBecomeFirstResponder(UIView* previous) override;

    // Opens a hidden flyout out of the anchor rectangle (window coordinates, its top left corner is the
    // anchor point), kept inside the window frame of `boundsView` (null: the flyout's parent).
    void show(const UIRect& anchorRect, UIView* boundsView);
    // Starts the closing animation of a visible flyout.
    void hide();
    // Selects and highlights a non-empty item, then asks onItemChosen (else onDismissRequest); a true answer
    // hides the flyout. Answers the handler's answer, false without item or handler.
    bool chooseItem(const std::shared_ptr<UIView>& item);
    // The item under a point in the flyout's coordinates; items that take their own input or are disabled
    // are never found.
    HitResult itemAtPoint(math::vec2 point) const;
    // The rectangle the item's highlight covers, in the flyout's coordinates.
    UIRect getItemHighlightRect(const UIView* item) const;
    std::shared_ptr<UIView> itemAtIndex(int index) const;
    int indexOfItem(const UIView* item) const;
    void layoutItems();

    // ---- items and separators (filled by the owner)
    void insertItem(const std::shared_ptr<UIView>& item, int index);
    void removeAllItems();
    int getItemCount() const { return static_cast<int>(items_.size()); }
    void addSeparator(int id, int itemIndex);
    // Separators at or after `index` move one item on (unsigned comparison: -1 moves none).
    void shiftSeparators(int index);
    int getSeparatorCount() const { return static_cast<int>(separators_.size()); }
    const Separator& getSeparator(int i) const { return separators_[static_cast<std::size_t>(i)]; }
    void setNeedsItemLayout();

    // ---- state
    void setLayoutMode(int mode) { layoutMode_ = mode; }
    int getLayoutMode() const { return layoutMode_; }
    void setOpenStyle(int style) { openStyle_ = style; }
    int getOpenStyle() const { return openStyle_; }
    float getItemMargin() const { return margin_; }
    void setSelectedItem(const std::shared_ptr<UIView>& item) { selected_ = item; }
    const std::shared_ptr<UIView>& getSelectedItem() const { return selected_; }
    void setHighlightedItem(const std::shared_ptr<UIView>& item);
    const std::shared_ptr<UIView>& getHighlightedItem() const { return highlighted_; }
    const std::shared_ptr<UIView>& getPressedItem() const { return pressed_; }
    void clearTransientItems();
    void setHighlightColor(const UIColor& color) { highlightColor_ = color; }
    const UIColor& getHighlightColor() const { return highlightColor_; }
    void setMinimumWidth(float width) { minimumWidth_ = width; }
    void setMaximumWidth(float width) { maximumWidth_ = width; }
    float getMaximumWidth() const { return maximumWidth_; }
    void raiseWidestItem(float width);
    float getWidestItem() const { return widestItem_; }
    void setAnchorView(const std::shared_ptr<UIView>& anchor, math::vec2 windowOrigin);
    bool isShown() const { return shown_; }
    bool needsItemLayout() const { return needsItemLayout_; }
    UIFlyoutScrollView* getScrollView() const { return scrollView_.get(); }
    math::vec2 getStartPosition() const { return startPosition_; }

    // Asked whether the flyout shall close without a choice.
    utils::FixedFunction<bool(UIFlyout*)> onDismissRequest;
    // Told that the user chose an item; true closes the flyout.
    utils::FixedFunction<bool(UIFlyout*, const std::shared_ptr<UIView>&)> onItemChosen;
    // After a close animation ended.
    utils::FixedFunction<void(UIFlyout*, const std::shared_ptr<UIView>&, UIAnimationResult)> onDidHide;

private:
    friend class UIFlyoutScrollView;
    static void finishClosing(const std::weak_ptr<UIView>& weak, std::uint32_t openings,
                              UIAnimationResult result);
    bool askDismiss();
    void moveHighlight(int step);
    bool isInsideBounds(const UIEvent& event, math::vec2* local) const;

    int layoutMode_ = kLayoutVerticalList;
    int openStyle_ = kOpenGrowFromItem;
    float margin_ = 10;
    float separatorWidth_ = 1;
    std::shared_ptr<UIView> selected_;
    std::shared_ptr<UIView> pressed_;
    std::shared_ptr<UIView> highlighted_;
    std::shared_ptr<UIFlyoutScrollView> scrollView_;
    std::vector<UIView*> items_;
    std::vector<Separator> separators_;
    math::vec2 startPosition_{0, 0};
    math::vec2 anchorWindowOrigin_{0, 0};
    std::weak_ptr<UIView> anchorView_;
    UIColor highlightColor_{162.0f / 255, 186.0f / 255, 210.0f / 255, 1};
    bool needsItemLayout_ = true;
    bool shown_ = false;
    std::uint32_t openings_ = 0;
    float minimumWidth_ = 0;
    float maximumWidth_ = 0;
    float widestItem_ = 0;
};

// Presents a flyout modally: presenting opens it, dismissing closes it.
class UIModalFlyout : public UIViewController {
public:
    explicit UIModalFlyout(const std::shared_ptr<UIFlyout>& flyout);
    ~UIModalFlyout() override;

    std::shared_ptr<UIView> onLoadView() override;
    void viewWillAppear(UIViewController* replaced, AnyData* transitionData) override;
    void viewWillDisappear(UIViewController* replacing) override;
    void viewDidDisappear() override;

    // In window coordinates; set by the owner before each presentation.
    void setAnchorRect(const UIRect& rect) { anchorRect_ = rect; }
    const UIRect& getAnchorRect() const { return anchorRect_; }
    bool isPresented() const { return presented_; }
    bool wasDismissedWithoutChoice() const { return dismissedWithoutChoice_; }
    const std::shared_ptr<UIFlyout>& getFlyout() const { return flyout_; }

    utils::FixedFunction<void(UIModalFlyout*)> onDismissRequest;

private:
    bool handleDismissRequest();

    std::shared_ptr<UIFlyout> flyout_;
    UIRect anchorRect_;
    bool presented_ = false;
    bool dismissedWithoutChoice_ = false;
};

} // namespace ui
