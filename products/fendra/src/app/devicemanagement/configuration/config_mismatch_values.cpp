#include "devicemanagement/configuration/config_mismatch_values.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/device_list_search.h"
#include "model/device_data.h"
#include "model/device_status.h"
#include "model/device_status_evaluator.h"
#include "ui/localized_strings.h"

#include <string_view>

namespace {

constexpr char16_t kMismatchValuesMasked[] = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::uint32_t kMismatchValuesAddressBits = model::IP4 | model::Subnet | model::Gateway;

std::u16string mismatchValuesAddress(std::uint32_t address) {
    const std::string text = deviceListIpv4Text(address);
    return std::u16string(text.begin(), text.end());
}

// The project's side of a password: bullets when set, else `unset`.
std::u16string mismatchValuesStoredPassword(const model::DeviceData& device, int account,
                                            const char16_t* unset) {
    const char* text = device.getPassword(model::DCV_StoredValue, account);
    return text != nullptr ? kMismatchValuesMasked : unset;
}

std::u16string mismatchValuesMac(const std::uint8_t* mac) {
    const std::string text = deviceListMacText(mac);
    return std::u16string(text.begin(), text.end());
}

// The camera's side of a password that does not match the project's, where bullets on both sides would look
// alike: a camera password that the project's did not open ("not verified"), or a known one that is not the
// project's ("differs"). Empty where the camera's ordinary text already shows the difference.
std::u16string mismatchValuesPasswordDifference(const model::DeviceData& device, int account) {
    const char* stored = device.getPassword(model::DCV_StoredValue, account);
    const char* camera = device.getPassword(model::DCV_RetrievedValue, account);
    if (stored == nullptr || camera == nullptr || camera[0] == 0 ||
        std::string_view(camera) == model::kNotCheckedPasswordText) {
        return {};
    }
    return ui::localized(std::string_view(camera) == model::kUnknownPasswordText
                             ? ui::TextId::PasswordNotVerifiedMismatch
                             : ui::TextId::PasswordDiffersMismatch);
}

std::u16string mismatchValuesCameraPassword(const model::DeviceData& device, int account, bool marked) {
    const char* text = device.getPassword(model::DCV_RetrievedValue, account);
    if (text == nullptr) {
        return {};
    }
    if (marked) {
        std::u16string difference = mismatchValuesPasswordDifference(device, account);
        if (!difference.empty()) {
            return difference;
        }
    }
    // "NO passw" has no text of its own yet: "Not set" stands in.
    if (text[0] == 0 || std::string_view(text) == model::kNotCheckedPasswordText) {
        return ui::localized(ui::TextId::NotSet);
    }
    if (std::string_view(text) == model::kUnknownPasswordText) {
        return std::u16string(ui::localized(ui::TextId::ValidPasswordIsSet)) + u"\uE0E9";
    }
    return kMismatchValuesMasked;
}

} // namespace

ConfigMismatchValues readConfigMismatch(model::DeviceData& device) {
    const model::DeviceConfiguration& stored = device.configuration(model::DCV_StoredValue);
    const model::DeviceConfiguration& camera = device.configuration(model::DCV_RetrievedValue);
    std::uint32_t differences = model::compareConfigurations(stored, camera);
    // The rows are marked from the list the status's "does not match" rests on, so that a camera said not
    // to match always shows why.
    std::uint32_t marks = model::DeviceStatusEvaluator::mismatchedParameters(device);
    const bool storedDhcp = stored.dhcp == 1;
    const bool cameraDhcp = camera.dhcp == 1;
    if (storedDhcp || cameraDhcp) {
        // The "DHCP" row tells the difference; the address cells of a DHCP side are empty.
        differences &= ~kMismatchValuesAddressBits;
        marks &= ~kMismatchValuesAddressBits;
    }
    ConfigMismatchValues values;
    std::vector<ConfigMismatchValues::Row>& rows = values.rows;
    const auto row = [&](std::uint32_t parameter, const std::u16string& ours, const std::u16string& theirs,
                         bool marked) {
        rows.push_back(ConfigMismatchValues::Row{parameter, ours, theirs, marked, false});
    };
    const auto emptyRow = [&] { rows.push_back(ConfigMismatchValues::Row{0, {}, {}, false, true}); };
    row(DP_Name, stored.isSet(model::CameraName) ? stored.cameraName : u"",
        camera.isSet(model::CameraName) ? camera.cameraName : u"", (marks & model::CameraName) != 0);
    // Another camera answering at the project's address: shown only then.
    if ((marks & model::ID) != 0) {
        row(DP_ID, mismatchValuesMac(stored.macAddress), mismatchValuesMac(camera.macAddress), true);
    }
    emptyRow();
    const std::uint32_t accounts[] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    for (int account = 0; account < 3; ++account) {
        const bool marked = (marks & model::passwordParam(account)) != 0;
        row(accounts[account], mismatchValuesStoredPassword(device, account, account == 0 ? u"" : u"-"),
            mismatchValuesCameraPassword(device, account, marked), marked);
    }
    emptyRow();
    row(DP_DHCP, ui::localized(storedDhcp ? ui::TextId::OnMismatch : ui::TextId::Off),
        ui::localized(cameraDhcp ? ui::TextId::OnMismatch : ui::TextId::Off), (marks & model::DHCP) != 0);
    row(DP_IPAddress, storedDhcp ? u"" : mismatchValuesAddress(stored.ipAddress),
        cameraDhcp ? u"" : mismatchValuesAddress(camera.ipAddress), (marks & model::IP4) != 0);
    row(DP_Subnet,
        !storedDhcp && stored.isSet(model::Subnet) ? mismatchValuesAddress(stored.subnetMask) : u"",
        !cameraDhcp && camera.isSet(model::Subnet) ? mismatchValuesAddress(camera.subnetMask) : u"",
        (marks & model::Subnet) != 0);
    row(DP_Gateway, !storedDhcp && stored.isSet(model::Gateway) ? mismatchValuesAddress(stored.gateway) : u"",
        cameraDhcp ? u"" : mismatchValuesAddress(camera.gateway), (marks & model::Gateway) != 0);
    row(DP_DNS, !storedDhcp && stored.isSet(model::DNS) ? mismatchValuesAddress(stored.dnsServer) : u"",
        cameraDhcp ? u"" : mismatchValuesAddress(camera.dnsServer), (marks & model::DNS) != 0);
    emptyRow();
    const std::u16string storedServer = stored.isSet(model::NTP_URL) ? stored.ntpServer : u"";
    const std::u16string cameraServer = camera.isSet(model::NTP_URL) ? camera.ntpServer : u"";
    row(DP_TimeserverURL, storedServer, cameraServer,
        (marks & model::kTimeServerParams) != 0 && (!storedServer.empty() || !cameraServer.empty()));
    values.writable = device.getStatus().first == model::kStatusWriteConfiguration;
    values.incomplete = device.getConnectionState() == model::EDeviceConnectionState::ConfigurationIncomplete;
    values.importable = (differences & ~model::kPasswordParams) != 0;
    values.passwordsDiffer = (marks & model::kPasswordParams) != 0;
    return values;
}

std::optional<ConfigMismatchValues>
readSelectedConfigMismatch(const ConfigureSingleDeviceController& controller) {
    model::DeviceData* device = controller.selectedDevice();
    if (device == nullptr) {
        return std::nullopt;
    }
    return readConfigMismatch(*device);
}
