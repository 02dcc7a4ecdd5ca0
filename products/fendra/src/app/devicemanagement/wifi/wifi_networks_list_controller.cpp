#include "devicemanagement/wifi/wifi_networks_list_controller.h"

#include "devicemanagement/wifi/wifi_connect_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wlan_network_cell.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "ui/button.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/view_manager.h"
#include "utils/string.h"

#include <cstring>

namespace devicemanagement {

namespace {

constexpr int kWifiListCellReuse = 256;
constexpr std::int64_t kWifiListScanMs = 5000;
// Refresh.
constexpr std::uint32_t kWifiListScanIcon = 21;

ui::UIRunLoop* wifiListRunLoop() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? manager->getRunLoop() : nullptr;
}

} // namespace

WifiNetworksListController::WifiNetworksListController(ModalWorkflowBaseDialog* dialog,
                                                       model::ProjectModel& model,
                                                       ConnectionModule_Wifi& module,
                                                       WifiQrScanProvider qrScan, std::uint32_t options,
                                                       const WifiCameraSelection& selection,
                                                       WifiFlowCompletion completion)
    : model_(model), module_(module), qrScan_(std::move(qrScan)), options_(options), selection_(selection),
      completion_(std::move(completion)) {
    baseDialog_ = dialog;
    setTitle(ui::localized(ui::TextId::WlanScanResults));
}

WifiNetworksListController::~WifiNetworksListController() {
    setRunLoopRegistered(false);
    if (listening_) {
        module_.removeDiscoveryListener(nullptr, this);
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> WifiNetworksListController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getCorporateColor(8));
    const UISize size = root->getSize();
    scanButton_ = ui::makeSharedView<ui::UIButton>("scanwl1-C#UIButton", math::vec2{(size.width - 50) / 2, 0},
                                                   UISize{50, 50}, ui::getIconGlyph(kWifiListScanIcon));
    ui::UIStyle::applyButtonStyle(scanButton_.get(), 0, 19);
    scanButton_->setHidden(true);
    scanButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { startScan(); };
    root->addChild(scanButton_);
    table_ = ui::makeSharedView<ui::UITableView>("scanwl0-8#UITableView", math::vec2{0, 50},
                                                 UISize{size.width, size.height - 50});
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setAutoresizingMask(ui::kResizeStretch);
    table_->setHidden(true);
    root->addChild(table_);
    return root;
}

void WifiNetworksListController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    ModalWorkflowBaseDialog* frame = baseDialog_;
    if (frame != nullptr) {
        if (ui::UIButton* button = frame->getBarButton(2)) {
            button->setHidden(true);
            button->onClicked = nullptr;
        }
    }
    listening_ = module_.addDiscoveryListener(&WifiNetworksListController::onDiscoveryEvent, this);
    const int radio = module_.getRadioState();
    if (radio != 2) {
        mode_ = radio == 0 ? NoWlan : WlanDisabled;
        table_->setHidden(true);
        scanButton_->setHidden(true);
        const ui::TextId text = radio == 0 ? ui::TextId::WlanIsNotAvailable : ui::TextId::WlanIsDisabled;
        if (frame != nullptr) {
            frame->showMessage(ui::localized(text), nullptr, radio == 0 ? 4 : 1, nullptr);
            frame->showPlaceholder(ui::localized(text), radio == 0);
        }
        return;
    }
    if (frame != nullptr) {
        frame->showPlaceholder(nullptr, false);
    }
    if (module_.getCameraDiscoveryCount() > 0) {
        showList();
        return;
    }
    mode_ = NoCameras;
    table_->setHidden(true);
    scanButton_->setHidden(false);
    if (frame != nullptr) {
        frame->showMessage(ui::localized(ui::TextId::NoCamerasFoundWifiList), nullptr, 1, nullptr);
    }
}

void WifiNetworksListController::viewWillDisappear(ui::UIViewController* replacing) {
    if (listening_) {
        module_.removeDiscoveryListener(nullptr, this);
        listening_ = false;
    }
    ModalWorkflowController::viewWillDisappear(replacing);
}

void WifiNetworksListController::showList() {
    mode_ = ListShown;
    table_->setHidden(false);
    table_->reloadData();
    scanButton_->setHidden(false);
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(ui::localized(ui::TextId::FollowingCamerasBeenDetected),
                                 ui::localized(ui::TextId::ClickCameraSelectIfCameraNot), 0, nullptr);
    }
}

