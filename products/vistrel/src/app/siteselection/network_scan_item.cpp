#include "siteselection/network_scan_item.h"

#include "utils/string.h"
#include "video/device_info.h"

#include <cstdio>
#include <cstring>

namespace siteselection {

int networkScanDeviceKind(const cfg::DiscoveredDevice& device) {
    switch (device.capabilities.kind) {
    case video::kDeviceKindCamera:
        return 2;
    case video::kDeviceKindEncoder:
        return 1;
    case video::kDeviceKindPanoramic:
        return 3;
    case video::kDeviceKindRecorder:
        return 4;
    default:
        return 0;
    }
}

std::uint16_t networkScanSortPriority(int kind) {
    if (kind == 2 || kind == 3) {
        return 10;
    }
    return kind == 4 ? 100 : 0;
}

std::u16string networkScanMacText(const std::uint8_t mac[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return std::u16string(text, text + 17);
}

int compareNetworkScanNames(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

void NetworkScanItem::refresh(const cfg::DiscoveredDevice& reply) {
    char16_t unit[sizeof reply.unitName + 1] = {};
    char unitBytes[sizeof reply.unitName + 1] = {};
    std::memcpy(unitBytes, reply.unitName, sizeof reply.unitName);
    utils::utf8ToUtf16(unitBytes, unit, static_cast<int>(sizeof unit / sizeof unit[0]));
    if (unitName != unit) {
        unitName = unit;
    }
    std::u16string type;
    for (std::size_t i = 0; i < sizeof reply.displayName && reply.displayName[i] != 0; ++i) {
        type.push_back(static_cast<unsigned char>(reply.displayName[i]));
    }
    if (typeName != type) {
        typeName = type;
    }
    char text[32];
    const std::uint8_t* ip = reply.ipv4;
    if (reply.httpsPort != 443) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], reply.httpsPort);
    } else {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    }
    const std::u16string addressText(text, text + std::strlen(text));
    if (address != addressText) {
        address = addressText;
        url = u"https://" + address;
    }
    device = reply;
    sortPriority = networkScanSortPriority(kind());
}

} // namespace siteselection
