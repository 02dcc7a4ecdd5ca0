#include "devicemanagement/adding/device_adding.h"

#include "ui/text_id.h"

#include "helper/conversion_helpers.h"
#include "model/connection_module_wifi.h"
#include "model/device_connection_manager.h"
#include "model/device_data.h"
#include "utils/profiler.h"

#include <cstring>
#include <string>

namespace devicemanagement {

namespace {

constexpr std::uint32_t kAddingBothLayers = model::DCV_StoredValue | model::DCV_WorkingValue;

// Opens the model's batch mode for large batches and, when it ends, selects the first camera added.
class AddingBatch {
public:
    AddingBatch(model::ProjectModel& model, std::size_t count)
        : model_(model), batched_(count > kAddingBatchThreshold) {
        if (batched_) {
            model_.beginAddingCameras();
        }
    }
    ~AddingBatch() {
        if (!batched_) {
            return;
        }
        model_.endAddingCameras();
        if (first_ != nullptr) {
            model_.selectDevice(first_);
        }
    }
    AddingBatch(const AddingBatch&) = delete;
    AddingBatch& operator=(const AddingBatch&) = delete;

    // A camera that was created and started.
    void added(model::DeviceData* device) {
        if (first_ == nullptr) {
            first_ = device;
        }
        if (!batched_) {
            model_.selectDevice(device);
        }
    }

private:
    model::ProjectModel& model_;
    bool batched_;
    model::DeviceData* first_ = nullptr;
};

bool addingIsDuplicate(model::ProjectModel& model, const std::uint8_t* mac) {
    return model.isRegularProject() && model.hasDeviceWithMac(mac);
}

void addingTakeCameraSettings(model::DeviceData& device) {
    device.copyConfiguration(model::DCV_RetrievedValue, kAddingBothLayers, 1, 1);
    device.setConfigurationPending(false);
}

} // namespace

AddingOutcome addScannedCameras(model::ProjectModel& model, const std::vector<model::NetworkScanItem>& items,
                                bool importSettings) {
    AddingOutcome outcome;
    outcome.offered = items.size();
    const bool regular = model.isRegularProject();
    AddingBatch batch(model, items.size());
    for (const model::NetworkScanItem& item : items) {
        if (addingIsDuplicate(model, item.mac)) {
            ++outcome.duplicates;
            continue;
        }
        model::DeviceData* device =
            model.addScannedDevice(item, model::DCV_RetrievedValue, regular && !importSettings);
        if (device == nullptr) {
            continue;
        }
        device->setMacAddress(device->getMacAddress(model::DCV_RetrievedValue), kAddingBothLayers, 1, true);
        if (!regular || importSettings) {
            device->setStateFlags(model::SF_TakeSettingsFromCamera, true);
            addingTakeCameraSettings(*device);
        }
        model.connectDevice(device);
        batch.added(device);
        ++outcome.added;
    }
    return outcome;
}

AddingOutcome addImportedCameras(model::ProjectModel& model, const std::vector<CsvDeviceEntry>& rows) {
    KV_PROFILE_ZONE("CSV import");
    AddingOutcome outcome;
    outcome.offered = rows.size();
    AddingBatch batch(model, rows.size());
    for (const CsvDeviceEntry& row : rows) {
        if (addingIsDuplicate(model, row.configuration.macAddress)) {
            ++outcome.duplicates;
            continue;
        }
        const std::uint32_t kind =
            row.secondList != 0 ? model::ProjectModel::DK_Completed : model::ProjectModel::DK_Active;
        model::DeviceData* device =
            model.addDeviceWithConfiguration(row.configuration, kAddingBothLayers, kind, true);
        if (device == nullptr) {
            continue;
        }
        device->setInfoText(row.info, 3);
        device->setCommercialTypeNumber(row.commercialTypeNumber);
        device->setProductName(row.productName);
        device->setSerialNumber(row.serialNumber);
        if (row.firmwareVersion != 0) {
            device->setFirmwareVersion(row.firmwareVersion);
        }
        model.connectDevice(device);
        batch.added(device);
        ++outcome.added;
    }
    return outcome;
}

AddingOutcome addLabelCodes(model::ProjectModel& model, const std::vector<std::u16string>& texts) {
    AddingOutcome outcome;
    outcome.offered = texts.size();
    const bool regular = model.isRegularProject();
    for (const std::u16string& text : texts) {
        const helper::DeviceLabel label = helper::parseDeviceLabelCode(text);
        static constexpr std::uint8_t kAddingNoMac[6] = {};
        if (std::memcmp(label.mac, kAddingNoMac, sizeof kAddingNoMac) == 0) {
            continue;
        }
        if (addingIsDuplicate(model, label.mac)) {
            ++outcome.duplicates;
            continue;
        }
        model::DeviceData* device = model.addDeviceWithMac(label.mac, kAddingBothLayers, regular);
        if (device == nullptr) {
            continue;
        }
        if (helper::hasWlanPassphrase(label)) {
            device->setWlanPassphrase(label.wlanPassphrase, true);
        }
        if (!regular) {
            device->setStateFlags(model::SF_TakeSettingsFromCamera, true);
        }
        if (texts.size() == 1) {
            model.selectDevice(device);
        }
        model.connectDevice(device);
        ++outcome.added;
    }
    if (!regular) {
        // Only regular projects report cameras that were not added.
        outcome.offered = outcome.added;
    }
    return outcome;
}

bool addEmptyCamera(model::ProjectModel& model) {
    model::DeviceConfiguration empty;
    empty.ntpMode = 2;
    // Selected once started: only then does its status ask for the MAC address, which opens its
    // configuration on basic setup.
    model::DeviceData* device = model.addDeviceWithConfiguration(empty, kAddingBothLayers,
                                                                 model::ProjectModel::DK_Active, true, false);
    if (device == nullptr) {
        return false;
    }
    model.connectDevice(device);
    model.selectDevice(device);
    return true;
}

std::vector<model::NetworkScanItem> scannedCameraItems(cfg::DeviceDiscoveryManager* discovery,
                                                       const std::vector<std::u16string>& macs) {
    std::vector<model::NetworkScanItem> items;
    for (const std::u16string& text : macs) {
        std::uint8_t mac[6] = {};
        cfg::DiscoveredDevice found{};
        if (discovery == nullptr || !helper::parseMacAddressLoose(text.c_str(), mac) ||
            !discovery->findDevice(mac, found)) {
            continue;
        }
        model::NetworkScanItem item;
        std::memcpy(item.mac, found.mac, sizeof item.mac);
        std::memcpy(&item.ipAddress, found.ipv4, sizeof found.ipv4);
        std::memcpy(&item.subnetMask, found.subnetMask, sizeof found.subnetMask);
        std::memcpy(&item.gateway, found.gateway, sizeof found.gateway);
        item.dhcp = found.dhcp != 0;
        items.push_back(item);
    }
    return items;
}

std::int32_t adoptFoundCamera(model::ProjectModel& model, model::DeviceData& found, bool importSettings) {
    const bool regular = model.isRegularProject();
    const bool take = !regular || importSettings;
    model::DeviceConfiguration retrieved = found.configuration(model::DCV_RetrievedValue);
    // A camera whose certificate still waits has not shown its MAC yet: it gets none, not a zero one.
    const bool macKnown = found.hasMacAddress(model::DCV_RetrievedValue);
    if (regular && macKnown && model.hasDeviceWithMac(retrieved.macAddress)) {
        return 1;
    }
    if (!regular) {
        model::DeviceData* device = model.getSingleCameraDevice();
        device->copyStateFrom(found);
        device->applyConfiguration(retrieved, kAddingBothLayers | model::DCV_RetrievedValue, 1);
        device->setStateFlags(model::SF_TakeSettingsFromCamera | model::SF_ChecksDeferred, true);
        if (!macKnown) {
            device->setStateFlags(model::SF_IdentityFromCamera, true);
        }
        model.connectionManager().handOverPendingCertificate(&found, device);
        model.selectDevice(device);
        model.connectDevice(device);
        return 0;
    }
    // The provisional record stays the model's; the project gets a camera of its own with what was read.
    model::DeviceData* device = model.addDeviceWithConfiguration(retrieved, model::DCV_RetrievedValue,
                                                                 model::ProjectModel::DK_Active, !take);
    if (device == nullptr) {
        return 0;
    }
    if (macKnown) {
        device->setMacAddress(retrieved.macAddress, kAddingBothLayers, 1, true);
    } else {
        // Known by its address alone until its check reads the MAC address.
        device->setStateFlags(model::SF_IdentityFromCamera, true);
    }
    if (take) {
        device->setStateFlags(model::SF_TakeSettingsFromCamera, true);
        addingTakeCameraSettings(*device);
    } else if (!device->isSet(model::DCV_StoredValue, model::IP4)) {
        device->setIpAddress(retrieved.ipAddress, kAddingBothLayers, 0, true);
    }
    device->setFirmwareVersion(found.getFirmwareVersion());
    // A camera found with its certificate waiting asks the user about it from the project's list.
    model.connectionManager().handOverPendingCertificate(&found, device);
    model.selectDevice(device);
    model.connectDevice(device);
    return 0;
}

std::int32_t addWlanCamera(model::ProjectModel& model, const std::uint8_t* mac, std::uint32_t flags) {
    const bool regular = model.isRegularProject();
    const bool take = !regular || (flags & kAddingWlanTakeSettings) != 0;
    if (regular) {
        if (model::DeviceData* existing = model.findDeviceByMac(mac, model::DCV_StoredValue)) {
            if ((flags & kAddingWlanSelectExisting) != 0) {
                model.selectDevice(existing);
            }
            return 1;
        }
    }
    model::DeviceData* device = model.addDeviceWithMac(mac, kAddingBothLayers, !take);
    if (device == nullptr) {
        return 0;
    }
    if (model::ConnectionModule_Wifi* wifi = model.wifiModule()) {
        const model::WifiConnectionInfo info = wifi->getConnectionInfo(true);
        if (info.state == 1) {
            if (!info.cameraAddressValid || info.cameraAddress == 0) {
                return 2;
            }
            // The camera is reached over the computer's link to its access point.
            model.connectionManager().updateWifiConnectedDevice(device, 1);
        }
    }
    if (take) {
        device->setStateFlags(model::SF_TakeSettingsFromCamera, true);
        addingTakeCameraSettings(*device);
    }
    model.selectDevice(device);
    model.connectDevice(device);
    return 0;
}

std::optional<ui::TextId> addingResultMessage(const AddingOutcome& outcome) {
    if (outcome.added >= outcome.offered) {
        return std::nullopt;
    }
    if (outcome.offered == 1) {
        return outcome.duplicates == 1 ? ui::TextId::CameraAlreadyProjectNotAdded
                                       : ui::TextId::TheCameraWasNotAddedToTheProject;
    }
    return ui::TextId::NotCamerasWereAddedProject;
}

} // namespace devicemanagement
