#include "devicemanagement/configuration/device_status_values.h"

#include "devicemanagement/configuration/device_status_texts.h"
#include "model/device_configuration.h"
#include "model/device_status.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"

namespace {

std::uint32_t statusValuesIcon(std::uint32_t code) {
    switch (code) {
    case model::kStatusConcluded:
    case model::kStatusFinishSetup:
    case model::kStatusOpenImageSettings:
        return 4;
    case model::kStatusIncorrectEntries:
        return 47;
    default:
        return 103;
    }
}

// What a configuration counts as incomplete for, one line per missing setting.
std::vector<std::u16string> statusValuesMissingTexts(std::uint32_t missing) {
    static constexpr struct {
        std::uint32_t param;
        ui::TextId text;
    } kRows[] = {{model::IP4, ui::TextId::IpAddressMissingDhcpOff},
                 {model::Subnet, ui::TextId::SubnetMaskMissingDhcpOff},
                 {model::Gateway, ui::TextId::GatewayMissingDhcpOff},
                 {model::PWD_Serv, ui::TextId::ServicePasswordMissing}};
    std::vector<std::u16string> texts;
    for (const auto& row : kRows) {
        if ((missing & row.param) != 0) {
            texts.emplace_back(ui::localized(row.text));
        }
    }
    return texts;
}

} // namespace

bool DeviceStatusValues::operator==(const DeviceStatusValues& other) const {
    return colour.r == other.colour.r && colour.g == other.colour.g && colour.b == other.colour.b &&
           colour.a == other.colour.a && icon == other.icon && title == other.title &&
           description == other.description && missing == other.missing;
}

DeviceStatusValues readDeviceStatus(std::uint32_t code, bool nameMismatch, std::uint32_t missingSettings) {
    DeviceStatusValues values;
    values.colour = getDeviceStatusColor(code);
    values.icon = ui::getIconGlyph(statusValuesIcon(code));
    values.title = getDeviceStatusTitle(code);
    if (code == model::kStatusWriteConfiguration && nameMismatch) {
        values.title += u" ";
        values.title += ui::localized(ui::TextId::NameMismatch);
    }
    values.description = getDeviceStatusDescription(code, 0);
    if (code == model::kStatusIncomplete) {
        values.missing = statusValuesMissingTexts(missingSettings);
    }
    return values;
}
