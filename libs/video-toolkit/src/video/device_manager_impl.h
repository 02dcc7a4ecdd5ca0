#pragma once

#include "certificate_checker.h"
#include "sys/crypt.h"
#include "sys/mutex.h"
#include "utils/array.h"
#include "utils/intrusive_list.h"
#include "utils/ip_address.h"
#include "utils/string.h"
#include "video/device_impl.h"
#include "video/device_manager.h"

#include <voqplus/types.h>

#include <atomic>
#include <functional>
#include <memory>

namespace video {

class DeviceManagerImpl final : public DeviceManager {
public:
    DeviceManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* queue, cfg::DeviceDiscoveryManager* locator,
                      sys::CertStore* store);
    ~DeviceManagerImpl() override;

    void setProxy(const net::ProxySettings& proxy) override;
    void setAccessMode(uint32_t mode) override;
    void setIdentityCheckMode(uint32_t mode) override { identityCheckMode_ = mode; }
    uint32_t getIdentityCheckMode() const override { return identityCheckMode_; }
    void setReconnectPeriod(uint32_t milliseconds) override;
    void resolvePendingCertificate(PendingCertificate* certificate, uint32_t decision) override;
    bool resolvePendingCertificatesOfHost(const char* host, uint32_t decision) override;
    void acceptAllPendingCertificates() override;
    void rejectAllPendingCertificates() override;
    bool hasPendingCertificates() const override;
    bool getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const override;
    void pinCertificate(const char* url, const uint8_t* der, uint32_t size) override;
    void suspend() override;
    void resume() override;
    bool hasExpiredAccess() const override { return accessExpired_.load(); }
    void addEventListener(DeviceEventCallback callback, void* userData) override;
    void removeEventListener(DeviceEventCallback callback, void* userData) override;
    Device* createDevice(const DeviceDesc& desc, int32_t accessMode) override;
    void addDevice(Device* device) override;
    void removeDevice(Device* device, bool disconnect) override;
    void removeAllDevices(bool disconnect) override;
    uint32_t getDeviceCount() const override;
    Device* findDeviceByMac(const uint8_t mac[utils::kMacAddressSize], uint32_t line) override;
    Device* findDeviceById(const sys::uuid_t& id) override;
    Device* getManagingDevice(const Device* device) override;
    uint32_t getTotalTrackCount() override;
    void applyRelayEvent(uint32_t cameraId, const RelayRecord& record) override;

    // ---- for devices and the certificate checker ----
    utils::IHeap* heap() const { return heap_; }
    // Queues an event for the listeners (any thread).
    void notifyEvent(const DeviceEvent& event);
    // Relay records of recorder cameras (command 0xDC02, message or gather answer).
    void applyRelayRecords(voqplus::VoqInputStream& payload);
    bool isCertificatePending(const char* url) const { return checker_->isPending(url); }
    // A device that moved to a found address logged in there.
    void onAddressConfirmed(DeviceImpl* device);
    // Calls `visit` under the devices lock for each device whose client URL is `url`: the listed ones and
    // those made by createDevice that addDevice has not listed yet.
    void forEachDeviceOnUrl(const char* url, const std::function<void(DeviceImpl&)>& visit);

private:
    struct Listener {
        void* userData;
        DeviceEventCallback callback;
    };
    struct AddressTask {
        sys::uuid_t id;
        uint8_t ipv4[net::kIPv4AddressSize];
        uint8_t ipv6[net::kIPv6AddressSize];
        uint8_t reserved[4];
    };
    static_assert(sizeof(AddressTask) == 40);

    static void onReconnectTimer(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void onDispatch(void* context, void* payload, uint64_t size);
    static void onLocated(void* context, const uint8_t mac[utils::kMacAddressSize],
                          const cfg::DiscoveredDevice* device);
    static void onDeviceMACAddressResolved(void* context, void* payload, uint64_t size);
    void locate(DeviceImpl* device);
    void destroyDevice(DeviceImpl* device);
    void dropEventsOf(const Device* device);
    void deliverDirect(int32_t type, DeviceImpl* device);
    void startReconnectTimer();

    utils::IHeap* heap_;
    utils::intrusive_list_node devices_;
    utils::intrusive_list_node unlisted_; // made by createDevice, not yet given to addDevice
    mutable sys::Mutex devicesLock_{"DeviceManager: devices"};
    sys::TaskQueueManaged* queue_;
    utils::InlineArray<Listener, 32 * sizeof(Listener)> listeners_;
    sys::Mutex eventLock_{"DeviceManager: event queue"};
    utils::InlineArray<DeviceEvent, 256 * sizeof(DeviceEvent)> events_;
    // Held while a batch of queued events is with the listeners (the batch lives in batch_).
    sys::Mutex deliveryLock_{"DeviceManager: event delivery"};
    utils::InlineArray<DeviceEvent, 256 * sizeof(DeviceEvent)> batch_;
    std::atomic<bool> dispatchPosted_{false};
    cfg::DeviceDiscoveryManager* locator_;
    std::atomic<bool> accessExpired_{false};
    std::unique_ptr<CertificateChecker> checker_;
    uint32_t accessMode_ = 0;
    uint32_t identityCheckMode_ = 0;
    std::atomic<uint32_t> reconnectPeriodMs_{5000};
};

} // namespace video
