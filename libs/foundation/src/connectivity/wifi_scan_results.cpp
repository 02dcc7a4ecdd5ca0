#include "connectivity/wifi_scan_results.h"

#include "connectivity/wifi_mapping.h"

#include <cstring>

namespace connectivity {

namespace {

uint32_t bssTypeOf(const WifiAccessPoint& ap) {
    return ap.mode == nm::kModeAdhoc ? kBssTypeIndependent : kBssTypeInfrastructure;
}

bool isSecured(const WifiAccessPoint& ap) {
    return (ap.flags & nm::kApFlagPrivacy) != 0 || ap.wpaFlags != 0 || ap.rsnFlags != 0;
}

bool belongsTo(const WifiAvailableNetwork& network, const WifiAccessPoint& ap) {
    return network.ssidLength == ap.ssidLength && std::memcmp(network.ssid, ap.ssid, ap.ssidLength) == 0 &&
           network.bssType == bssTypeOf(ap) && (network.securityEnabled != 0) == isSecured(ap);
}

WifiBssRecord bssRecordOf(const WifiAccessPoint& ap) {
    WifiBssRecord record{};
    std::memcpy(record.bssid, ap.bssid, sizeof(record.bssid));
    record.linkQuality = ap.strength > 100 ? 100 : ap.strength;
    record.rssi = wifiSignalFromQuality(record.linkQuality);
    record.frequencyMHz = ap.frequencyMHz;
    record.maxBitrateKbps = ap.maxBitrateKbps;
    record.lastSeen = ap.lastSeen;
    return record;
}

// NetworkManager lists access points in no fixed order; keeping them sorted lets the same set of access
// points be recognised from one refresh to the next.
void insertSorted(WifiScannedNetwork& network, const WifiBssRecord& record) {
    uint32_t at = 0;
    while (at < network.bssCount && std::memcmp(network.bss[at].bssid, record.bssid, 6) < 0) {
        ++at;
    }
    if (at == kWifiMaxBssPerNetwork) {
        return;
    }
    const uint32_t kept =
        network.bssCount < kWifiMaxBssPerNetwork ? network.bssCount : kWifiMaxBssPerNetwork - 1;
    std::memmove(&network.bss[at + 1], &network.bss[at], (kept - at) * sizeof(WifiBssRecord));
    network.bss[at] = record;
    network.bssCount = kept + 1;
}

void startNetwork(WifiScannedNetwork& network, const WifiAccessPoint& ap) {
    std::memset(&network, 0, sizeof(network));
    WifiAvailableNetwork& info = network.network;
    std::memcpy(info.ssid, ap.ssid, ap.ssidLength);
    info.ssidLength = ap.ssidLength;
    info.bssType = bssTypeOf(ap);
    info.connectable = 1;
    info.securityEnabled = isSecured(ap) ? 1 : 0;
    info.auth = wifiAuthFromFlags(ap.wpaFlags, ap.rsnFlags, ap.mode);
    info.cipher = wifiCipherFromFlags(ap.flags, ap.wpaFlags, ap.rsnFlags);
    info.flags = ap.flags;
}

void addAccessPoint(WifiScannedNetwork& network, const WifiAccessPoint& ap) {
    const WifiBssRecord record = bssRecordOf(ap);
    insertSorted(network, record);
    ++network.network.accessPointCount;
    if (record.linkQuality > network.network.signalQuality) {
        network.network.signalQuality = record.linkQuality;
    }
}

} // namespace

bool groupAccessPoints(const WifiAccessPoint* accessPoints, size_t count,
                       utils::Array<WifiScannedNetwork>& networks) {
    const size_t first = networks.size();
    for (size_t i = 0; i < count; ++i) {
        const WifiAccessPoint& ap = accessPoints[i];
        WifiScannedNetwork* network = nullptr;
        for (size_t n = first; n < networks.size() && network == nullptr; ++n) {
            if (belongsTo(networks[n].network, ap)) {
                network = &networks[n];
            }
        }
        if (network == nullptr) {
            network = networks.pushBack();
            if (network == nullptr) {
                return false;
            }
            startNetwork(*network, ap);
        }
        addAccessPoint(*network, ap);
    }
    return true;
}

} // namespace connectivity
