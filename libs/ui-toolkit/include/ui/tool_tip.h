#pragma once

#include "ui/view.h"

#include <memory>

// The small text balloon shown next to a resting pointer. Its text is the tooltip of the view under the
// point: the first help hint (UIView::setHelpHintProvider) of the topmost visible view there that has one,
// or of its nearest ancestor that has one. The window's view manager owns it as a child of the root view
// and shows it when the pointer rests and lets it fade when input resumes.
//
// Thread: main thread only.

namespace ui {

class UILabel;

class UIToolTip : public UIView {
public:
    // Space between the balloon's edge and its text, in points.
    static constexpr float kHorizontalPadding = 5;
    static constexpr float kVerticalPadding = 3;
    // Where the balloon sits relative to the point (below and to the right, clear of the cursor).
    static constexpr float kPointerOffsetX = 12;
    static constexpr float kPointerOffsetY = 20;
    static constexpr float kFadeSeconds = 0.2f;

    UIToolTip();
    ~UIToolTip() override;

    // Shows the tooltip of the view under the window point next to it; false (and nothing shown) when no
    // view there has one. The view searched is this view's parent with its descendants, this view aside.
    bool showAt(math::vec2 windowPoint);
    // Fades to transparent, then hides; nothing when hidden.
    void fadeOut();

    UILabel* getLabel() const { return label_.get(); }
    // The view whose tooltip is shown (or was shown last), or null.
    UIView* getSource() const { return source_.lock().get(); }

private:
    void placeNear(math::vec2 windowPoint);

    std::shared_ptr<UILabel> label_;
    std::weak_ptr<UIView> source_;
};

} // namespace ui
