#pragma once
// The Camera / Project / Custom menu of the installation tool configuration screen; reports the chosen mode
// to its delegate (IPoeSettingsDelegate), with a null delegate it only draws.
//
// Main thread only; create it with ui::makeSharedView.

#include "devicemanagement/installtool/poe_screen_codes.h"
#include "fendra_fwd.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <array>
#include <cstddef>
#include <memory>

namespace devicemanagement {

class PoeConfigurationMenu final : public ui::UIView {
public:
    PoeConfigurationMenu(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                         bool regularProject);
    ~PoeConfigurationMenu() override;
    void onLayout(const ui::UILayoutRecord& record) override;

    // Selects the entry of the mode; with notify the delegate is told of the mode.
    void selectMode(PoeConfigMode mode, bool notify);
    int entryCount() const { return count_; }
    ui::UIToggleButton* entry(int index) const {
        return index >= 0 && index < count_ ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    void onSelection(ui::UIButton* button, bool notify);

    IPoeSettingsDelegate* delegate_;
    std::array<std::shared_ptr<ui::UIToggleButton>, kPoeConfigModeCount> entries_;
    int count_ = 0;
    ui::UIToggleButtonGroup group_;
};

} // namespace devicemanagement
