#pragma once
// The device manager keeps the cameras that the rest of the program talks to, one video::Device each. It
// creates, lists and removes devices, reconnects lost ones every 5 seconds, finds a device again through the
// network scan when its address changed, checks the certificates of camera connections on its own thread
// "CertCheck", and hands every change to its listeners as events.
//
// Threads: operations may be called from any thread, except addEventListener and removeEventListener, which
// belong to the thread that runs the manager's task queue. Queued events reach the listeners in batches on
// that thread; DE_DeviceAdded and DE_DeviceRemoved are delivered at once on the calling thread. A listener
// must not call the manager's event operations. Locks nest in one order only: "DeviceManager: event delivery"
// (held while listeners get a batch), "DeviceManager: pending certs", "DeviceManager: devices", "Device VOQ",
// "DeviceManager: event queue".
//
// Trust: a device certificate that the user accepts is pinned to the device's host and VOQ+ port. The same
// certificate on another host is pending again, unless a device moved there (found again by its MAC) and
// presents exactly the certificate pinned at its old address.

#include "sys/cert_store.h"
#include "sys/crypt.h"
#include "sys/task_queue.h"
#include "utils/memory.h"
#include "utils/string.h"
#include "video/device.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

enum DeviceEventType : int32_t {
    DE_StateChanged = 0,
    DE_CertificatePending = 2,
    DE_RelayState = 3,
    DE_AnalyticsAlarm = 4,
    DE_AddressChanged = 5,
    DE_DeviceAdded = 6,
    DE_DeviceRemoved = 7,
    DE_AccessExpired = 8,
};

struct DeviceEvent {
    int32_t type = DE_StateChanged;
    Device* device = nullptr;
    union {
        int32_t state;
        struct {
            uint32_t reasons; // verification reasons (sys::kCertReason...), 0 when none ran
            PendingCertificate* certificate;
        } pending;
        uint8_t relayOn;
        uint8_t alarmActive;
        sys::uuid_t deviceId;
        uint8_t raw[24];
    };
    DeviceEvent() : raw{} {}
};
static_assert(sizeof(DeviceEvent) == 40);

using DeviceEventCallback = void (*)(void* userData, const DeviceEvent* events, int32_t count);

// Decisions of resolvePendingCertificate.
inline constexpr uint32_t kCertDecisionAlways = 0;
inline constexpr uint32_t kCertDecisionThisRun = 1;

class DeviceManager {
public:
    virtual ~DeviceManager() = default;
    virtual void setProxy(const net::ProxySettings& proxy) = 0;
    virtual void setAccessMode(uint32_t mode) = 0;
    virtual void setIdentityCheckMode(uint32_t mode) = 0;
    // Lost devices are tried again this often (5 s unless set); setting it restarts the pass's timer.
    virtual void setReconnectPeriod(uint32_t milliseconds) = 0;
    virtual uint32_t getIdentityCheckMode() const = 0;
    virtual void resolvePendingCertificate(PendingCertificate* certificate, uint32_t decision) = 0;
    // Resolves the certificates pending for `host`; false when none is. For a listener that learnt of a
    // pending certificate from an event: the record that event named may be resolved and gone by the time
    // the user decides.
    virtual bool resolvePendingCertificatesOfHost(const char* host, uint32_t decision) = 0;
    virtual void acceptAllPendingCertificates() = 0;
    virtual void rejectAllPendingCertificates() = 0;
    virtual bool hasPendingCertificates() const = 0;
    // The SHA-256 digest of the certificate approved for the camera that `url` leads to (its host and
    // control-protocol port; web URLs lead to the standard port). False while none is approved. HTTPS
    // requests to the camera pin it (net::HTTPRequestDesc::pinnedCertificate).
    virtual bool getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const = 0;
    // Pins the certificate (`size` bytes, DER) that the user approved for the camera `url` leads to when
    // another checker than this manager's asked (the open project's connection manager).
    virtual void pinCertificate(const char* url, const uint8_t* der, uint32_t size) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool hasExpiredAccess() const = 0;
    virtual void addEventListener(DeviceEventCallback callback, void* userData) = 0;
    virtual void removeEventListener(DeviceEventCallback callback, void* userData) = 0;
    // A device for the descriptor (not yet listed: hand it to addDevice), or null when the id is listed.
    // accessMode -1 takes the manager's access mode.
    virtual Device* createDevice(const DeviceDesc& desc, int32_t accessMode) = 0;
    virtual void addDevice(Device* device) = 0;
    virtual void removeDevice(Device* device, bool disconnect) = 0;
    virtual void removeAllDevices(bool disconnect) = 0;
    virtual uint32_t getDeviceCount() const = 0;
    virtual Device* findDeviceByMac(const uint8_t mac[utils::kMacAddressSize], uint32_t line) = 0;
    virtual Device* findDeviceById(const sys::uuid_t& id) = 0;
    virtual Device* getManagingDevice(const Device* device) = 0;
    virtual uint32_t getTotalTrackCount() = 0;
    virtual void applyRelayEvent(uint32_t cameraId, const RelayRecord& record) = 0;
};

// `locator` (the network scan) and `store` may be null.
DeviceManager* createDeviceManager(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                                   cfg::DeviceDiscoveryManager* locator, sys::CertStore* store);
void destroyDeviceManager(DeviceManager* manager);

// A certificate waiting for the user's decision. Valid until it is resolved or one of the all-operations
// runs.
struct PendingCertificate {
    int32_t format = 0; // 0 encoded (DER), 1 text (PEM)
    char url[512] = {};
    char host[128] = {};
    int32_t port = 0;
    uint32_t size = 0;
    uint8_t* bytes = nullptr; // `size` bytes
};

} // namespace video
