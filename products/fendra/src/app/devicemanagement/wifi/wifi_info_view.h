#pragma once
// The strip of the project workspace that tells whether the computer's Wi-Fi is usable and which WLAN it is
// joined to (a camera's access point, the portable installation tool or another network), with a
// "Disconnect" button for camera and installation tool connections. It draws the values its link reads from
// the Wi-Fi connection module (WifiInfoLink) and hands "Disconnect" back through onDisconnect. Main thread
// only; create it with ui::makeSharedView.

#include "devicemanagement/wifi/wifi_info_values.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class WifiInfoView final : public ui::UIView {
public:
    static constexpr float kRowHeight = 30;

    // The strip stays empty until its first values.
    WifiInfoView(math::vec2 position, UISize size);
    ~WifiInfoView() override;

    void setValues(const WifiInfoValues& values);
    // "Disconnect" was pressed: true when the module accepted to leave the WLAN, and the button then waits
    // disabled for the next values. Without it the button does nothing.
    utils::FixedFunction<bool(), 32> onDisconnect;

    void onLayout(const ui::UILayoutRecord& record) override;

    ui::UILabel* titleLabel() const { return title_.get(); }
    ui::UILabel* nameLabel() const { return name_.get(); }
    ui::UIButton* disconnectButton() const { return button_.get(); }

private:
    void fitButton();

    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UIButton> button_;
};

} // namespace devicemanagement
