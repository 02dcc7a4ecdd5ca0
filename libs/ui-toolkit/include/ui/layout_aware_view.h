#pragma once

#include "ui/view.h"

// A view whose content sits in a horizontal band that others align with: the window's caption-button
// container, beside which the view manager places the help button.
//
// Thread: main thread only.

namespace ui {

class ILayoutAwareView : public UIView {
public:
    using UIView::UIView;

    // The y of the band, in the view's parent coordinates.
    virtual float getLayoutTop() const = 0;
    // The middle of the band, in the view's own coordinates.
    virtual float getBandCenter() const = 0;
};

} // namespace ui
