#include "common/network_issues_callout.h"

#include "helper/conversion_helpers.h"
#include "ui/localized_strings.h"

namespace {

struct NetworkIssueMessage {
    std::uint32_t issue;
    ui::TextId textId;
    // 0: no address, 1: the network address, 2: the broadcast address.
    int address;
};

constexpr NetworkIssueMessage kNetworkIssueMessages[] = {
    {NSI_RangeNotValid, ui::TextId::IpRangeNotValid, 0},
    {NSI_RangeNotInSubnet, ui::TextId::IpRangeNotConsistentWithSubnet, 0},
    {NSI_GatewayNotInNetwork, ui::TextId::GatewayNotWithinNetwork, 1},
    {NSI_GatewayInRange, ui::TextId::GatewayWithinRangeCameraIp, 0},
    {NSI_NetworkAddressUsed, ui::TextId::DoNotUseNetworkAddress, 1},
    {NSI_BroadcastUsed, ui::TextId::DoNotUseBroadcastAddress, 2},
};

// Messages are cut to this many characters.
constexpr std::size_t kNetworkIssueMessageLength = 128;

std::u16string networkIssueMessage(const NetworkIssueMessage& entry, const NetworkSettingsIssues& issues) {
    const char16_t* text = ui::localized(entry.textId);
    std::u16string message;
    if (entry.address == 0) {
        message = text;
    } else {
        const std::u16string address =
            helper::ipv4AddressToString(entry.address == 1 ? issues.networkAddress : issues.broadcastAddress);
        // The texts hold one "%s" for the address.
        message = text;
        const std::size_t at = message.find(u"%s");
        if (at != std::u16string::npos) {
            message.replace(at, 2, address);
        }
    }
    if (message.size() > kNetworkIssueMessageLength) {
        message.resize(kNetworkIssueMessageLength);
    }
    return message;
}

} // namespace

std::u16string formatNetworkSettingsIssues(const NetworkSettingsIssues& issues) {
    std::u16string text;
    for (const NetworkIssueMessage& entry : kNetworkIssueMessages) {
        if ((issues.issues & entry.issue) == 0) {
            continue;
        }
        if (!text.empty()) {
            text += u'\n';
        }
        text += networkIssueMessage(entry, issues);
    }
    return text;
}

NetworkIssuesCallout::NetworkIssuesCallout() : ui::UICallout(kError) {}

void NetworkIssuesCallout::setIssues(const NetworkSettingsIssues& issues) {
    if (issues.issues == 0) {
        setHidden(true);
        setNeedsLayout(true);
        return;
    }
    setHidden(false);
    setKind(kWarning);
    setText(formatNetworkSettingsIssues(issues).c_str());
    setNeedsLayout(true);
}
