#include "export/report_values.h"

#include "sys/clock.h"
#include "ui/date_format.h"
#include "ui/localized_strings.h"

#include <arpa/inet.h>

#include <cstdio>

namespace exporting {

namespace {

std::u16string reportValuesAscii(const char* text) {
    std::u16string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

} // namespace

std::u16string firmwareVersionText(std::uint32_t version) {
    if (version == 0) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.0%d", static_cast<int>(version >> 24),
                  static_cast<int>((version >> 16) & 0xFFu), static_cast<int>(version & 0xFFFFu));
    return reportValuesAscii(text);
}

std::u16string macAddressText(const std::uint8_t (&mac)[6]) {
    bool any = false;
    for (const std::uint8_t byte : mac) {
        any = any || byte != 0;
    }
    if (!any) {
        return {};
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return reportValuesAscii(text);
}

bool isValidSubnetMask(std::uint32_t networkOrderMask) {
    const std::uint32_t host = ntohl(networkOrderMask);
    if (host == 0) {
        return false;
    }
    const std::uint32_t zeros = ~host;
    return (zeros & (zeros + 1u)) == 0;
}

std::u16string reportTimeStamp(std::uint32_t seconds, const ReportTimePatterns& patterns,
                               std::u16string_view separator) {
    const auto ticks = static_cast<sys::Time64>(seconds) * sys::kTime64Rate;
    char16_t date[64];
    char16_t time[64];
    const std::size_t dateLength = ui::formatTime64Localized(ticks, patterns.date, date, std::size(date));
    const std::size_t timeLength = ui::formatTime64Localized(ticks, patterns.time, time, std::size(time));
    std::u16string out(date, dateLength);
    out += separator;
    out.append(time, timeLength);
    return out;
}

std::u16string_view reportString(ui::TextId id) {
    const char16_t* text = ui::localized(id);
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

std::u16string_view sealStateText(std::uint8_t state) {
    switch (state) {
    case 0:
        return reportString(ui::TextId::Disabled);
    case 1:
        return reportString(ui::TextId::EnabledReportValues);
    case 2:
        return reportString(ui::TextId::BrokenReportValues);
    case 254:
        return reportString(ui::TextId::Unknown);
    case 255:
        return reportString(ui::TextId::NotAvailable);
    default:
        return {};
    }
}

std::u16string_view relvaneStateText(const project::Device& device) {
    if (device.relvaneConnectivity == 0) {
        return reportString(ui::TextId::ConnectivityIsDisabled);
    }
    switch (device.relvaneRegistrationState) {
    case 0:
        return reportString(ui::TextId::CameraIsRegistered);
    case 1:
        return reportString(ui::TextId::RegistrationProcessOngoing);
    case 2:
        return reportString(ui::TextId::CameraIsNotRegistered);
    default:
        return reportString(ui::TextId::UnknownState);
    }
}

} // namespace exporting
