#include "projectconfiguration/workspace_camera_wlan_flow.h"

#include "common/modalworkflowbasedialog.h"
#include "common/user_settings.h"
#include "devicemanagement/wifi/camera_wlan.h"
#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_base_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "model/project_model.h"
#include "model/user_settings_keys.h"
#include "projectconfiguration/workspace_adding_cameras.h"
#include "projectconfiguration/workspace_alerts.h"
#include "ui/alert_dialog.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {} // namespace

WorkspaceCameraWlanFlow::WorkspaceCameraWlanFlow(model::ProjectModel& model,
                                                 std::shared_ptr<devicemanagement::ModelWifiLink> wifiLink,
                                                 UserSettings* settings, WorkspaceAddingCameras& adding,
                                                 WorkspaceAlerts& alerts, utils::AliveFlag::Watch alive)
    : model_(model), wifiLink_(std::move(wifiLink)), settings_(settings), adding_(adding), alerts_(alerts),
      alive_(std::move(alive)), cameraWlan_(wifiLink_) {}

WorkspaceCameraWlanFlow::~WorkspaceCameraWlanFlow() = default;

bool WorkspaceCameraWlanFlow::checkCameraWlanConnection(std::function<void()> pending,
                                                        std::function<void()> cancelled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!cameraWlan_ || !cameraWlan_->isOnCameraAccessPoint()) {
        return false;
    }
    std::u16string name = cameraWlan_->networkName();
    if (name.size() > 255) {
        name.resize(255);
    }
    const std::u16string message = ui::formatLocalizedString(ui::TextId::CurrentlyConnectedCamera, name);
    auto alert =
        std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::ActiveConnection), message.c_str(),
                                            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::DisconnectWs));
    const utils::AliveFlag::Watch alive = alive_;
    std::shared_ptr<CameraWlan> wlan = cameraWlan_;
    alert->okHandler = [alive, wlan, pending](ui::UIDialog* dialog, const ui::UIEvent&) {
        // A request that cannot be made leaves the question open.
        if (!wlan->disconnect()) {
            return;
        }
        dialog->dismiss();
        if (alive.alive() && pending) {
            pending();
        }
    };
    alert->cancelHandler = WorkspaceAlerts::cancelHandler(alive, std::move(cancelled));
    alert->show(false);
    return true;
}

void WorkspaceCameraWlanFlow::showWlanDisconnectFailedAlert() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!hintKeys_) {
        if (settings_ != nullptr) {
            hintKeys_ = std::make_unique<UserSettingsKeys>(*settings_);
        }
    }
    sys::uuid_t key{};
    sys::parseUUID(&key, kDisconnectFailedKey);
    if (hintKeys_ && hintKeys_->hasKey(key)) {
        return;
    }
    const bool camera = cameraWlan_ && cameraWlan_->isCameraConnection();
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(camera ? ui::TextId::DisconnectingWlanCameraFailed
                             : ui::TextId::DisconnectingWlanNetworkFailed),
        ui::localized(camera ? ui::TextId::DisconnectingCameraFailsIf
                             : ui::TextId::DisconnectingNetworkFailsIf),
        ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxDoNotShowAgain);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::CloseWifiConnect));
    // The keys outlive the alert only while the workspace does.
    const utils::AliveFlag::Watch alive = alive_;
    model::IUserSettings* keys = hintKeys_.get();
    alert->decisionHandler = [alive, keys, key](ui::UIDialog*, int button) {
        if (button == ui::UIDialog::DDB_OK && keys != nullptr && alive.alive()) {
            keys->storeKey(key);
        }
    };
    alert->show(false);
}

// The flow's QR scan: the scan step goes onto the flow's own dialog and, with the first label read, leaves
// it again for the step that asked.
devicemanagement::WifiQrScanProvider WorkspaceCameraWlanFlow::wlanQrScan() {
    const utils::AliveFlag::Watch alive = alive_;
    return [this, alive](devicemanagement::WifiQrScanResults done) {
        if (!alive.alive() || adding_.screens() == nullptr) {
            return;
        }
        std::shared_ptr<ModalWorkflowBaseDialog> dialog = adding_.getAddingDialog();
        if (!dialog) {
            return;
        }
        std::weak_ptr<ModalWorkflowBaseDialog> flow = dialog;
        std::shared_ptr<ModalWorkflowController> scan = adding_.screens()->makeQrCodeScan(
            model_, 1, [flow, done](const std::vector<std::u16string>& texts) {
                std::shared_ptr<ModalWorkflowBaseDialog> shown = flow.lock();
                if (!shown) {
                    return;
                }
                shown->popViewController(1);
                if (done) {
                    done(texts);
                }
            });
        if (!scan) {
            return;
        }
        scan->baseDialog_ = dialog.get();
        dialog->pushViewController(scan, 1);
    };
}

void WorkspaceCameraWlanFlow::addWlanCamera(std::int32_t mode, const model::AccessPointRecord& record,
                                            model::WlanCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!wifiLink_) {
        return;
    }
    devicemanagement::ConnectionModule_Wifi& module = wifiLink_->module();
    const int radio = module.getRadioState();
    if (radio != 2) {
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::NoWlanIsAvailable),
            ui::localized(radio == 0 ? ui::TextId::TheSystemDoesNotHaveAWlanAdapter
                                     : ui::TextId::WlanDisabledSystemSettingsEnable),
            ui::UIDialog::kButtonOk, ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
        alert->show(false);
        return;
    }
    devicemanagement::WifiCameraSelection selection;
    std::memcpy(selection.cameraMac, record.mac, sizeof selection.cameraMac);
    std::memcpy(selection.name, record.networkName, sizeof selection.name);
    std::memcpy(selection.passphraseText, record.passphrase, sizeof selection.passphraseText);
    static constexpr std::uint8_t kWsNoMac[6] = {};
    selection.connectDirectly = mode == 0 && std::memcmp(record.mac, kWsNoMac, 6) != 0 ? 1 : 0;
    const std::uint32_t options = mode == 2 ? devicemanagement::kWifiFlowSelectOnly
                                  : mode == 1 && model_.isRegularProject()
                                      ? devicemanagement::kWifiFlowOfferImport
                                      : 0;
    const utils::AliveFlag::Watch alive = alive_;
    auto done = [this, alive, completion](const devicemanagement::WifiCameraSelection& chosen,
                                          std::int32_t code) {
        if (!alive.alive()) {
            return;
        }
        adding_.closeAddingScreen();
        std::uint8_t mac[6];
        std::memcpy(mac, chosen.cameraMac, sizeof mac);
        const auto flags = static_cast<std::uint32_t>(code);
        if (completion && completion(mac, flags) == 1 && (flags & 4) == 0) {
            alerts_.showDuplicateAlert(mac);
        }
    };
    auto screen = std::make_shared<devicemanagement::WifiBaseController>(model_, module, wlanQrScan(),
                                                                         selection, std::move(done), options);
    std::memset(selection.passphraseText, 0, sizeof selection.passphraseText);
    adding_.presentAddingScreen(screen, nullptr, 1);
}
