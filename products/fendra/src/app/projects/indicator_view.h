#pragma once
// Main thread only; create the view with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

// The check mark badge in a tile's corner.
class IndicatorView final : public ui::UIView {
public:
    IndicatorView();
    void onDraw(UIDrawContext& context) override;
};
