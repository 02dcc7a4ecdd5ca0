#pragma once
// The scrolling container: a view of fixed size that shows a window onto a larger content view and moves
// it under the pointer, the wheel and its scroll bars, with a rubber band at the edges, a glide after
// release and a spring back into range. Every child added to the scroll view goes into its content view.
//
// The content offset is the content view's position: 0 or negative on each axis; the far edge is reached
// at the view size minus the effective content size (the componentwise maximum of view and content size).
//
// Call flow: pointer events reach the scroll view's event filter first (it can take a gesture away from a
// child once a drag turns into a scroll); the kinetic scroller is advanced once per frame from the run
// loop, to which every scroll view belongs for its whole life.
//
// Thread: main thread only.

#include "ui/run_loop_item.h"
#include "ui/scroll_kinetics.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <limits>
#include <memory>

namespace ui {

class UIScrollViewEventFilter;

// Told about changes of the content size and offset.
class IUIScrollViewLink {
public:
    virtual ~IUIScrollViewLink() = default;
    virtual void contentSizeChanged(UISize effectiveSize) = 0;
    virtual void contentOffsetChanged(math::vec2 offset) = 0;
};

class UIScrollView : public UIView, public IUIRunLoopItem {
public:
    // Edge shadow bits.
    static constexpr uint32_t kEdgeLeft = 1;
    static constexpr uint32_t kEdgeRight = 2;
    static constexpr uint32_t kEdgeTop = 4;
    static constexpr uint32_t kEdgeBottom = 8;

    UIScrollView(math::vec2 position, UISize size);
    ~UIScrollView() override;

    // ---- UIView
    void onLayout(const UILayoutRecord& record) override;
    bool removeChild(const std::shared_ptr<UIView>& child, int mode) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    void addChild(const std::shared_ptr<UIView>& child) override;
    UIRect getContentBounds() const override;
    void onDescendantBecameFirstResponder(UIView* view) override;
    // Hooks for subclasses.
    virtual void onViewportSizeChanged(UISize) {}
    virtual void onScrolled(math::vec2, math::vec2) {}

    // ---- IUIRunLoopItem
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    UIView* getContentView() const { return contentView_.get(); }
    math::vec2 getContentOffset() const;
    UISize getContentSize() const { return contentSize_; }
    UISize getContentViewSize() const;
    void setContentSize(UISize size);
    void fitContentSizeToContent();
    // Answers true when the offset needed no clamping (or, unclamped, no rubber band).
    bool setContentOffset(math::vec2 offset, bool animated, bool clamp);
    void setVerticalScrollEnabled(bool enabled);
    void setHorizontalScrollEnabled(bool enabled);
    bool isVerticalScrollEnabled() const { return verticalEnabled_; }
    bool isHorizontalScrollEnabled() const { return horizontalEnabled_; }
    void setEdgeShadows(uint32_t mask);
    uint32_t getEdgeShadows() const { return edgeMask_; }
    void setScrollBarColor(const UIColor& color);
    const UIColor& getScrollBarColor() const { return barColor_; }
    void setScrollBarsShown(bool shown);
    void setLink(IUIScrollViewLink* link) { link_ = link; }
    bool isScrolling() const;
    bool isDragging() const { return dragging_; }
    bool isHovered() const { return hovered_; }
    void updateScrollBarRatios();
    void updateScrollIndicators(math::vec2 offset);

    UIScrollBar* getVerticalBar() const { return verticalBar_.get(); }
    UIScrollBar* getHorizontalBar() const { return horizontalBar_.get(); }
    UIScrollKinetics& kinetics() { return kinetics_; }
    const UIScrollKinetics& kinetics() const { return kinetics_; }

private:
    friend class UIScrollViewEventFilter;
    friend class UIScrollBar;

    math::vec2 sizeVector() const;
    math::vec2 effectiveVector() const;
    void applyEffectiveSize();
    void applyContentSize(UISize size);
    void setBarShown(int axis, bool shown);
    void moveContent(math::vec2 position);
    void hideBarsAfterTracking();
    bool pointerOnBar(const UIScrollBar& bar, math::vec2 window) const;

    std::unique_ptr<UIScrollViewEventFilter> filter_;
    std::shared_ptr<UIView> contentView_;
    UISize effectiveSize_;
    UISize contentSize_;
    bool verticalEnabled_ = true;
    bool horizontalEnabled_ = true;
    uint32_t edgeMask_ = 15;
    std::shared_ptr<UIScrollBar> verticalBar_;
    std::shared_ptr<UIScrollBar> horizontalBar_;
    UIColor barColor_{191.0f / 255, 192.0f / 255, 194.0f / 255, 1.0f};
    float verticalRatio_ = 1;
    float horizontalRatio_ = 1;
    std::unique_ptr<UIVisibilityTransition> verticalVisibility_;
    std::unique_ptr<UIVisibilityTransition> horizontalVisibility_;
    bool dragging_ = false;
    bool hovered_ = false;
    math::vec2 lastPointer_{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    math::vec2 offsetTarget_{0, 0};
    uint64_t lastEventTime_ = 0;
    math::vec2 path_{0, 0};
    UIScrollKinetics kinetics_;
    bool redispatching_ = false;
    IUIScrollViewLink* link_ = nullptr;
    UIRunLoop* runLoop_ = nullptr;
};

} // namespace ui
