#pragma once
// The small choice of ways to find a camera's hardware ID, shown in a popover at the data form's Discover
// button: QR code, network scan, IP address, WLAN scan and Bluetooth, each offered when its bit is in the
// mask. It only reports the choice. Main thread only; create it with std::make_shared.

#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>

class DiscoverOptionsController : public ui::UIViewController {
public:
    enum Option : std::uint32_t {
        DO_EnterIp = 0x1,
        DO_ScanNetwork = 0x2,
        DO_Bluetooth = 0x4,
        DO_ScanQrCode = 0x8,
        DO_ScanWlan = 0x10,
    };
    // What the single-device configuration offers: no Bluetooth.
    static constexpr std::uint32_t kConfigurationOptions = 0x1B;

    explicit DiscoverOptionsController(std::uint32_t optionMask) : optionMask_(optionMask) {}

    std::shared_ptr<ui::UIView> onLoadView() override;

    utils::FixedFunction<void(std::uint32_t)> onOptionSelected;

private:
    std::uint32_t optionMask_;
};
