#pragma once

#include "ui/graphics_resources.h"
#include "ui/view.h"
#include "ui/visibility_transition.h"

#include <memory>

// The small balloon with a focused view's actions (a text field's cut, copy and paste), shown above its
// target with an arrow pointing at it, or below it when there is no room above. Owned by the view manager,
// a child of the root view; shown only while its target is the first responder.
//
// Thread: main thread only.

namespace ui {

// A view that can sit in the popup: it answers where its top-left corner goes, in the target's
// coordinates, when the popup sits above the target.
class UIFirstResponderPopupContent : public UIView {
public:
    using UIView::UIView;
    virtual math::vec2 getAnchorPoint(const UIView& target) const = 0;
};

class UIFirstResponderPopupView final : public UIView {
public:
    static constexpr float kBorder = 2.0f;
    static constexpr float kArrow = 5.0f;

    UIFirstResponderPopupView();
    ~UIFirstResponderPopupView() override;

    void onLayout(const UILayoutRecord& record) override;
    void onDraw(UIDrawContext& context) override;
    bool onEvent(const UIEvent& event) override;
    void releaseGraphicsResources() override;

    void setTarget(const std::shared_ptr<UIView>& target) { target_ = target; }
    std::shared_ptr<UIView> getTarget() const { return target_.lock(); }
    // The previous content is disabled (it stays a child); the new one is added and enabled.
    void setContent(const std::shared_ptr<UIView>& content);
    const std::shared_ptr<UIView>& getContent() const { return content_; }
    void show();
    void hide();
    bool isShown() const { return visibility_->isShown(); }
    bool isArrowAtTop() const { return arrowAtTop_; }

private:
    // The closed outline for a popup of the given size (seven points).
    static void outlinePoints(UISize size, bool arrowAtTop, math::vec2 points[7]);

    std::unique_ptr<UIVisibilityTransition> visibility_;
    std::weak_ptr<UIView> target_;
    std::shared_ptr<UIView> content_;
    bool arrowAtTop_ = false;
    // The outline as a polygon of the drawing context, made for the size and arrow side it was drawn with.
    std::shared_ptr<UIPolygon> outline_;
    UISize outlineSize_{0, 0};
    bool outlineArrowAtTop_ = false;
};

} // namespace ui
