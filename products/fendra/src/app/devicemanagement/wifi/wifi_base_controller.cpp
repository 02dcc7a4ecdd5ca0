#include "devicemanagement/wifi/wifi_base_controller.h"

#include "devicemanagement/wifi/wifi_connect_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_networks_list_controller.h"
#include "devicemanagement/wifi/wlan_network_cell.h"
#include "helper/conversion_helpers.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <cstring>
#include <iterator>

namespace devicemanagement {

namespace {

bool wifiStartHasMac(const std::uint8_t* mac) {
    static constexpr std::uint8_t kNone[6] = {};
    return std::memcmp(mac, kNone, 6) != 0;
}

} // namespace

WifiBaseController::WifiBaseController(model::ProjectModel& model, ConnectionModule_Wifi& module,
                                       WifiQrScanProvider qrScan, const WifiCameraSelection& selection,
                                       WifiFlowCompletion completion, std::uint32_t options)
    : model_(model), module_(module), qrScan_(std::move(qrScan)), selection_(selection),
      completion_(std::move(completion)), options_(options) {
    setTitle(ui::localized(ui::TextId::ConnectViaWlan));
}

WifiBaseController::~WifiBaseController() {
    if (listening_) {
        module_.removeConnectionListener(nullptr, this);
    }
}

std::shared_ptr<ui::UIView> WifiBaseController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getCorporateColor(8));
    form_ = ui::makeSharedView<ui::UIFormView>("scanwl0-3#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({16, 16, 16, 16});
    form_->setItemWidth(350);
    root->addChild(form_);
    currentTitle_ = form_->addSectionTitle(ui::localized(ui::TextId::AlreadyConnectedVarnethWlan));
    currentCell_ = ui::makeSharedView<WlanNetworkCell>("scanwl0-4#WlanNetworkCell");
    currentCell_->setSignalLevel(2);
    form_->addView(currentCell_, {});
    importGroup_ = form_->pushGroup();
    importCheckbox_ = form_->addCheckbox(ui::localized(ui::TextId::ImportCameraSettings));
    form_->addDescription(ui::localized(ui::TextId::UseCurrentCameraSettingsInstead), nullptr);
    form_->popGroup();
    buttonGroup_ = form_->pushGroup();
    cameraButton_ = form_->addButton(ui::localized(ui::TextId::ConfigureCamera));
    cameraButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { cameraButtonPressed(); };
    form_->popGroup();
    form_->addSpacing(20);
    findTitle_ = form_->addSectionTitle(ui::localized(ui::TextId::FindWlanCamera));
    form_->addDescription(ui::localized(ui::TextId::ScanNearbyVarnethWlanCameras), nullptr);
    scanButton_ = form_->addButton(ui::localized(ui::TextId::WlanScan));
    scanButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showNetworkList(); };
    return root;
}

void WifiBaseController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (pushPresetCamera()) {
        return;
    }
    update();
}

void WifiBaseController::viewDidAppear() {
    ModalWorkflowController::viewDidAppear();
    listening_ = module_.addConnectionListener(&WifiBaseController::onConnectionEvent, this);
}

void WifiBaseController::viewWillDisappear(ui::UIViewController* replacing) {
    if (listening_) {
        module_.removeConnectionListener(nullptr, this);
        listening_ = false;
    }
    ModalWorkflowController::viewWillDisappear(replacing);
}

bool WifiBaseController::pushPresetCamera() {
    if (presetPushed_ || selection_.connectDirectly != 1 || !wifiStartHasMac(selection_.cameraMac)) {
        return false;
    }
    presetPushed_ = true;
    WifiCameraDiscovery discovery;
    if (module_.findCameraDiscovery(selection_.cameraMac, discovery) && discovery.name[0] != 0) {
        std::memcpy(selection_.name, discovery.name, sizeof selection_.name);
    }
    pushConnectStep(true, false);
    return true;
}

void WifiBaseController::pushConnectStep(bool qrAllowed, bool animated) {
    auto connect = std::make_shared<WifiConnectController>(baseDialog_, qrScan_, module_, qrAllowed, 0,
                                                           selection_, completion_);
    // The field has its copy of the password.
    std::memset(selection_.passphraseText, 0, sizeof selection_.passphraseText);
    if (baseDialog_ != nullptr) {
        baseDialog_->pushViewController(connect, animated ? 1 : 0);
    }
}

void WifiBaseController::handleQrScanResult(const std::vector<std::u16string>& texts) {
    // One scan gives one text; anything else is no answer to the request.
    if (texts.size() != 1) {
        return;
    }
    const helper::DeviceLabel label = helper::parseDeviceLabelCode(texts.front());
    if (helper::hasWlanPassphrase(label)) {
        std::memset(selection_.passphraseText, 0, sizeof selection_.passphraseText);
        for (std::size_t i = 0; label.wlanPassphrase[i] != 0 && i + 1 < std::size(selection_.passphraseText);
             ++i) {
            selection_.passphraseText[i] = static_cast<char16_t>(label.wlanPassphrase[i]);
        }
    }
    if (!helper::isMacAddressSet(label.mac)) {
        return;
    }
    WifiCameraDiscovery discovery;
    if (!module_.findCameraDiscovery(label.mac, discovery)) {
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::CameraNotFound),
            ui::localized(ui::TextId::CameraCurrentlyNotReachableVia), ui::UIDialog::kButtonOk,
            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
        alert->show(false);
        return;
    }
    std::memcpy(selection_.cameraMac, label.mac, sizeof selection_.cameraMac);
    std::memcpy(selection_.name, discovery.name, sizeof selection_.name);
    pushConnectStep(false, true);
}

