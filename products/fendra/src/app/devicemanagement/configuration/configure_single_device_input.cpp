// The input side of the single-device configuration screen: the form's edits parsed into the working layer
// of the shown camera, the DHCP switch, the subnet proposal, and applying or discarding the edits.

#include "common/device_parameters.h"
#include "common/network_settings_validator.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "helper/conversion_helpers.h"
#include "model/device_status.h"
#include "model/project_model.h"
#include "ui/alert_dialog.h"
#include "ui/localized_strings.h"
#include "ui/password_policy.h"
#include "ui/text_field.h"
#include "utils/ip_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kInputWorking = model::DCV_WorkingValue;
constexpr std::uint32_t kInputStored = model::DCV_StoredValue;
// A camera name holds at most 31 units.
constexpr std::size_t kInputMaxNameUnits = 31;
// What the record's time-server field holds, terminator excluded.
constexpr std::size_t kInputMaxTimeServerUnits = 127;
constexpr std::uint8_t kInputNtpOn = 1;
constexpr std::uint8_t kInputNtpOff = 2;

std::size_t inputLength(const char16_t* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != 0) {
        ++length;
    }
    return length;
}

int inputAccount(std::uint32_t parameter) {
    return parameter == DP_PWD_Serv ? 0 : (parameter == DP_PWD_User ? 1 : 2);
}

// A subnet mask whose one bits, in host order, run from the top without a gap.
bool inputIsContiguousMask(std::uint32_t mask) {
    const std::uint32_t host = ntohl(mask);
    return host != 0 && ((~host + 1) & ~host) == 0;
}

} // namespace

bool ConfigureSingleDeviceController::commitEditedValue(std::uint32_t parameter, ui::UITextField& field) {
    model::DeviceData* device = device_;
    if (device == nullptr) {
        return false;
    }
    const char16_t* text = field.getText();
    const bool empty = inputLength(text) == 0;
    bool accepted = true;
    std::uint32_t bit = 0;
    switch (parameter) {
    case DP_Name:
        bit = model::CameraName;
        accepted = inputLength(text) <= kInputMaxNameUnits;
        if (accepted) {
            device->setCameraName(text, kInputWorking);
            if (empty) {
                device->clearParametersSet(model::CameraName, kInputWorking);
            }
        }
        break;
    case DP_ID: {
        bit = model::ID;
        std::uint8_t mac[6] = {};
        if (empty) {
            device->setMacAddress(mac, kInputWorking);
            device->clearParametersSet(model::ID, kInputWorking);
        } else {
            accepted = helper::parseMacAddressText(text, mac);
            if (accepted) {
                device->setMacAddress(mac, kInputWorking);
            }
        }
        break;
    }
    case DP_Comment:
        device->setInfoText(text, 2);
        return true;
    case DP_PWD_Serv:
    case DP_PWD_User:
    case DP_PWD_Live: {
        const int account = inputAccount(parameter);
        bit = model::passwordParam(account);
        std::array<char, ui::kPasswordFieldSize> password{};
        accepted = empty || ui::checkPasswordPolicy(text, password.data(), ui::kPasswordFieldSize) == 0;
        if (accepted) {
            if (password[0] == 0) {
                device->clearParametersSet(bit, kInputWorking);
            } else {
                device->setPassword(account, password.data(), kInputWorking);
            }
        }
        explicit_bzero(password.data(), password.size());
        break;
    }
    case DP_IPAddress:
    case DP_Subnet:
    case DP_Gateway: {
        const int mode = parameter == DP_IPAddress
                             ? net::kIPv4HostAddress
                             : (parameter == DP_Subnet ? net::kIPv4SubnetMask : net::kIPv4NotBroadcast);
        bit = parameter == DP_IPAddress ? model::IP4
                                        : (parameter == DP_Subnet ? model::Subnet : model::Gateway);
        std::uint32_t address = 0;
        if (empty) {
            device->clearParametersSet(bit, kInputWorking);
        } else {
            accepted = helper::parseIpv4Address(text, address, mode);
            if (accepted && parameter == DP_IPAddress) {
                device->setIpAddress(address, kInputWorking);
            } else if (accepted && parameter == DP_Subnet) {
                device->setSubnetMask(address, kInputWorking);
            } else if (accepted) {
                device->setGateway(address, kInputWorking);
            }
        }
        break;
    }
    case DP_TimeserverURL:
        bit = model::NTP_Mode | model::NTP_URL;
        if (empty) {
            device->setNtpServer(u"", kInputWorking);
            device->setNtpMode(kInputNtpOff, kInputWorking);
        } else {
            // A name longer than the record holds is refused rather than stored cut.
            accepted = inputLength(text) <= kInputMaxTimeServerUnits &&
                       (dataView_ != nullptr ? dataView_->validateField(DP_TimeserverURL, field).valid
                                             : DeviceDataView::isValidTimeServer(text));
            if (accepted) {
                device->setNtpServer(text, kInputWorking);
                device->setNtpMode(kInputNtpOn, kInputWorking);
            }
        }
        break;
    case DP_DNS: {
        bit = model::DNS;
        std::uint32_t address = 0;
        accepted = empty || helper::parseIpv4Address(text, address, net::kIPv4NotBroadcast);
        if (accepted) {
            device->setDnsServer(address, kInputWorking);
        }
        break;
    }
    default:
        return true;
    }
    device->setEditedParameters(bit, accepted);
    return accepted;
}

