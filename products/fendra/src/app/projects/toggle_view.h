#pragma once
// Main thread only; create the view with ui::makeSharedView, then call build().

#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

// One tile: its button inset by `inset` and the badge at the top right corner.
class ToggleView final : public ui::UIView {
public:
    ToggleView(math::vec2 position, UISize size, float inset);
    // Builds the children; called once the tile lives in a shared pointer.
    void build();

    float getInset() const { return inset_; }
    const std::shared_ptr<UIStartToggleButton>& getButton() const { return button_; }
    const std::shared_ptr<IndicatorView>& getIndicator() const { return indicator_; }

private:
    float inset_;
    std::shared_ptr<UIStartToggleButton> button_;
    std::shared_ptr<IndicatorView> indicator_;
};