void WifiBaseController::update() {
    ModalWorkflowBaseDialog* frame = baseDialog_;
    const int radio = module_.getRadioState();
    if (radio != 2) {
        const ui::TextId text = radio == 0 ? ui::TextId::WlanIsNotAvailable : ui::TextId::WlanIsDisabled;
        if (frame != nullptr) {
            frame->showMessage(ui::localized(text), nullptr, radio == 0 ? 4 : 1, nullptr);
            if (radio == 0) {
                frame->showPlaceholder(ui::localized(text), true);
            }
            if (ui::UIButton* button = frame->getBarButton(2)) {
                button->setHidden(false);
            }
        }
        return;
    }
    if (frame != nullptr) {
        frame->showMessage(ui::localized(ui::TextId::ChooseOneOptionsConnectCameraVia), nullptr, 2, nullptr);
        frame->showPlaceholder(nullptr, false);
    }
    const WifiConnectionInfo& info = module_.getConnectionInfo(true);
    if (info.state != WifiConnectionState::Connected) {
        mode_ = NotConnected;
    } else if (info.kind != WifiConnectionKind::CameraAccessPoint) {
        mode_ = OtherNetwork;
    } else if (model_.isRegularProject() && model_.findDeviceByMac(info.cameraMac, model::DCV_StoredValue)) {
        mode_ = KnownCamera;
    } else {
        mode_ = NewCamera;
    }
    showMode();
}

void WifiBaseController::showMode() {
    ModalWorkflowBaseDialog* frame = baseDialog_;
    const WifiConnectionInfo& info = module_.getConnectionInfo(false);
    ui::TextId message = ui::TextId::NotConnectedToWlanNetwork;
    int messageKind = 4;
    const char16_t* detail = nullptr;
    ui::TextId current = ui::TextId::CurrentlyNotConnectedViaWlan;
    switch (mode_) {
    case NotConnected:
        break;
    case OtherNetwork:
        message = ui::TextId::NotConnectedToVarnethWlanCamera;
        messageKind = 1;
        current = ui::TextId::CurrentWlanNetwork;
        break;
    case KnownCamera:
    case NewCamera:
        message = ui::TextId::ConnectedToVarnethWlanCamera;
        messageKind = 7;
        current = ui::TextId::CurrentWlanCamera;
        if (mode_ == KnownCamera) {
            detail = ui::localized(ui::TextId::CameraAlreadyBeenAddedProject);
        }
        break;
    }
    if (frame != nullptr) {
        frame->showMessage(ui::localized(message), detail, messageKind, nullptr);
        if (ui::UIButton* button = frame->getBarButton(2)) {
            button->setHidden(true);
        }
    }
    currentTitle_->setText(ui::localized(current));
    currentCell_->nameLabel().setText(mode_ == NotConnected ? u"" : info.displayName);
    currentCell_->setSignalLevel(WlanNetworkCell::kNoSignal);
    const bool camera = mode_ == KnownCamera || mode_ == NewCamera;
    ui::TextId buttonText = ui::TextId::ConfigureCamera;
    if (mode_ == NewCamera) {
        buttonText = (options_ & kWifiFlowSelectOnly) != 0 ? ui::TextId::UseMacAddress
                     : model_.isRegularProject()           ? ui::TextId::AddCamera
                                                           : ui::TextId::SelectCameraWifi;
    }
    cameraButton_->setText(ui::localized(buttonText));
    form_->setGroupVisible(buttonGroup_, camera, false);
    form_->setGroupVisible(importGroup_, mode_ == NewCamera && (options_ & kWifiFlowOfferImport) != 0, false);
    findTitle_->setText(
        ui::localized(camera ? ui::TextId::FindAnotherWlanCamera : ui::TextId::FindWlanCamera));
    form_->setNeedsLayout();
}

void WifiBaseController::cameraButtonPressed() {
    const WifiConnectionInfo& info = module_.getConnectionInfo(true);
    if (!completion_ || (mode_ != KnownCamera && mode_ != NewCamera)) {
        return;
    }
    WifiCameraSelection chosen = selection_;
    std::memcpy(chosen.cameraMac, info.cameraMac, sizeof chosen.cameraMac);
    std::memcpy(chosen.name, info.displayName, sizeof chosen.name);
    chosen.passphrase = module_.findPassphrase(info);
    if (mode_ == KnownCamera) {
        completion_(chosen, WifiFlowConfigureExisting);
        return;
    }
    const bool import = form_->isGroupVisible(importGroup_) && importCheckbox_->isChecked();
    completion_(chosen, import ? WifiFlowAddWithCameraSettings : WifiFlowAddWithDefaults);
}

void WifiBaseController::showNetworkList() {
    auto list = std::make_shared<WifiNetworksListController>(baseDialog_, model_, module_, qrScan_, options_,
                                                             selection_, completion_);
    if (baseDialog_ != nullptr) {
        baseDialog_->pushViewController(list, 1);
    }
}

void WifiBaseController::onConnectionEvent(void* context, std::int32_t) {
    static_cast<WifiBaseController*>(context)->update();
}

} // namespace devicemanagement
