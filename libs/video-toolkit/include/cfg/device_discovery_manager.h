#pragma once
// Finding cameras on the local network through the VOQ+ network scan. The manager keeps the results of the
// current scan (at most 1024 cameras, in the order found), tells listeners when new cameras were found and
// when a scan ended, finds one camera by its MAC on request, and fetches small JPEG thumbnails through the
// scanner's request channel into 32 cached slots.
//
// Threads: library callbacks arrive on library threads and are turned into named tasks on the queue given at
// creation, so report and thumbnail listeners run on that queue's thread. Locate callbacks run on a library
// thread (a camera found in the scan) or on the queue's thread (the scan ended without it). Query operations
// may be called from any thread. Thumbnail listeners are added and removed on the queue's thread only.
//
// A camera asked for that is not in the results waits for a scan that starts after the request: at once
// when no scan runs, else one follow-up scan for all requests made meanwhile, once the running ones ended.
//
// A scan reply is unauthenticated: what it says about a camera is a proposal, never a proof of identity.

#include "sys/task_queue.h"
#include "utils/array.h"
#include "utils/ip_address.h"
#include "utils/memory.h"
#include "utils/string.h"
#include "video/device_info.h"

#include <cstdint>

namespace cfg {

struct DiscoveredDevice {
    char displayName[64];
    char unitName[64];
    uint8_t mac[utils::kMacAddressSize];
    uint8_t ipv4[net::kIPv4AddressSize];
    uint8_t subnetMask[net::kIPv4AddressSize];
    uint8_t gateway[net::kIPv4AddressSize];
    uint8_t ipv6[net::kIPv6AddressSize];
    uint32_t firmwareVersion;
    uint16_t voqPort;
    uint16_t httpPort;
    uint16_t httpsPort;
    uint8_t dhcp;
    video::DeviceCapabilities capabilities;
    uint8_t deviceType;
    uint8_t thumbnailOverScan;
};

struct ThumbnailResult {
    int16_t requestNumber = -1;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
};

using DiscoveryReportCallback = void (*)(void* context, const DiscoveredDevice* first, int32_t count,
                                         int32_t previousCount);
using ThumbnailCallback = void (*)(void* context, uint16_t requestNumber, const uint8_t* jpeg,
                                   uint64_t length);
using LocateCallback = void (*)(void* context, const uint8_t mac[utils::kMacAddressSize],
                                const DiscoveredDevice* device);

class DeviceDiscoveryManager {
public:
    static constexpr uint32_t kMaxResults = 1024;
    static constexpr uint32_t kMaxLocateRequests = 256;
    static constexpr uint32_t kThumbnailSlots = 32;
    static constexpr uint32_t kThumbnailBytes = 8192;
    static constexpr uint32_t kMaxListeners = 16;

    virtual ~DeviceDiscoveryManager() = default;
    // Mode 1 asks for the description replies only; other modes for both reply forms. Empties the results.
    virtual void startScan(int32_t mode) = 0;
    virtual bool addReportListener(DiscoveryReportCallback callback, void* context) = 0;
    virtual void removeReportListener(DiscoveryReportCallback callback, void* context) = 0;
    virtual bool addThumbnailListener(ThumbnailCallback callback, void* context) = 0;
    virtual void removeThumbnailListener(ThumbnailCallback callback, void* context) = 0;
    virtual int32_t getDeviceCount() = 0;
    virtual bool getDevice(int32_t index, DiscoveredDevice& out) = 0;
    virtual bool findDevice(const uint8_t mac[utils::kMacAddressSize], DiscoveredDevice& out) = 0;
    virtual bool removeDevice(const uint8_t mac[utils::kMacAddressSize]) = 0;
    virtual bool findDevicesByAddress(const uint8_t ipv4[net::kIPv4AddressSize],
                                      utils::Array<DiscoveredDevice>& out) = 0;
    virtual ThumbnailResult requestThumbnail(const uint8_t mac[utils::kMacAddressSize], uint16_t camera,
                                             bool refresh) = 0;
    virtual bool locateDevice(const uint8_t mac[utils::kMacAddressSize], LocateCallback callback,
                              void* context) = 0;
    virtual void cancelLocate(LocateCallback callback, void* context) = 0;
};

DeviceDiscoveryManager* createDeviceDiscoveryManager(utils::IHeap* heap, sys::TaskQueueManaged* queue);
void destroyDeviceDiscoveryManager(DeviceDiscoveryManager* manager);

} // namespace cfg
