#include "projects/toggle_view.h"

#include "common/app_colours.h"
#include "projects/indicator_view.h"
#include "projects/ui_start_toggle_button.h"
#include "ui/style.h"

#include <cstdint>

ToggleView::ToggleView(math::vec2 position, UISize size, float inset)
    : ui::UIView(position, size), inset_(inset) {}

void ToggleView::build() {
    const UISize size = getSize();
    button_ = ui::makeSharedView<UIStartToggleButton>(
        "start48-1#UIStartToggleButton", math::vec2{inset_, inset_},
        UISize{size.width - 2 * inset_, size.height - 2 * inset_}, u"");
    button_->setMultiline(true);
    button_->setAutoresizingMask(ui::kResizeStretch);
    button_->setTextColor({1, 1, 1, 1}, UIStartToggleButton::kAllStates);
    button_->setTextColor(appHex(0x525F6B), 1);
    button_->setBackgroundColor({1, 1, 1, 1}, 1);
    button_->setBackgroundColor(appHex(0x008ECF), 6);
    button_->setBackgroundColor(appHex(0x005691), 8);
    addChild(button_);
    indicator_ = ui::makeSharedView<IndicatorView>("start48-2#IndicatorView");
    indicator_->setPosition({size.width - 40, 0});
    indicator_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    addChild(indicator_);
}
