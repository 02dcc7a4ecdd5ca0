#pragma once
// The device: its client, connection states, gathered and published information, relay and addresses.
// Gathering lives in device_gather.cpp, addresses and URLs in device_urls.cpp.
//
// Threads: several by design, as video/device.h says (any caller, the library's threads, the manager's task
// queue and timer threads), so it has no owner thread to assert: the gathered and published information is
// kept under "Device VOQ", the state, relay and flags that are read without it are atomic.

#include "sys/crypt.h"
#include "sys/mutex.h"
#include "utils/intrusive_list.h"
#include "utils/ip_address.h"
#include "utils/string.h"
#include "video/device.h"

#include <voqplus/client.h>

#include <atomic>
#include <memory>

namespace video {

class DeviceManagerImpl;

// Gather phases.
enum GatherPhase : uint8_t { GS_None = 0, GS_Phase_0 = 1, GS_Phase_1 = 2, GS_Phase_2 = 3, GS_Done = 4 };

class DeviceImpl final : public utils::intrusive_list_node, public Device {
public:
    DeviceImpl(DeviceManagerImpl* manager, const DeviceDesc& desc, uint32_t accessMode, const char* url);
    ~DeviceImpl() override;

    // ---- Device ----
    const sys::uuid_t& getDeviceId() const override { return id_; }
    void reconnect(bool connectNow) override;
    const char16_t* getName() const override;
    bool copyDeviceInfo(DeviceInfo& out) const override;
    uint32_t getLine() const override { return line_; }
    bool isLineRemapped() const override;
    uint16_t getVirtualLine() const override;
    void getMacAddress(uint8_t mac[utils::kMacAddressSize]) const override;
    const DeviceManagementInfo& getManagementInfo() const override { return managementInfo_; }
    bool hasCapabilities(uint32_t mask) const override;
    uint32_t getAccessMode() const override { return accessMode_; }
    bool buildUrl(char* buffer, uint32_t size, bool withCredentials) const override;
    bool buildUrlForMode(char* buffer, uint32_t size, bool withCredentials, uint32_t mode) const override;
    bool buildSnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size, bool withSize) const override;
    void setUrlSuffix(const char* suffix) override;
    bool buildReplaySnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size,
                                bool withSize) const override;
    bool buildSettingsUrl(char* buffer, uint32_t size, bool withCredentials) const override;
    bool getAddress(net::IPAddress& out) const override;
    bool getAddressForMode(net::IPAddress& out, uint32_t mode) const override;
    const char* getUserName() const override { return access_.user; }
    const char* getPassword() const override { return access_.password; }
    bool hasUserName() const override { return access_.user[0] != 0; }
    bool getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const override;
    void setCredentials(const char* user, const char* password) override;
    DeviceState getState() const override { return state_.load(); }
    int getVideoSource(Device** out) override;
    voqplus::VoqClient& getClient() override { return *client_; }
    void setUserPointer(void* user) override { userPointer_ = user; }
    void* getUserPointer() const override { return userPointer_; }
    void setEnabledFeatures(int32_t features, uint32_t mask) override;
    bool isFeatureEnabled(uint32_t mask) const override;
    void toggleRelay() override { setRelay(!isRelayOn()); }
    bool isRelayOn() const override { return relayState_.load() == 1; }
    void setRelay(bool on) override;
    bool isRelayStateKnown() const override { return relayState_.load() != 0; }
    void applyRelayMessage(const RelayRecord& record) override;

    // ---- for the manager ----
    void subscribe();
    // The reconnect pass: connects again; a client that is still logged in is checked at once, since no
    // "connected" message will come for it.
    void retryConnect();
    // Unsubscribes from messages and unregisters every library callback of this device; none runs after.
    void unregisterAll();
    void setState(DeviceState state);
    bool isInfoValid() const { return infoValid_.load(); }
    uint32_t publishedKind() const;
    uint32_t publishedFirmware() const;
    uint16_t publishedTrackCount() const;
    uint32_t flags() const { return flags_; }
    void setIdentityCheckMode(uint32_t mode) { identityCheckMode_ = mode; }
    void setLiveCheckInterval(uint32_t seconds) { client_->setLiveCheckInterval(seconds); }
    const char* clientUrl() const { return client_->getUrl(); }
    const NetworkAccess& networkAccess() const { return access_; }
    void setRelayState(uint8_t state) { relayState_.store(state); }
    // Suspension: the access periods that have a validity start counting now.
    void startAccessClocks(sys::Time64 now);
    // A found new address (manager's task queue thread). The device reconnects there, but the move counts
    // only once a log-in there succeeded: until then its certificate must match the pin of the old address.
    void applyNewAddress(const uint8_t ipv4[net::kIPv4AddressSize], const uint8_t ipv6[net::kIPv6AddressSize],
                         const uint8_t* carriedPin);
    bool addressUnconfirmed() const { return addressUnconfirmed_.load(); }
    bool carriedPinMatches(const uint8_t digest[sys::kSha256DigestSize]) const;
    sys::Mutex& lock() const { return lock_; }
    DeviceManagerImpl* manager() const { return manager_; }
    // The manager's reconnect pass, while the device is not where it was expected (lost, or another device
    // answers there): true when it is time to look it up by its MAC again. The passes between look-ups
    // double up to kMaxLookupInterval; a device found again starts over.
    static constexpr uint32_t kMaxLookupInterval = 64;
    bool lookupDue(bool missing);

