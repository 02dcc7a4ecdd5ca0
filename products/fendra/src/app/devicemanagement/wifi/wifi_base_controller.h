#pragma once
// The WLAN adding flow's start step: the current WLAN connection, the camera button (add, select or
// configure the connected camera, with the choice of importing its settings) and the way to the list of
// camera access points nearby. A flow started for one camera goes straight to its connect step.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/wifi/wifi_camera_selection.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

class ConnectionModule_Wifi;
class WlanNetworkCell;

class WifiBaseController final : public ModalWorkflowController {
public:
    enum Mode : std::uint32_t { NotConnected = 1, OtherNetwork = 2, KnownCamera = 3, NewCamera = 4 };

    WifiBaseController(model::ProjectModel& model, ConnectionModule_Wifi& module, WifiQrScanProvider qrScan,
                       const WifiCameraSelection& selection, WifiFlowCompletion completion,
                       std::uint32_t options);
    ~WifiBaseController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    void update();
    void cameraButtonPressed();
    void showNetworkList();
    // A label scanned for this step: its WLAN password is kept for the connection, and a camera that the
    // label names and that is nearby gets its connect step; one that is not nearby is reported.
    void handleQrScanResult(const std::vector<std::u16string>& texts);

    // ---- inspection
    Mode mode() const { return mode_; }
    ui::UIButton* cameraButton() const { return cameraButton_.get(); }
    ui::UIButton* scanButton() const { return scanButton_.get(); }
    ui::UICheckbox* importCheckbox() const { return importCheckbox_.get(); }
    WlanNetworkCell* currentCell() const { return currentCell_.get(); }

private:
    static void onConnectionEvent(void* context, std::int32_t event);
    void showMode();
    bool pushPresetCamera();
    void pushConnectStep(bool qrAllowed, bool animated);

    model::ProjectModel& model_;
    ConnectionModule_Wifi& module_;
    WifiQrScanProvider qrScan_;
    WifiCameraSelection selection_;
    WifiFlowCompletion completion_;
    std::uint32_t options_;
    Mode mode_ = NotConnected;
    bool listening_ = false;
    bool presetPushed_ = false;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UILabel> currentTitle_;
    std::shared_ptr<WlanNetworkCell> currentCell_;
    ui::UIFormView::GroupHandle importGroup_;
    ui::UIFormView::GroupHandle buttonGroup_;
    std::shared_ptr<ui::UICheckbox> importCheckbox_;
    std::shared_ptr<ui::UIButton> cameraButton_;
    std::shared_ptr<ui::UILabel> findTitle_;
    std::shared_ptr<ui::UIButton> scanButton_;
};

} // namespace devicemanagement
