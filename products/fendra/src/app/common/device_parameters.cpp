#include "common/device_parameters.h"

#include "ui/localized_strings.h"

#include <optional>

namespace {

struct DeviceParameterName {
    std::uint32_t parameter;
    const char16_t* name;
};

// The diagnostics' order.
constexpr DeviceParameterName kDeviceParameterNames[] = {
    {DP_Name, u"Name"},
    {DP_ID, u"ID"},
    {DP_Comment, u"Comment"},
    {DP_PWD_Serv, u"PWD_Serv"},
    {DP_PWD_User, u"PWD_User"},
    {DP_PWD_Live, u"PWD_Live"},
    {DP_IPAddress, u"IPAddress"},
    {DP_Subnet, u"Subnet"},
    {DP_Gateway, u"Gateway"},
    {DP_DNS, u"DNS"},
    {DP_Time, u"Time"},
    {DP_DiscoverButton, u"DiscoverButton"},
    {DP_SerialNumber, u"SerialNumber"},
    {DP_SyncNowButton, u"SyncNowButton"},
    {DP_SyncAlongConfigCheckbox, u"SyncAlongConfigCheckbox"},
    {DP_DHCP, u"DHCP"},
    {DP_IPRangeLower, u"IPRangeLower"},
    {DP_IPRangeUpper, u"IPRangeUpper"},
    {DP_TimeserverMode, u"TimeserverMode"},
    {DP_TimeserverURL, u"TimeserverURL"},
    {DP_RVEmail, u"RV:E-Mail"},
    {DP_RVPassword, u"RV:Password"},
};

struct DeviceParameterDisplayName {
    std::uint32_t parameter;
    std::optional<ui::TextId> textId; // none: the fixed text below
    const char16_t* fixedText;
};

constexpr DeviceParameterDisplayName kDeviceParameterDisplayNames[] = {
    {DP_Name, ui::TextId::Name, nullptr},
    {DP_ID, ui::TextId::MacAddressInput, nullptr},
    {DP_Comment, ui::TextId::Comment, nullptr},
    // The account names are the cameras' own words and are not translated.
    {DP_PWD_Serv, std::nullopt, u"'service'"},
    {DP_PWD_User, std::nullopt, u"'user'"},
    {DP_PWD_Live, std::nullopt, u"'live'"},
    {DP_IPAddress, ui::TextId::IpAddressInput, nullptr},
    {DP_Subnet, ui::TextId::Subnet, nullptr},
    {DP_Gateway, ui::TextId::GatewayDataView, nullptr},
    {DP_SerialNumber, ui::TextId::SerialNumberHtmlReport, nullptr},
    {DP_DHCP, ui::TextId::DhcpDataView, nullptr},
    {DP_IPRangeLower, ui::TextId::IpRangeStart, nullptr},
    {DP_IPRangeUpper, ui::TextId::IpRangeEnd, nullptr},
    {DP_TimeserverURL, ui::TextId::TimeServer, nullptr},
    {DP_DNS, ui::TextId::DnsServerDataView, nullptr},
    {DP_RVEmail, ui::TextId::EMailParameters, nullptr},
    {DP_RVPassword, ui::TextId::PasswordParameters, nullptr},
};

} // namespace

std::u16string formatDeviceParameters(DeviceParameterSet parameters) {
    if (parameters == 0) {
        return u"No Params";
    }
    std::u16string text = u"|";
    for (const DeviceParameterName& entry : kDeviceParameterNames) {
        if ((parameters & entry.parameter) != 0) {
            text += entry.name;
            text += u'|';
        }
    }
    return text;
}

std::u16string getDeviceParameterDisplayName(std::uint32_t parameter) {
    for (const DeviceParameterDisplayName& entry : kDeviceParameterDisplayNames) {
        if (entry.parameter == parameter) {
            return entry.textId ? ui::localized(*entry.textId) : entry.fixedText;
        }
    }
    return u"<<unnamed>>";
}