private:
    struct GatherInfo {
        DeviceInfo info;
        char16_t name[kDeviceNameUnits] = {};
        uint32_t ipv4 = 0;
        uint8_t relayState = 0;
        uint16_t virtualLine = 0;
        uint32_t capabilityFlags = 0;
        uint8_t phase = GS_None;
        int32_t outstanding = 0;
        int32_t generation = 0;
    };

    static void onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onLoginRetry(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onProbeAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void handleMessage(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void loginCheck(bool strict);
    void resetGatherInfo(int32_t generation);
    void replaceClient();
    void rebuildUrl();

    // ---- gathering (device_gather.cpp) ----
    static void onGatherResponse(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void onBootRetry(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void startGathering();
    void requestDeviceInfo();
    void requestPhase2();
    void sendGather(uint32_t code, uint16_t number, const voqplus::VoqOutputStream& payload);
    void handleGatherAnswer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    bool handleGatherFailure(const voqplus::VoqHeader& header);
    void applyGatherValue(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void applyBootState(voqplus::VoqInputStream& payload);
    void finishGathering(uint32_t lastResult);
    void publishDeviceInfo(bool valid);
    void scheduleBootRetry();

    // ---- addresses (device_urls.cpp) ----
    const DeviceImpl* servingSnapshotDevice() const;

    std::unique_ptr<voqplus::VoqClient> client_;
    DeviceManagerImpl* manager_;
    char url_[128] = {};
    char urlSuffix_[512] = {};
    uint32_t secure_;
    uint32_t accessMode_;
    NetworkAccess access_;
    GatherInfo gather_;
    DeviceInfo published_;
    char16_t publishedName_[kDeviceNameUnits] = {};
    uint16_t publishedVirtualLine_ = 0;
    uint32_t publishedCapabilityFlags_ = 0;
    uint32_t permittedFeatures_ = 0;
    std::atomic<bool> infoValid_{false};
    mutable sys::Mutex lock_{"Device VOQ"};
    std::atomic<uint8_t> relayState_{0};
    std::atomic<DeviceState> state_{DS_Disconnected};
    uint32_t descriptorCapabilities_;
    uint32_t line_;
    char16_t descriptorName_[kDeviceNameUnits] = {};
    DeviceManagementInfo managementInfo_;
    void* userPointer_ = nullptr;
    int32_t enabledFeatures_ = 0;
    uint32_t featureMask_ = ~0u;
    uint32_t identityCheckMode_ = 0;
    uint8_t expectedMac_[utils::kMacAddressSize] = {};
    sys::uuid_t id_;
    uint32_t flags_;
    uint32_t knownKind_;
    // Boot-state re-reads back off: 250 ms, doubling up to 4 s, reset by a finished boot.
    uint32_t bootRetryDelayMs_ = 0;
    std::atomic<bool> addressUnconfirmed_{false};
    uint8_t carriedPin_[32] = {};
    bool hasCarriedPin_ = false;
    uint8_t carriedMac_[utils::kMacAddressSize] = {}; // the MAC the device had where it was confirmed last
    // Reconnect passes (manager's timer thread, under its devices lock) since the device went missing, the
    // pass of its next look-up and the passes until the one after.
    uint32_t missingPasses_ = 0;
    uint32_t nextLookupPass_ = 1;
    uint32_t lookupInterval_ = 1;
};

inline bool isZeroMac(const uint8_t mac[utils::kMacAddressSize]) {
    return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

// The device behind the public interface (every device of this library is a DeviceImpl).
inline DeviceImpl* impl(Device* device) {
    return static_cast<DeviceImpl*>(device);
}
inline const DeviceImpl* impl(const Device* device) {
    return static_cast<const DeviceImpl*>(device);
}

} // namespace video
