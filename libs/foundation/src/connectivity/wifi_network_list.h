#pragma once

// The networks the Wi-Fi context knows, each under a stable handle (see wifi_context.h). A refresh takes
// the networks of a scan: a known network is updated in place, a new one gets a handle, and one that the
// scan no longer shows is removed and its handle dies. No locking: the context guards the list.

#include "connectivity/wifi_context.h"
#include "connectivity/wifi_scan_results.h"
#include "utils/array.h"

#include <cstddef>
#include <cstdint>

namespace connectivity {

struct WifiNetworkEntry {
    uint32_t seenIn; // number of the refresh that last saw the network
    char interfaceName[16];
    WifiAvailableNetwork network;
    WifiBssRecord bss[kWifiMaxBssPerNetwork];
    uint32_t bssCount;
    uint32_t handle;
};

class WifiNetworkList {
public:
    static constexpr uint32_t kTableSize = 1024;
    static constexpr uint32_t kMaxNetworks = kTableSize - 1;

    // Receives the added and removed events of a refresh.
    using EventSink = void (*)(void* owner, const WifiEvent& event);

    explicit WifiNetworkList(utils::IHeap* heap);
    WifiNetworkList(const WifiNetworkList&) = delete;
    WifiNetworkList& operator=(const WifiNetworkList&) = delete;

    void refresh(const WifiScannedNetwork* networks, size_t count, const char* interfaceName, EventSink sink,
                 void* owner);
    // A refresh that sees nothing: every network is removed.
    void clear(EventSink sink, void* owner) { refresh(nullptr, 0, "", sink, owner); }

    // Null for a handle that is not valid.
    const WifiNetworkEntry* find(uint32_t handle) const;
    uint32_t copyHandles(uint32_t* handles, uint32_t capacity, uint32_t* total) const;
    // The first network in list order with an access point of that BSSID, else 0.
    uint32_t findByBssid(const uint8_t bssid[6]) const;

    size_t size() const { return entries_.size(); }
    const WifiNetworkEntry& at(size_t position) const { return entries_[position]; }
    uint32_t generation() const { return generation_; }

private:
    struct TableEntry {
        uint32_t generation; // 0 while free
        uint32_t position;   // in the list while in use, the next free index while free
    };

    WifiNetworkEntry* findSameNetwork(const WifiScannedNetwork& scanned);
    void add(const WifiScannedNetwork& scanned, const char* interfaceName, EventSink sink, void* owner);
    void removeAt(size_t position, EventSink sink, void* owner);
    void update(WifiNetworkEntry& entry, const WifiScannedNetwork& scanned);

    utils::InlineArray<WifiNetworkEntry, kTableSize * sizeof(WifiNetworkEntry)> entries_;
    TableEntry table_[kTableSize];
    uint32_t freeHead_ = 1; // 0 ends the free list
    uint32_t generation_ = 1;
    uint32_t refreshCount_ = 1;
};

} // namespace connectivity
