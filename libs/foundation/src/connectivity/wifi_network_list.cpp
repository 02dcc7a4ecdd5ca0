#include "connectivity/wifi_network_list.h"

#include <cstdio>
#include <cstring>

namespace connectivity {

namespace {

constexpr uint32_t kIndexMask = 0xFFFF;

bool hasPrefix(const WifiAvailableNetwork& network, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return network.ssidLength >= length && std::memcmp(network.ssid, prefix, length) == 0;
}

// The access points of the installation tool and of the cameras come and go in number while they stay the
// same network.
bool keepsIdentityWhenBssCountChanges(const WifiAvailableNetwork& network) {
    return hasPrefix(network, "Varneth_Installation_Tool") || hasPrefix(network, "Varneth ");
}

bool sameSsid(const WifiAvailableNetwork& a, const WifiAvailableNetwork& b) {
    return a.ssidLength == b.ssidLength && std::memcmp(a.ssid, b.ssid, a.ssidLength) == 0;
}

bool sameBssids(const WifiNetworkEntry& entry, const WifiScannedNetwork& scanned) {
    for (uint32_t i = 0; i < entry.bssCount; ++i) {
        if (std::memcmp(entry.bss[i].bssid, scanned.bss[i].bssid, 6) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

WifiNetworkList::WifiNetworkList(utils::IHeap* heap) : entries_(heap, 8) {
    table_[0] = {0, 0};
    for (uint32_t i = 1; i < kTableSize; ++i) {
        table_[i] = {0, i + 1 < kTableSize ? i + 1 : 0};
    }
}

void WifiNetworkList::refresh(const WifiScannedNetwork* networks, size_t count, const char* interfaceName,
                              EventSink sink, void* owner) {
    ++refreshCount_;
    for (size_t i = 0; i < count; ++i) {
        WifiNetworkEntry* entry = findSameNetwork(networks[i]);
        if (entry != nullptr) {
            update(*entry, networks[i]);
        } else {
            add(networks[i], interfaceName, sink, owner);
        }
    }
    size_t position = 0;
    while (position < entries_.size()) {
        if (entries_[position].seenIn != refreshCount_) {
            removeAt(position, sink, owner); // the last entry moved here: look at this position again
        } else {
            ++position;
        }
    }
}

WifiNetworkEntry* WifiNetworkList::findSameNetwork(const WifiScannedNetwork& scanned) {
    for (WifiNetworkEntry& entry : entries_) {
        // An entry claimed earlier in this refresh is another network of the same scan.
        if (entry.seenIn == refreshCount_ || !sameSsid(entry.network, scanned.network)) {
            continue;
        }
        if (entry.bssCount == scanned.bssCount) {
            if (sameBssids(entry, scanned)) {
                return &entry;
            }
        } else if (keepsIdentityWhenBssCountChanges(scanned.network)) {
            return &entry;
        }
    }
    return nullptr;
}

void WifiNetworkList::update(WifiNetworkEntry& entry, const WifiScannedNetwork& scanned) {
    entry.seenIn = refreshCount_;
    entry.network = scanned.network;
    entry.bssCount = scanned.bssCount;
    std::memcpy(entry.bss, scanned.bss, sizeof(entry.bss));
}

void WifiNetworkList::add(const WifiScannedNetwork& scanned, const char* interfaceName, EventSink sink,
                          void* owner) {
    if (freeHead_ == 0) {
        return; // every handle is in use: the network stays unknown
    }
    WifiNetworkEntry* entry = entries_.pushBack();
    if (entry == nullptr) {
        return;
    }
    const uint32_t index = freeHead_;
    freeHead_ = table_[index].position;
    table_[index] = {generation_, static_cast<uint32_t>(entries_.size() - 1)};

    update(*entry, scanned);
    std::snprintf(entry->interfaceName, sizeof(entry->interfaceName), "%s", interfaceName);
    entry->handle = generation_ << 16 | index;

    WifiEvent event{};
    event.kind = kWifiEventNetworkAdded;
    event.handle = entry->handle;
    sink(owner, event);
}

void WifiNetworkList::removeAt(size_t position, EventSink sink, void* owner) {
    const WifiNetworkEntry& entry = entries_[position];
    WifiEvent event{};
    event.kind = kWifiEventNetworkRemoved;
    event.handle = entry.handle;
    std::memcpy(event.network.ssid, entry.network.ssid, entry.network.ssidLength);
    event.network.ssidLength = entry.network.ssidLength;

    const uint32_t index = entry.handle & kIndexMask;
    table_[index] = {0, freeHead_};
    freeHead_ = index;
    generation_ = (generation_ + 1) & 0xFFFF;
    if (generation_ == 0) {
        generation_ = 1;
    }

    const size_t last = entries_.size() - 1;
    if (position != last) {
        entries_[position] = entries_[last];
        table_[entries_[position].handle & kIndexMask].position = static_cast<uint32_t>(position);
    }
    entries_.popBack();
    sink(owner, event);
}

const WifiNetworkEntry* WifiNetworkList::find(uint32_t handle) const {
    const uint32_t index = handle & kIndexMask;
    const uint32_t generation = handle >> 16;
    if (index == 0 || index >= kTableSize || generation == 0 || table_[index].generation != generation) {
        return nullptr;
    }
    return &entries_[table_[index].position];
}

uint32_t WifiNetworkList::copyHandles(uint32_t* handles, uint32_t capacity, uint32_t* total) const {
    const uint32_t count = static_cast<uint32_t>(entries_.size());
    if (total != nullptr) {
        *total = count;
    }
    const uint32_t copied = capacity < count ? capacity : count;
    for (uint32_t i = 0; i < copied; ++i) {
        handles[i] = entries_[i].handle;
    }
    return copied;
}

uint32_t WifiNetworkList::findByBssid(const uint8_t bssid[6]) const {
    for (const WifiNetworkEntry& entry : entries_) {
        for (uint32_t i = 0; i < entry.bssCount; ++i) {
            if (std::memcmp(entry.bss[i].bssid, bssid, 6) == 0) {
                return entry.handle;
            }
        }
    }
    return 0;
}

} // namespace connectivity
