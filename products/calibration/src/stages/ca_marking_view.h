#pragma once
// The layer over a stage's picture on which the installer marks elements: a press, a drag and a release on
// the picture make one stroke, handed to the owner in image units (0..1 across the picture's width and
// height) once the pointer is released. It also draws the elements the owner keeps, in image units, over
// the picture. It lies exactly over the picture view it marks on, so the two share their coordinates.
//
// Main thread only.

#include "data/ca_kernel_input.h"
#include "stages/ca_basic_image_source_view.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

class CaMarkingView : public ui::UIView {
public:
    // A stroke never has more points than a drawn line can hold.
    static constexpr uint32_t kMaxStrokePoints = kCaPolylinePointCapacity;

    using Stroke = std::vector<CaPoint>;
    using StrokeCallback = utils::FixedFunction<void(const Stroke&)>;

    CaMarkingView(math::vec2 position, UISize size, std::weak_ptr<const CaBasicImageSourceView> picture);

    void onDraw(UIDrawContext& context) override;
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    // The elements drawn over the picture; redrawn only when they changed.
    void setMarks(const std::vector<Stroke>& marks);
    const std::vector<Stroke>& marks() const { return marks_; }

    // A point of the view in image units; false outside the picture or without one.
    static bool toImage(const UIRect& picture, math::vec2 local, CaPoint* out);
    // At most `limit` points of a stroke, its first and last kept, the others picked evenly between.
    static Stroke thinned(const Stroke& stroke, uint32_t limit);

    StrokeCallback onStroke;

private:
    UIRect pictureRect() const;
    void addPathPoint(const ui::UIEvent& event);

    std::weak_ptr<const CaBasicImageSourceView> picture_;
    std::vector<CaPoint> path_;
    bool tracking_ = false;
    std::vector<Stroke> marks_;
};
