// The ChangeIP and ApplyNetworkSettings steps.

#include "workflow_steps_internal.h"

namespace cfg::steps {

void buildChangeIp(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ChangeIpStarted);
    if (target->has(model::WDS_Dhcp)) {
        add(requests, kDhcpWrite)
            .payload.writeOctet(static_cast<uint8_t>(target->getUInt32(model::WDS_Dhcp)));
    }
    char text[16];
    if (dottedEntry(target, model::WDS_IpAddress, text)) {
        writeText(add(requests, kIpStrWrite).payload, text);
    }
}

Result handleChangeIp(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_ChangeIpFailed);
        return {};
    }
    uint8_t octet = 0;
    if (header.code == kIpStrWrite) {
        target->putUInt32(model::WDS_IpAddress, readLooseAddress(in));
        post(item, target, WEC_IpAddressWritten);
    } else if (header.code == kDhcpWrite && in.readOctet(octet)) {
        target->putUInt32(model::WDS_Dhcp, octet);
        post(item, target, WEC_DhcpWritten);
    }
    return {};
}

void doneChangeIp(Item* item, Target* target, Result&) {
    post(item, target, WEC_ChangeIpDone);
}

void buildApplyNetworkSettings(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ApplyNetworkSettingsStarted);
    add(requests, kApplyNetworkWrite).payload.writeULong(1);
}

Result handleApplyNetworkSettings(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_ApplyNetworkSettingsFailed);
    }
    return {};
}

void doneApplyNetworkSettings(Item* item, Target* target, Result&) {
    post(item, target, WEC_ApplyNetworkSettingsDone);
}

} // namespace cfg::steps