void WifiNetworksListController::startScan() {
    (void)module_.startScan();
    scanCountdownMs_ = kWifiListScanMs;
    if (baseDialog_ != nullptr) {
        baseDialog_->showMessage(ui::localized(ui::TextId::ScanningForCameras), nullptr, 6, nullptr);
    }
    scanButton_->setHidden(true);
    setRunLoopRegistered(true);
}

std::int32_t WifiNetworksListController::onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t) {
    scanCountdownMs_ -= elapsedMs;
    if (scanCountdownMs_ > 0) {
        return kKeepRunning;
    }
    inRunLoop_ = false;
    showList();
    return kUnregister;
}

void WifiNetworksListController::setRunLoopRegistered(bool on) {
    if (on == inRunLoop_) {
        return;
    }
    ui::UIRunLoop* loop = wifiListRunLoop();
    if (loop == nullptr) {
        return;
    }
    if (on) {
        inRunLoop_ = loop->addItem(this);
    } else {
        (void)loop->removeItem(this);
        inRunLoop_ = false;
    }
}

int WifiNetworksListController::numberOfRowsInSection(int) {
    return mode_ == ListShown ? static_cast<int>(module_.getCameraDiscoveryCount()) : 0;
}

std::shared_ptr<ui::UITableViewCell> WifiNetworksListController::createCell(int) {
    return ui::makeSharedView<WlanNetworkCell>("scanwl0-B#WlanNetworkCell");
}

std::shared_ptr<ui::UITableViewCell> WifiNetworksListController::cellForRow(ui::UITableView& table, int row,
                                                                            bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kWifiListCellReuse);
    auto* wlanCell = dynamic_cast<WlanNetworkCell*>(cell.get());
    if (wlanCell == nullptr || row < 0 ||
        static_cast<std::size_t>(row) >= module_.getCameraDiscoveryCount()) {
        return cell;
    }
    const auto index = static_cast<std::size_t>(row);
    wlanCell->nameLabel().setText(module_.getCameraDiscoveryName(index).c_str());
    wlanCell->setSignalLevel(WlanNetworkCell::levelForRssi(module_.getCameraDiscovery(index).rssi));
    return cell;
}

void WifiNetworksListController::didSelectRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= module_.getCameraDiscoveryCount()) {
        return;
    }
    const WifiCameraDiscovery& discovery = module_.getCameraDiscovery(static_cast<std::size_t>(row));
    std::memcpy(selection_.cameraMac, discovery.cameraMac, sizeof selection_.cameraMac);
    if ((options_ & kWifiFlowSelectOnly) != 0) {
        if (completion_) {
            completion_(selection_, WifiFlowAddWithDefaults);
        }
        return;
    }
    const WifiConnectionInfo& now = module_.getConnectionInfo(false);
    if (now.kind == WifiConnectionKind::CameraAccessPoint &&
        std::memcmp(now.cameraMac, discovery.cameraMac, 6) == 0) {
        if (baseDialog_ != nullptr) {
            baseDialog_->popToRootViewController(1);
        }
        return;
    }
    WifiCameraSelection next = selection_;
    std::memcpy(next.name, discovery.name, sizeof next.name);
    std::memset(next.passphraseText, 0, sizeof next.passphraseText);
    // The project's passphrase for this camera, which the module then keeps for this access point only.
    if (const model::DeviceData* device =
            model_.findDeviceByMac(discovery.cameraMac, model::DCV_StoredValue)) {
        const char* known = device->getWlanPassphrase();
        if (known != nullptr && known[0] != 0) {
            (void)utils::utf8ToUtf16(known, next.passphraseText, 65);
        }
    }
    auto connect =
        std::make_shared<WifiConnectController>(baseDialog_, qrScan_, module_, true, 0, next, completion_);
    std::memset(next.passphraseText, 0, sizeof next.passphraseText);
    if (baseDialog_ != nullptr) {
        baseDialog_->pushViewController(connect, 1);
    }
}

void WifiNetworksListController::onDiscoveryEvent(void* context, std::int32_t event, std::uint32_t index) {
    static_cast<WifiNetworksListController*>(context)->handleDiscoveryEvent(event, index);
}

void WifiNetworksListController::handleDiscoveryEvent(std::int32_t event, std::uint32_t index) {
    if (mode_ != ListShown || !table_) {
        return;
    }
    if (event == ConnectionModule_Wifi::Added) {
        table_->insertRow(static_cast<int>(index), 0);
    } else if (event == ConnectionModule_Wifi::Removed) {
        table_->deleteRow(static_cast<int>(index), 0);
    }
}

} // namespace devicemanagement
