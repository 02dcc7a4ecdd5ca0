#pragma once
// The strip of the project workspace that tells whether the computer's Wi-Fi is usable and which WLAN it is
// joined to (a camera's access point, the portable installation tool or another network), with a
// "Disconnect" button for camera and installation tool connections. It reads the Wi-Fi connection module
// and follows it as one of its connection listeners. Main thread only; create it with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class ConnectionModule_Wifi;

class WifiInfoView final : public ui::UIView {
public:
    // What the strip shows.
    enum Display : std::int32_t {
        WID_NotAvailable = 0,
        WID_Disabled = 1,
        WID_Connection = 3,
        WID_NotConnected = 4,
        WID_ButtonOnly = 5
    };
    static constexpr float kRowHeight = 30;

    // `module` may be null: the strip then stays empty.
    WifiInfoView(math::vec2 position, UISize size, ConnectionModule_Wifi* module);
    ~WifiInfoView() override;

    void update(std::int32_t display);
    void onLayout(const ui::UILayoutRecord& record) override;

    ui::UILabel* titleLabel() const { return title_.get(); }
    ui::UILabel* nameLabel() const { return name_.get(); }
    ui::UIButton* disconnectButton() const { return button_.get(); }

private:
    static void onConnectionEvent(void* self, std::int32_t event);
    void showNotConnected();
    void fitButton();

    ConnectionModule_Wifi* module_;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UIButton> button_;
};

} // namespace devicemanagement
