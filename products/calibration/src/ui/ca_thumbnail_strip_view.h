#pragma once
// The strip of snapshot thumbnails below the player bar: a horizontal stack with one thumbnail per snapshot,
// filled up to its slot count with empty places, the first of which carries the add button. The selected
// thumbnail has a bar along its bottom edge.
//
// Main thread only.

#include "calibration/calibration_fwd.h"
#include "ui/image.h"
#include "ui/stack_view.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// One snapshot's picture: portrait pictures are shown whole, landscape ones fill the place and are cut.
class CaThumbnailView final : public ui::UIView {
public:
    CaThumbnailView(math::vec2 position, UISize size, const ui::UIImage& image);

    void onDrawOverlay(UIDrawContext& context, const ui::UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    ui::UIImageView* imageView() const { return image_.get(); }

private:
    bool selected_ = false;
    std::shared_ptr<ui::UIImageView> image_;
};

// A free place of the strip.
class ThumbPlaceholderView final : public ui::UIView {
public:
    using ui::UIView::UIView;
};

class UIThumbnailStripView final : public ui::UIStackView {
public:
    static constexpr float kPlaceWidth = 80;
    static constexpr float kPlaceHeight = 50;

    UIThumbnailStripView(math::vec2 position, UISize size, int32_t slotCount);
    ~UIThumbnailStripView() override;

    // Spans the arranged places: the sum of their widths and the spacings between them.
    UIRect getContentBounds() const override;
    // Arranges a view at the size of a place.
    void arrange(const std::shared_ptr<ui::UIView>& view);
    // Drops the add button and fills the free places; the first of them gets a new add button.
    void fillPlaceholders();
    // Marks the thumbnail at that position among the arranged views; -1 marks none.
    void setSelectedIndex(int32_t index);
    void setAddAction(utils::FixedFunction<void()> action) { addAction_ = std::move(action); }
    // Whether the add button may be used.
    void setAddEnabled(bool enabled);
    bool isAddEnabled() const { return addEnabled_; }
    int32_t slotCount() const { return slotCount_; }
    ui::UIButton* addButton() const { return addButton_.get(); }

private:
    utils::FixedFunction<void()> addAction_;
    int32_t slotCount_ = 0;
    std::shared_ptr<ui::UIButton> addButton_;
    bool addEnabled_ = true;
};

std::shared_ptr<UIThumbnailStripView> makeThumbnailStripView(math::vec2 position, UISize size,
                                                             int32_t slotCount);
// A thumbnail whose tap selects snapshot `index` of the source control.
std::shared_ptr<CaThumbnailView> makeThumbnailView(CaSourceControl* owner, const ui::UIImage& image,
                                                   int32_t index,
                                                   const ui::UIGestureEnvironment& environment);