void ConfigureSingleDeviceController::onDhcpToggled(bool staticAddressShown) {
    model::DeviceData* device = device_;
    if (device == nullptr) {
        return;
    }
    const bool dhcp = !staticAddressShown;
    device->setDhcpEnabled(dhcp, kInputWorking);
    constexpr std::uint32_t kAddressBits = model::IP4 | model::Subnet | model::Gateway;
    if (dhcp) {
        device->clearParametersSet(kAddressBits, kInputWorking);
        return;
    }
    const model::DeviceConfiguration& working = device->configuration(kInputWorking);
    std::uint32_t usable = 0;
    if (working.ipAddress != 0 && working.ipAddress != 0xFFFFFFFF) {
        usable |= model::IP4;
    }
    if (inputIsContiguousMask(working.subnetMask)) {
        usable |= model::Subnet;
    }
    if (working.gateway != 0xFFFFFFFF) {
        usable |= model::Gateway;
    }
    device->markParametersSet(usable, kInputWorking);
}

void ConfigureSingleDeviceController::proposeSubnetMask(std::uint32_t parameter) {
    model::DeviceData* device = device_;
    if (parameter != DP_Subnet || device == nullptr || !device->isSet(kInputWorking, model::IP4)) {
        return;
    }
    const std::uint32_t mask = getClassfulDefaultSubnetMask(device->configuration(kInputWorking).ipAddress);
    if (mask != 0) {
        device->setSubnetMask(mask, kInputWorking, 0);
    }
}

void ConfigureSingleDeviceController::onMacAddressEntered(const std::uint8_t* mac) {
    if (device_ != nullptr && mac != nullptr) {
        device_->setMacAddress(mac, kInputWorking);
        device_->setEditedParameters(model::ID, true);
    }
}

void ConfigureSingleDeviceController::onButtonPressed(std::uint32_t parameter) {
    if (parameter == DP_SyncNowButton && device_ != nullptr && model_ != nullptr) {
        model_->connectionManager().syncClientTime(device_);
    }
}

void ConfigureSingleDeviceController::onSyncToClientTimeToggled(bool checked) {
    if (device_ != nullptr) {
        device_->setClientTimeSyncPending(checked);
    }
}

void ConfigureSingleDeviceController::onParameterToggled(std::uint32_t parameter, bool on) {
    if (parameter != DP_TimeserverMode || device_ == nullptr) {
        return;
    }
    device_->setNtpMode(on ? kInputNtpOn : kInputNtpOff, kInputWorking);
    if (!on) {
        device_->setEditedParameters(model::NTP_URL, true);
    }
}

void ConfigureSingleDeviceController::applyEditedConfiguration() {
    model::DeviceData* device = device_;
    if (device == nullptr || model_ == nullptr) {
        return;
    }
    const model::DeviceConfiguration& stored = device->configuration(kInputStored);
    const model::DeviceConfiguration& working = device->configuration(kInputWorking);
    if ((model::compareConfigurations(stored, working) & model::ID) != 0) {
        if (working.isSet(model::ID)) {
            model::DeviceData* other = model_->findDeviceByMac(working.macAddress, kInputStored);
            if (other != nullptr && other != device) {
                host_.showMacAddressInUse(working.macAddress);
                return;
            }
        }
        if (!stored.isSet(model::ID)) {
            commit();
        } else {
            askBeforeCommit(ui::TextId::MacAddressInput, ui::TextId::DeleteSnapshot, ui::TextId::Continue,
                            true);
        }
        return;
    }
    if (!working.isSet(model::IP4) || (working.isSet(model::DHCP) && working.dhcp != 0)) {
        commit();
        return;
    }
    static constexpr std::uint8_t kNoMac[6] = {};
    if (model_->isIpAddressAvailable(working.ipAddress,
                                     working.isSet(model::ID) ? working.macAddress : kNoMac)) {
        commit();
        return;
    }
    askBeforeCommit(ui::TextId::IpAddressInput, ui::TextId::AmbiguousNetworkConfiguration,
                    ui::TextId::Continue, false);
}

