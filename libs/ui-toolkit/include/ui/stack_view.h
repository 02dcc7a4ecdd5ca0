#pragma once
// Lines up its arranged views one after another along an axis with a fixed spacing: views with a fixed
// length get it, flexible views share what remains, each is placed across the axis by the alignment. When
// space runs out, views marked collapsible leave first (from the end), then fixed lengths and spacings are
// scaled down together. Layout runs in the view's layout pass, optionally animated.
//
// Call flow: addArrangedView / endUpdates measure (totals and counts) and ask for a layout; onLayout
// collapses or restores views as the available length asks and places them.
//
// Thread: main thread only.

#include "ui/view.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace ui {

class UIStackView : public UIView {
public:
    static constexpr float kFlexible = -1;
    static constexpr int kEntryCollapsible = 1;
    static constexpr int kEntryCollapsed = 2;

    enum Axis : int32_t { kHorizontal = 0, kVertical = 1 };
    // Across the axis: fill (the available breadth, centred), start, centre, end; other values are start.
    enum Alignment : int32_t { kAlignFill = 0, kAlignStart = 1, kAlignCentre = 2, kAlignEnd = 3 };

    // The owner sets the fields directly on the entry addArrangedView returns; it stays where it is until
    // removeAllArrangedViews.
    struct ArrangedEntry {
        std::shared_ptr<UIView> view;
        float width = kFlexible;
        float height = kFlexible;
        // Not 0: the distance to the next view is (advance + spacing) x factor.
        float advance = 0;
        int flags = 0;
    };

    UIStackView(math::vec2 position, UISize size);
    ~UIStackView() override;

    // Replaces the view's own layout: arranged views are placed, not auto-resized.
    void onLayout(const UILayoutRecord& record) override;

    ArrangedEntry& addArrangedView(const std::shared_ptr<UIView>& view);
    void removeAllArrangedViews();
    void beginUpdates() { batching_ = true; }
    void endUpdates();

    void setAxis(int32_t axis);
    void setSpacing(float spacing);
    void setInsets(float left, float top, float right, float bottom);
    void setAlignment(int32_t alignment);
    void setAnimatesNextLayout(bool animates);
    int32_t getAxis() const { return axis_; }
    float getSpacing() const { return spacing_; }
    int32_t getAlignment() const { return alignment_; }
    // The view's size less the insets.
    UISize getContentSize() const;

    const std::deque<ArrangedEntry>& getArrangedViews() const { return arrangedViews_; }
    float getTotalLength() const { return totalLength_; }
    float getFactor() const { return factor_; }
    int getFlexibleCount() const { return flexibleCount_; }
    int getFixedCount() const { return fixedCount_; }
    int getCollapsibleCount() const { return collapsibleCount_; }

private:
    static constexpr int kMeasureRequestLayout = 1;
    static constexpr int kMeasureAllowCollapse = 2;

    float mainLength(const ArrangedEntry& entry) const;
    float availableLength() const;
    void measure(float available, int flags);
    void place();
    void placeEntry(ArrangedEntry& entry, float cursor, float mainSize, float breadth);

    std::deque<ArrangedEntry> arrangedViews_;
    int flexibleCount_ = 0;
    int fixedCount_ = 0;
    int collapsibleCount_ = 0;
    float totalLength_ = 0;
    bool collapsing_ = false;
    int32_t axis_ = kVertical;
    int32_t alignment_ = kAlignFill;
    UIInsets insets_;
    float spacing_ = 8;
    float factor_ = 1;
    bool batching_ = false;
    bool animateNextLayout_ = false;
    UISize lastLayoutSize_;
};

} // namespace ui
