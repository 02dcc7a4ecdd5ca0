#pragma once

#include "ui/popover_options.h"
#include "ui/view_controller_root_view.h"
#include "utils/fixed_function.h"

#include <memory>
#include <vector>

// A self-placing popover frame around one content view: it scores the four sides of its anchor (preferring
// above it), shifts a side's candidate back inside the container's margins at a cost, keeps the best one and
// draws a filled polygon with a 10 px arrow pointing at the anchor. Rectangles to avoid lower the score of
// the side above the anchor. Whatever side wins, the frame stays inside the container.
//
// Ownership: the view owns its content view; the anchor view is held weakly.
//
// Thread: main thread only.

namespace ui {

class UIPopoverView : public UIViewControllerRootView {
public:
    struct Candidate {
        float score = 0;
        int arrow = Arrow::None;
        float x = -1;
        float y = -1;
        float arrowPosition = 0.5f;
    };

    explicit UIPopoverView(const std::shared_ptr<UIView>& content);
    ~UIPopoverView() override;

    void onDrawShadow(UIDrawContext& context, math::vec2 offset, UISize size) override;
    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool pointInside(math::vec2 local, const UIEvent* event, int pointerIndex) const override;
    bool onPointerDown(const UIEvent& event) override;

    void applyOptions(const UIPopoverViewOptions& options);
    // Replaces the avoid list (null empties it); a changed anchor is stored and the side chosen anew. The
    // frame {top, left, bottom, right} goes to `frame` when given.
    void setAnchorRect(const UIRect& anchor, const std::vector<UIRect>* avoid, UIRect* frame);
    void relayout();

    int getArrow() const { return arrow_; }
    float getArrowPosition() const { return arrowPosition_; }
    const UIRect& getContentRect() const { return contentRect_; }
    const Candidate* getCandidates() const { return candidates_; }
    const UIPopoverViewOptions& getOptions() const { return options_; }
    // The outline, clockwise from the content's top-left corner: at most 7 points.
    int buildPolygon(math::vec2* points) const;

    utils::FixedFunction<void(const UIEvent&)> onOutsideTap;

private:
    void updateGeometry();
    void scoreAndChoose();
    UISize containerSize() const;

    std::shared_ptr<UIView> content_;
    UIPopoverViewOptions options_;
    int arrow_ = Arrow::Down;
    float arrowPosition_ = 0.5f;
    UIRect contentRect_{0, 0, 0, 0};
    bool geometryDirty_ = true;
    UIInsets margins_{4, 4, 4, 4};
    std::vector<UIRect> avoid_;
    Candidate candidates_[4];
};

} // namespace ui
