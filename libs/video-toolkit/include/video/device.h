#pragma once
// One camera that the video pipeline, the image setup, the calibration and the site lobby talk to. A device
// owns one control-protocol client with the camera's credentials, logs in, gathers the camera's information
// and follows its connection, relay and alarm messages. Devices are created, listed and removed by the
// device manager (video/device_manager.h), which carries their events to the application.
//
// Threads: the operations may be called from any thread; connection and answer handling run on library
// threads, new addresses are applied on the manager's task queue thread. The state and the information-valid
// flag are atomic; the lock "Device VOQ" guards the gathered and published information.

#include "net/http.h"
#include "sys/crypt.h"
#include "sys/uuid.h"
#include "utils/string.h"
#include "video/device_info.h"
#include "video/network_access.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace voqplus {
class VoqClient;
}

namespace video {

// The certificate checks of an HTTPS request to a camera when no certificate is pinned for it: only a
// device certificate the user accepted, for this host and while it is valid. No authority and no system root
// vouches for a camera, so its log-in (Basic included) goes only where the user's trust reaches.
inline constexpr int32_t kDeviceHTTPCertificateChecks =
    net::kHTTPCertAcceptedDevicesOnly | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;

enum DeviceState : int32_t {
    DS_Gathering = 0,          // logged in; the camera's information is being gathered
    DS_Ready = 1,              // information gathered and published
    DS_Disconnected = 2,       // created, or the connection was closed
    DS_Lost = 3,               // connection failed or lost; retried every 5 seconds
    DS_Unauthorized = 4,       // log-in refused or its level not usable
    DS_CertificatePending = 5, // the certificate waits for the user's decision
    DS_FirmwareTooOld = 6,     // firmware 5.59 or older
    DS_UnsupportedDevice = 7,  // a device kind other than camera and encoder
    DS_IdentityMismatch = 8,   // the camera's MAC differs from the expected one
    DS_Connecting = 9,         // connecting; retried every 5 seconds
};

struct DeviceManagementInfo {
    enum Type : uint32_t {
        MST_None = 0,
        MST_Qtn = 1, // recorded and served by a recording manager
    };
    uint32_t type = MST_None;
    uint32_t reserved = 0;
    uint32_t cameraNumber = 0; // "JpegCam" at the managing device
    uint32_t cameraId = 0;     // identifier at the managing device, as stored
    uint64_t cameraUid[2] = {};
    Device* managingDevice = nullptr;
};

// Bits of DeviceDesc::flags.
inline constexpr uint32_t kDeviceKeepAddresses = 0x1; // gathered or found addresses never replace them
inline constexpr uint32_t kDeviceAutoAcceptCertificate = 0x2;

// Bits of DeviceCapabilities-derived flags that callers test with hasCapabilities.
inline constexpr uint32_t kCapabilityReplaySnapshot = 0x04;

inline constexpr uint32_t kDeviceNameUnits = 257;

struct DeviceDesc {
    sys::uuid_t deviceId = {};
    const NetworkAccess* networkAccess = nullptr;     // copied
    uint32_t secure = 0;                              // 1: HTTPS ports and scheme
    uint8_t expectedMac[utils::kMacAddressSize] = {}; // all zero: unknown
    uint32_t line = 0;
    uint32_t capabilities = 0;
    DeviceManagementInfo managementInfo;
    uint32_t kind = 0;
    uint32_t flags = 0;
    char16_t name[kDeviceNameUnits] = {};
};

struct RelayRecord {
    uint16_t kind = 0;
    uint16_t output = 0;
    uint32_t state = 0;
};

// Results of getVideoSource.
inline constexpr int kVideoSourceNone = 0;
inline constexpr int kVideoSourceManaging = 2;
inline constexpr int kVideoSourceSelf = 3;

class Device {
public:
    virtual ~Device() = default;
    virtual const sys::uuid_t& getDeviceId() const = 0;
    // true: connect now; false: mark lost and let the reconnect pass connect.
    virtual void reconnect(bool connectNow) = 0;
    virtual const char16_t* getName() const = 0;
    virtual bool copyDeviceInfo(DeviceInfo& out) const = 0;
    virtual uint32_t getLine() const = 0;
    virtual bool isLineRemapped() const = 0;
    virtual uint16_t getVirtualLine() const = 0;
    virtual void getMacAddress(uint8_t mac[utils::kMacAddressSize]) const = 0;
    virtual const DeviceManagementInfo& getManagementInfo() const = 0;
    virtual bool hasCapabilities(uint32_t mask) const = 0;
    virtual uint32_t getAccessMode() const = 0;
    virtual bool buildUrl(char* buffer, uint32_t size, bool withCredentials) const = 0;
    virtual bool buildUrlForMode(char* buffer, uint32_t size, bool withCredentials, uint32_t mode) const = 0;
    virtual bool buildSnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size,
                                  bool withSize) const = 0;
    virtual void setUrlSuffix(const char* suffix) = 0;
    virtual bool buildReplaySnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size,
                                        bool withSize) const = 0;
    virtual bool buildSettingsUrl(char* buffer, uint32_t size, bool withCredentials) const = 0;
    // As DeviceManager::getPinnedCertificate: the certificate approved for the camera that `url` (one of
    // this device's URLs) leads to.
    virtual bool getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const = 0;
    virtual bool getAddress(net::IPAddress& out) const = 0;
    virtual bool getAddressForMode(net::IPAddress& out, uint32_t mode) const = 0;
    virtual const char* getUserName() const = 0;
    virtual const char* getPassword() const = 0;
    virtual bool hasUserName() const = 0;
    virtual void setCredentials(const char* user, const char* password) = 0;
    virtual DeviceState getState() const = 0;
    virtual int getVideoSource(Device** out) = 0;
    virtual voqplus::VoqClient& getClient() = 0;
    virtual void setUserPointer(void* user) = 0;
    virtual void* getUserPointer() const = 0;
    virtual void setEnabledFeatures(int32_t features, uint32_t mask) = 0;
    virtual bool isFeatureEnabled(uint32_t mask) const = 0;
    virtual void toggleRelay() = 0;
    virtual bool isRelayOn() const = 0;
    virtual void setRelay(bool on) = 0;
    virtual bool isRelayStateKnown() const = 0;
    virtual void applyRelayMessage(const RelayRecord& record) = 0;

    // The rule number that the analytics overlay reports for a tapped object without a rule of its own;
    // 0 reports nothing.
    uint8_t getDefaultRuleNumber() const { return defaultRuleNumber_; }
    void setDefaultRuleNumber(uint8_t number) { defaultRuleNumber_ = number; }

private:
    uint8_t defaultRuleNumber_ = 0;
};

} // namespace video
