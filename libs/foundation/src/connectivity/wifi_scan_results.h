#pragma once

// What a scan produced: NetworkManager's access points, and the networks they form. A network is the set
// of access points that share an SSID, a BSS type and whether they are secured.

#include "connectivity/wifi_context.h"
#include "utils/array.h"

#include <cstddef>
#include <cstdint>

namespace connectivity {

// One access point as NetworkManager describes it.
struct WifiAccessPoint {
    uint8_t ssid[kWifiMaxSsidLength];
    uint32_t ssidLength;
    uint8_t bssid[6];
    uint8_t strength; // 0-100
    uint32_t flags;
    uint32_t wpaFlags;
    uint32_t rsnFlags;
    uint32_t frequencyMHz;
    uint32_t maxBitrateKbps;
    uint32_t mode;
    int32_t lastSeen; // seconds of the system's boot clock, -1 never
};

struct WifiBssRecord {
    uint8_t bssid[6];
    int32_t rssi; // estimated from the link quality
    uint32_t linkQuality;
    uint32_t frequencyMHz;
    uint32_t maxBitrateKbps;
    int32_t lastSeen;
};

struct WifiAvailableNetwork {
    uint8_t ssid[kWifiMaxSsidLength];
    uint32_t ssidLength;
    uint32_t bssType;
    uint32_t accessPointCount; // all access points of the network, also those beyond the 16 kept
    uint8_t connectable;
    uint8_t securityEnabled;
    uint32_t signalQuality; // of the strongest access point
    int32_t auth;
    int32_t cipher;
    uint32_t flags;
};

struct WifiScannedNetwork {
    WifiAvailableNetwork network;
    WifiBssRecord bss[kWifiMaxBssPerNetwork]; // in ascending BSSID order
    uint32_t bssCount;
};

// Appends the networks the access points form, in the order of their first access point. False when
// the heap could not hold them.
[[nodiscard]] bool groupAccessPoints(const WifiAccessPoint* accessPoints, size_t count,
                                     utils::Array<WifiScannedNetwork>& networks);

} // namespace connectivity
