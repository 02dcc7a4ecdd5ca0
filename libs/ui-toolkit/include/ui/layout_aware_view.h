#pragma once

#include "ui/view.h"

// A view that lays out a band of controls at a movable height: the window's caption-button container. The
// view manager places the help button beside the band with these answers.
//
// Thread: main thread only.

namespace ui {

class ILayoutAwareView : public UIView {
public:
    using UIView::UIView;

    // The y of the band's top inside the view (the window's caption top).
    virtual float getLayoutTop() const = 0;
    // The y of the band's middle inside the view.
    virtual float getBandCentre() const = 0;
};

} // namespace ui
