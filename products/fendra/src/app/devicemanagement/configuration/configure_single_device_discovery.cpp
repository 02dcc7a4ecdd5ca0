// The discovery of a camera's hardware ID from the single-device configuration: the options popover at
// the data form's Discover button, the workspace's discovery screens, and what their results do to the
// shown camera. Results arrive through completions that hold the screen weakly: a screen that is gone, or
// that shows no camera, takes nothing.

#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/discover_options_controller.h"
#include "helper/conversion_helpers.h"
#include "model/project_model.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"

namespace {

constexpr int kDiscoveryPopoverArrows = 26;
constexpr std::uint32_t kDiscoveryTakeSettingsFlag = 0x1;

} // namespace

void ConfigureSingleDeviceController::showDiscoverOptions(ui::UIView* anchor) {
    // Made for every showing: a popover leaves the options' view at the size it was shown in, and the next
    // popover, grown around it, would be placed over the banner.
    discoverOptions_ =
        std::make_shared<DiscoverOptionsController>(DiscoverOptionsController::kConfigurationOptions);
    const std::weak_ptr<ui::UIViewController> weakSelf = weak_from_this();
    discoverOptions_->onOptionSelected = [weakSelf](std::uint32_t option) {
        if (auto self = std::static_pointer_cast<ConfigureSingleDeviceController>(weakSelf.lock())) {
            self->onDiscoverOptionChosen(option);
        }
    };
    ui::UIPopoverViewOptions options;
    options.permittedArrows = kDiscoveryPopoverArrows;
    if (anchor != nullptr) {
        options.anchorView = anchor->weak_from_this();
    }
    auto popover = std::make_shared<ui::UIPopoverController_2>(discoverOptions_, &options);
    discoverPopover_ = popover;
    popover->present(false);
}

void ConfigureSingleDeviceController::onDiscoverOptionChosen(std::uint32_t option) {
    if (std::shared_ptr<ui::UIViewController> popover = discoverPopover_.lock()) {
        popover->dismissModalViewController(1);
    }
    const std::weak_ptr<ui::UIViewController> weakSelf = weak_from_this();
    const auto self = [weakSelf]() {
        return std::static_pointer_cast<ConfigureSingleDeviceController>(weakSelf.lock());
    };
    switch (option) {
    case DiscoverOptionsController::DO_EnterIp:
        host_.searchByIpAddress([self](model::DeviceData* found) {
            const auto screen = self();
            return screen != nullptr && screen->ipSearchResult(found);
        });
        break;
    case DiscoverOptionsController::DO_ScanNetwork:
        host_.scanNetwork([self](const std::vector<model::NetworkScanItem>& items, std::uint32_t flags) {
            const auto screen = self();
            return screen != nullptr && screen->networkScanResult(items, flags);
        });
        break;
    case DiscoverOptionsController::DO_ScanQrCode:
        host_.scanQrCode([self](const std::vector<std::string>& texts) {
            const auto screen = self();
            return screen != nullptr && screen->qrCodeResult(texts);
        });
        break;
    case DiscoverOptionsController::DO_ScanWlan:
        host_.addWlanCamera([self](const std::uint8_t* mac) {
            const auto screen = self();
            return screen != nullptr && screen->wlanScanResult(mac);
        });
        break;
    default:
        break;
    }
}

// True when the MAC belongs to a camera of the project; otherwise the shown camera takes it.
bool ConfigureSingleDeviceController::takeFoundMac(const std::uint8_t* mac) {
    if (model_->findDeviceByMac(mac, model::DCV_StoredValue) != nullptr) {
        return true;
    }
    device_->setMacAddress(mac, model::DCV_WorkingValue);
    device_->setEditedParameters(model::ID, true);
    return false;
}

bool ConfigureSingleDeviceController::ipSearchResult(model::DeviceData* found) {
    if (found == nullptr || model_ == nullptr) {
        return false;
    }
    bool known = false;
    if (device_ != nullptr && found != device_ && found->hasMacAddress(model::DCV_RetrievedValue)) {
        known = takeFoundMac(found->getMacAddress(model::DCV_RetrievedValue));
    }
    // The search's own temporary record goes in every case.
    if (found != device_) {
        model_->removeDevice(found);
    }
    return known;
}

bool ConfigureSingleDeviceController::networkScanResult(const std::vector<model::NetworkScanItem>& items,
                                                        std::uint32_t flags) {
    // A screen that hands over anything but one camera changes nothing.
    if (items.size() != 1 || device_ == nullptr || model_ == nullptr) {
        return false;
    }
    const model::NetworkScanItem& item = items.front();
    if (model_->findDeviceByMac(item.mac, model::DCV_StoredValue) != nullptr) {
        return true;
    }
    if ((flags & kDiscoveryTakeSettingsFlag) != 0) {
        device_->setStateFlags(model::SF_TakeSettingsFromCamera, true);
    }
    return takeFoundMac(item.mac);
}

bool ConfigureSingleDeviceController::qrCodeResult(const std::vector<std::string>& texts) {
    if (texts.size() != 1 || device_ == nullptr || model_ == nullptr) {
        return false;
    }
    const helper::DeviceLabel label = helper::parseDeviceLabelCode(texts.front().c_str());
    if (!helper::isMacAddressSet(label.mac)) {
        return false;
    }
    if (takeFoundMac(label.mac)) {
        return true;
    }
    if (helper::hasWlanPassphrase(label)) {
        device_->setWlanPassphrase(label.wlanPassphrase, true);
    }
    return false;
}

bool ConfigureSingleDeviceController::wlanScanResult(const std::uint8_t* mac) {
    if (mac == nullptr || !helper::isMacAddressSet(mac) || device_ == nullptr || model_ == nullptr) {
        return false;
    }
    return takeFoundMac(mac);
}
