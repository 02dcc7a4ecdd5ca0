#pragma once
// The WLAN adding flow's connect step: asks for the camera access point's WLAN password and joins it
// through the Wi-Fi connection module, showing the progress and failures in the frame's message area. A
// password handed in (from the project or a label code) is used at once; "Scan QR code" reads it from the
// camera's label through the hosting dialog's scan.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/wifi/wifi_camera_selection.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class ConnectionModule_Wifi;

class WifiConnectController final : public ModalWorkflowController {
public:
    enum State : std::uint32_t {
        NeedsPassword = 0,
        Ready = 1,
        Connect = 2,
        Connecting = 3,
        Joined = 4,
        Failed = 5,
        Incomplete = 6,
        DeniedByUser = 7,
        DeniedBySystem = 8,
    };

    // `qrAllowed` offers "Scan QR code" when `qrScan` is set.
    WifiConnectController(ModalWorkflowBaseDialog* dialog, WifiQrScanProvider qrScan,
                          ConnectionModule_Wifi& module, bool qrAllowed, std::int32_t resultCode,
                          const WifiCameraSelection& selection, WifiFlowCompletion completion);
    ~WifiConnectController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    void setState(std::uint32_t state);
    // The texts of the scan "Scan QR code" asked for: a label's WLAN password goes into the field and is
    // used at once.
    void handleQrScanResult(const std::vector<std::u16string>& texts);

    // ---- inspection
    std::uint32_t state() const { return state_; }
    ui::UITextField* passwordField() const { return field_.get(); }
    ui::UIButton* scanButton() const { return scanButton_.get(); }
    const WifiCameraSelection& selection() const { return selection_; }

private:
    static void onConnectionEvent(void* context, std::int32_t event);
    void handleConnectionEvent(std::int32_t event);
    void connect();
    void joined();
    void setBusy(bool busy);
    void showAction(ui::TextId textId, bool enabled);
    void hideAction();
    void dismissFlow();
    void showAlreadyKnownAlert();
    void scanQrCode();

    WifiQrScanProvider qrScan_;
    ConnectionModule_Wifi& module_;
    bool qrAllowed_;
    std::int32_t resultCode_;
    WifiCameraSelection selection_;
    WifiFlowCompletion completion_;
    std::uint32_t state_ = NeedsPassword;
    bool listening_ = false;
    // Between viewDidAppear and viewWillDisappear.
    bool visible_ = false;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UITextField> field_;
    std::shared_ptr<ui::UIButton> scanButton_;
    std::shared_ptr<ui::UILabel> status_;
    std::shared_ptr<ui::UIActivityIndicatorView> activity_;
};

} // namespace devicemanagement
