#pragma once

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

// The window's single tooltip: a small white box with a text next to a resting pointer. Its text is the
// title (or, without one, the body) of the first help annotation of the topmost view with a help provider
// under the pointer (UIView::findToolTipView); an annotation flagged UIHelpAnnotation::kNoToolTip shows
// none. The view manager owns it as a child of the root view; the window's input-idle timing shows it
// (UIViewManager::updateToolTip) and hides it when input resumes (UIViewManager::hideToolTip).
//
// Thread: main thread only.

namespace ui {

class UIToolTip : public UIView {
public:
    static constexpr float kMaxTextWidth = 240;
    static constexpr float kHorizontalPadding = 5;
    static constexpr float kVerticalPadding = 3;
    // Distance of the box from the pointer, in device pixels.
    static constexpr float kPointerOffset = 14;
    // Distance kept from the parent's edges.
    static constexpr float kEdgeMargin = 5;
    static constexpr float kFadeSeconds = 0.2f;

    UIToolTip();
    ~UIToolTip() override;

    void onHierarchyChanged(HierarchyChange change, UIView* other) override;

    // Shows the tooltip of the view under the window point next to it; false (and the tooltip left as it
    // is) when there is none.
    bool showAt(math::vec2 windowPoint);
    // Fades to transparent, then hides; nothing when hidden.
    void hide();

    UILabel* getLabel() const { return label_.get(); }

private:
    std::shared_ptr<UILabel> label_;
    float maxTextWidth_ = kMaxTextWidth;
};

} // namespace ui
