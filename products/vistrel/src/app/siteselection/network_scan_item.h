#pragma once
// One row of the network scan list: what the list shows of a device that the network scan found, made from
// the device's last scan reply.
//
// Thread: main thread.

#include "cfg/device_discovery_manager.h"
#include "ui/image.h"

#include <cstdint>
#include <string>

namespace siteselection {

// Device kinds of the list: 2 for a camera, 1 for an encoder, 3 panoramic, 4 recorder, 0 anything else.
int networkScanDeviceKind(const cfg::DiscoveredDevice& device);
// 0 for kinds 0 and 1, 10 for kinds 2 and 3, 100 for kind 4.
std::uint16_t networkScanSortPriority(int kind);
// The six bytes as upper-case hexadecimal pairs joined by dashes.
std::u16string networkScanMacText(const std::uint8_t mac[6]);

struct NetworkScanItem {
    std::u16string unitName;
    std::u16string typeName;
    // The dotted IPv4 address, with ":port" when the HTTPS port is not 443.
    std::u16string address;
    std::u16string url;
    std::uint16_t sortPriority = 0;
    cfg::DiscoveredDevice device{};
    bool selected = false;
    int missedScans = 0;
    int thumbnailRequest = -1;
    ui::UIImage thumbnail;

    int kind() const { return networkScanDeviceKind(device); }
    // Takes the texts, the copy and the priority from a new reply.
    void refresh(const cfg::DiscoveredDevice& reply);
};

// Shorter text first, then by UTF-16 unit values.
int compareNetworkScanNames(const std::u16string& a, const std::u16string& b);

} // namespace siteselection