void ConfigureSingleDeviceController::commit() {
    if (device_ != nullptr) {
        device_->commitWorkingConfiguration();
    }
}

void ConfigureSingleDeviceController::askBeforeCommit(ui::TextId titleId, ui::TextId messageId,
                                                      ui::TextId okId, bool resetData) {
    const int language = ui::getCurrentLanguage();
    auto dialog = std::make_shared<ui::UIAlertDialog>(
        ui::localized(titleId, language), ui::localized(messageId, language), 3, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    dialog->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(okId, language));
    // The answer belongs to the camera the dialog was opened for: another camera shown meanwhile is not
    // committed, and a controller that is gone does nothing.
    const std::weak_ptr<ui::UIViewController> weakSelf = weak_from_this();
    const sys::uuid_t deviceId = device_->id();
    dialog->okHandler = [weakSelf, deviceId, resetData](ui::UIDialog* shown, const ui::UIEvent&) {
        shown->dismiss();
        const auto self = std::static_pointer_cast<ConfigureSingleDeviceController>(weakSelf.lock());
        if (self == nullptr || self->device_ == nullptr || self->device_->id() != deviceId) {
            return;
        }
        if (resetData && self->model_ != nullptr) {
            self->model_->deleteSnapshots(self->device_);
        }
        self->commit();
    };
    question_ = dialog;
    dialog->show(false);
}

std::shared_ptr<ui::UIDialog> ConfigureSingleDeviceController::pendingQuestion() const {
    std::shared_ptr<ui::UIDialog> question = question_.lock();
    return question != nullptr && question->isShowing() ? question : nullptr;
}

void ConfigureSingleDeviceController::discardEditedConfiguration() {
    if (device_ != nullptr) {
        device_->revertWorkingConfiguration();
    }
}

void ConfigureSingleDeviceController::confirmDone(bool turnOffWlan) {
    if (device_ != nullptr && model_ != nullptr) {
        if (turnOffWlan) {
            model_->askTurnOffWlan(device_);
        }
        model_->handleAction(device_, model::kStatusFinalReview);
    }
}

bool ConfigureSingleDeviceController::isSingleCameraProject() const {
    return model_ != nullptr && model_->isSingleCameraProject();
}

std::vector<project::SnapshotEntry> ConfigureSingleDeviceController::deviceSnapshots() const {
    if (model_ == nullptr || device_ == nullptr) {
        return {};
    }
    return model_->getDeviceSnapshots(device_);
}

bool ConfigureSingleDeviceController::isRegularProject() const {
    return model_ != nullptr && model_->isRegularProject();
}

model::DeviceData* ConfigureSingleDeviceController::selectedDevice() const {
    return model_ != nullptr ? model_->getSelectedDevice() : nullptr;
}

void ConfigureSingleDeviceController::writeProjectValuesToSelected() {
    if (model::DeviceData* selected = selectedDevice()) {
        model_->handleAction(selected, model::kStatusWriteConfiguration);
    }
}

void ConfigureSingleDeviceController::importCameraValuesToSelected() {
    if (model::DeviceData* selected = selectedDevice()) {
        selected->copyConfiguration(model::DCV_RetrievedValue,
                                    model::DCV_StoredValue | model::DCV_WorkingValue, 0, 1);
    }
}

void ConfigureSingleDeviceController::cancelDone() {
    if (device_ != nullptr) {
        device_->setStateFlags(model::SF_FinalReview, false);
    }
}

void ConfigureSingleDeviceController::performAction(std::uint32_t action, const std::int32_t* argument) {
    if (device_ != nullptr && model_ != nullptr) {
        model_->handleAction(device_, action, argument);
    }
}
