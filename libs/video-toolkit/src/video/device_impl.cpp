#include "video/device_impl.h"

#include "device_manager_impl.h"
#include "sys/clock.h"
#include "sys/crypt.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <voqplus/codes.h>
#include <voqplus/system.h>

#include <cstdio>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kCodeRelayState = 0x01C10030;
constexpr uint32_t kCodeRelayWrite = 0x01C10031;
constexpr uint32_t kCodeAnalyticsAlarm = 0x08070C30;
constexpr uint32_t kCodeBandwidthResult = 0x0B660C30;
constexpr uint32_t kCodeRecorderRelays = 0xDC020C30;
constexpr uint32_t kCodeManagedRelayWrite = 0xD0990C31;
constexpr uint32_t kCodeSoftwareVersion = 0x002F1030;

const uint32_t kMessageCodes[] = {kCodeAnalyticsAlarm,         kCodeRelayState,
                                  voqplus::kMsgConnected,      voqplus::kMsgDisconnected,
                                  voqplus::kMsgConnectFailed,  voqplus::kMsgLoginRefused,
                                  voqplus::kMsgConnectionLost, voqplus::kMsgDeviceRefused,
                                  kCodeRecorderRelays,         kCodeBandwidthResult};

void copyName(char16_t* out, const char16_t* in) {
    uint32_t i = 0;
    for (; in != nullptr && i + 1 < kDeviceNameUnits && in[i] != 0; ++i) {
        out[i] = in[i];
    }
    out[i] = 0;
}

} // namespace

DeviceImpl::DeviceImpl(DeviceManagerImpl* manager, const DeviceDesc& desc, uint32_t accessMode,
                       const char* url)
    : manager_(manager), secure_(desc.secure), accessMode_(accessMode), access_(*desc.networkAccess),
      descriptorCapabilities_(desc.capabilities), line_(desc.line), managementInfo_(desc.managementInfo),
      id_(desc.deviceId), flags_(desc.flags), knownKind_(desc.kind) {
    std::snprintf(url_, sizeof url_, "%s", url);
    copyName(descriptorName_, desc.name);
    std::memcpy(expectedMac_, desc.expectedMac, utils::kMacAddressSize);
    replaceClient();
    resetGatherInfo(0);
    published_ = gather_.info;
}

DeviceImpl::~DeviceImpl() {
    unregisterAll();
}

void DeviceImpl::replaceClient() {
    net::IPAddress address;
    buildDeviceAddress(access_, address, accessMode_, secure_);
    voqplus::Credentials credentials(address.user, address.password);
    {
        // At an address only a scan reply named, the credentials go to nobody but the device whose
        // certificate was accepted at its old address, whatever was approved for the new one before; with no
        // certificate pinned, to nobody but a peer that first shows the device's MAC.
        sys::ScopedLock lock(lock_);
        if (addressUnconfirmed_.load() && hasCarriedPin_) {
            credentials.requireCertificate(carriedPin_);
        } else if (addressUnconfirmed_.load() && !isZeroMac(carriedMac_)) {
            credentials.requireDeviceMac(carriedMac_);
        }
    }
    client_ = std::make_unique<voqplus::VoqClient>(url_, credentials, 0, static_cast<uint16_t>(line_));
}

void DeviceImpl::rebuildUrl() {
    net::IPAddress address;
    buildDeviceAddress(access_, address, accessMode_, secure_);
    if (!address.toString(url_, sizeof url_, false)) {
        url_[0] = 0;
    }
}

void DeviceImpl::subscribe() {
    client_->subscribeMessageCallback(onMessage, this, kMessageCodes,
                                      static_cast<uint32_t>(sizeof kMessageCodes / sizeof kMessageCodes[0]));
    // A log-in that finished before the subscription sent its "connected" to nobody.
    if (state_.load() == DS_Connecting && client_->isConnected()) {
        loginCheck(false);
    }
}

void DeviceImpl::unregisterAll() {
    client_->unsubscribeMessageCallback(this);
    client_->unregisterCallback(nullptr, this);
    voqplus::System::unregisterCallback(nullptr, this);
}

void DeviceImpl::resetGatherInfo(int32_t generation) {
    sys::ScopedLock lock(lock_);
    gather_ = GatherInfo{};
    gather_.info.capabilities.kind = knownKind_;
    gather_.info.secure = secure_;
    std::memcpy(gather_.info.mac, expectedMac_, utils::kMacAddressSize);
    gather_.virtualLine = static_cast<uint16_t>(line_);
    publishedVirtualLine_ = static_cast<uint16_t>(line_);
    gather_.phase = GS_None;
    gather_.generation = generation;
    infoValid_.store(false);
}

void DeviceImpl::setState(DeviceState state) {
    if (state_.exchange(state) == state) {
        return;
    }
    DeviceEvent event;
    event.type = DE_StateChanged;
    event.device = this;
    event.state = state;
    manager_->notifyEvent(event);
}

void DeviceImpl::reconnect(bool connectNow) {
    const DeviceState state = state_.load();
    if (state == DS_Connecting && connectNow) {
        return;
    }
    if (!(state == DS_Disconnected && connectNow)) {
        client_->unregisterCallback(onGatherResponse, this);
        client_->unregisterCallback(onProbeAnswer, this);
        voqplus::System::unregisterCallback(onBootRetry, this);
    }
    int32_t generation = 0;
    {
        sys::ScopedLock lock(lock_);
        generation = gather_.generation + 1;
    }
    resetGatherInfo(generation);
    if (!connectNow) {
        setState(DS_Lost);
        return;
    }
    setState(DS_Connecting);
    int result = 0;
    client_->connect(result);
    if (result == -1) {
        loginCheck(true);
    } else {
        client_->sendRequest(0, kCodeSoftwareVersion, voqplus::noPayload(), onProbeAnswer, this);
    }
}

void DeviceImpl::retryConnect() {
    int result = 0;
    client_->connect(result);
    if (result == -1) {
        // The pass holds the devices lock, which must not be taken before this device's lock: check on the
        // library's timer thread instead.
        voqplus::System::setTimer(1, 0, onLoginRetry, this, voqplus::noPayload());
    }
}

void DeviceImpl::onLoginRetry(void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream&) {
    auto* self = static_cast<DeviceImpl*>(user);
    const DeviceState state = self->state_.load();
    if (state == DS_Lost || state == DS_Connecting) {
        self->loginCheck(true);
    }
}

void DeviceImpl::onProbeAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    auto* self = static_cast<DeviceImpl*>(user);
    if (header.result != 0 && self->state_.load() != DS_CertificatePending &&
        !self->manager_->isCertificatePending(self->clientUrl())) {
        self->setState(DS_Lost);
    }
}

void DeviceImpl::loginCheck(bool strict) {
    sys::ScopedLock lock(lock_);
    const int level = client_->getPrivilegeLevel();
    if ((level <= voqplus::kPrivilegeAnonymous && strict) ||
        (level > voqplus::kPrivilegeLive && level != voqplus::kPrivilegeServiceOther)) {
        setState(DS_Unauthorized);
        return;
    }
    if (addressUnconfirmed_.exchange(false)) {
        manager_->onAddressConfirmed(this);
    }
    setState(DS_Gathering);
    if (gather_.phase == GS_Done) {
        setState(DS_Ready);
    } else if (gather_.phase == GS_None || gather_.outstanding <= 0) {
        // Also a gathering that a lost connection stopped: it starts again rather than reporting ready
        // without information.
        startGathering();
    }
    // A gathering with answers outstanding goes on; a second "connected" does not cut it short.
}

void DeviceImpl::onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    static_cast<DeviceImpl*>(user)->handleMessage(header, payload);
}

void DeviceImpl::handleMessage(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    DeviceEvent event;
    event.device = this;
    switch (header.code) {
    case voqplus::kMsgConnected:
        loginCheck(false);
        return;
    case voqplus::kMsgDisconnected:
        setState(DS_Disconnected);
        return;
    case voqplus::kMsgConnectFailed:
    case voqplus::kMsgConnectionLost:
    case voqplus::kMsgDeviceRefused:
        setState(DS_Lost);
        return;
    case voqplus::kMsgLoginRefused:
        setState(DS_Unauthorized);
        return;
    case kCodeRelayState: {
        uint8_t on = 0;
        if (payload.readOctet(on)) {
            relayState_.store(on != 0 ? 1 : 2);
            event.type = DE_RelayState;
            event.relayOn = on != 0 ? 1 : 0;
            manager_->notifyEvent(event);
        }
        return;
    }
    case kCodeAnalyticsAlarm: {
        uint16_t word = 0;
        if (payload.readUShort(word)) {
            event.type = DE_AnalyticsAlarm;
            event.alarmActive = (word >> 15) & 1;
            manager_->notifyEvent(event);
        }
        return;
    }
    case kCodeBandwidthResult: {
        uint32_t status = 0;
        uint32_t value = 0;
        if (payload.readULong(status) && payload.readULong(value) && status == 0) {
            sys::ScopedLock lock(lock_);
            published_.bandwidthCheckValue = value;
            published_.bandwidthCheckTime = sys::systemTime64Now();
        }
        return;
    }
    case kCodeRecorderRelays:
        manager_->applyRelayRecords(payload);
        return;
    default:
        return;
    }
}

const char16_t* DeviceImpl::getName() const {
    return infoValid_.load() ? publishedName_ : descriptorName_;
}

bool DeviceImpl::copyDeviceInfo(DeviceInfo& out) const {
    sys::ScopedLock lock(lock_);
    if (!infoValid_.load()) {
        return false;
    }
    out = published_;
    return true;
}

bool DeviceImpl::isLineRemapped() const {
    return infoValid_.load() && publishedVirtualLine_ != line_;
}

uint16_t DeviceImpl::getVirtualLine() const {
    return publishedVirtualLine_;
}

void DeviceImpl::getMacAddress(uint8_t mac[utils::kMacAddressSize]) const {
    sys::ScopedLock lock(lock_);
    const bool published = infoValid_.load() && !isZeroMac(published_.mac);
    std::memcpy(mac, published ? published_.mac : expectedMac_, utils::kMacAddressSize);
}

bool DeviceImpl::hasCapabilities(uint32_t mask) const {
    const uint32_t flags = descriptorCapabilities_ | (infoValid_.load() ? publishedCapabilityFlags_ : 0);
    return (flags & mask) == mask;
}

uint32_t DeviceImpl::publishedKind() const {
    sys::ScopedLock lock(lock_);
    return published_.capabilities.kind;
}

uint32_t DeviceImpl::publishedFirmware() const {
    sys::ScopedLock lock(lock_);
    return published_.firmwareVersion;
}

uint16_t DeviceImpl::publishedTrackCount() const {
    sys::ScopedLock lock(lock_);
    return published_.capabilities.trackCount;
}

void DeviceImpl::setCredentials(const char* user, const char* password) {
    unregisterAll();
    int32_t generation = 0;
    {
        sys::ScopedLock lock(lock_);
        generation = gather_.generation + 1;
        std::snprintf(access_.user, sizeof access_.user, "%s", user != nullptr ? user : "");
        std::snprintf(access_.password, sizeof access_.password, "%s", password != nullptr ? password : "");
    }
    resetGatherInfo(generation);
    replaceClient();
    subscribe();
    reconnect(true);
}

void DeviceImpl::applyNewAddress(const uint8_t ipv4[net::kIPv4AddressSize],
                                 const uint8_t ipv6[net::kIPv6AddressSize], const uint8_t* carriedPin) {
    if ((flags_ & kDeviceKeepAddresses) != 0) {
        return;
    }
    unregisterAll();
    int32_t generation = 0;
    {
        sys::ScopedLock lock(lock_);
        generation = gather_.generation + 1;
        if (!addressUnconfirmed_.load()) {
            getMacAddress(carriedMac_);
        }
        std::memcpy(access_.ipv4, ipv4, net::kIPv4AddressSize);
        std::memcpy(access_.ipv6, ipv6, net::kIPv6AddressSize);
        rebuildUrl();
        // A device that has not proved itself at the address it was moved to keeps the pin it brought
        // there: the pin of that address belongs to whoever answers there.
        if (!addressUnconfirmed_.load()) {
            hasCarriedPin_ = carriedPin != nullptr;
            if (carriedPin != nullptr) {
                std::memcpy(carriedPin_, carriedPin, sizeof carriedPin_);
            }
        }
        addressUnconfirmed_.store(true);
    }
    resetGatherInfo(generation);
    replaceClient();
    subscribe();
    reconnect(true);
}

void DeviceImpl::startAccessClocks(sys::Time64 now) {
    sys::ScopedLock lock(lock_);
    if (access_.localAccessValidity != 0) {
        access_.localAccessStart = now;
    }
    if (access_.remoteAccessValidity != 0) {
        access_.remoteAccessStart = now;
    }
}

bool DeviceImpl::carriedPinMatches(const uint8_t digest[sys::kSha256DigestSize]) const {
    sys::ScopedLock lock(lock_);
    return hasCarriedPin_ && std::memcmp(carriedPin_, digest, sizeof carriedPin_) == 0;
}

int DeviceImpl::getVideoSource(Device** out) {
    const DeviceState state = state_.load();
    if (state == DS_Ready) {
        sys::ScopedLock lock(lock_);
        if (isZeroMac(expectedMac_) || isZeroMac(published_.mac) ||
            std::memcmp(expectedMac_, published_.mac, utils::kMacAddressSize) == 0) {
            return kVideoSourceSelf;
        }
    }
    if (state != DS_Gathering && state != DS_CertificatePending && state != DS_Connecting) {
        if (Device* managing = manager_->getManagingDevice(this)) {
            *out = managing;
            return kVideoSourceManaging;
        }
    }
    return kVideoSourceNone;
}

void DeviceImpl::setEnabledFeatures(int32_t features, uint32_t mask) {
    enabledFeatures_ = features;
    featureMask_ = mask;
}

bool DeviceImpl::isFeatureEnabled(uint32_t mask) const {
    const uint32_t permitted = infoValid_.load() ? permittedFeatures_ : 0;
    const uint32_t enabled = (permitted | static_cast<uint32_t>(enabledFeatures_)) & featureMask_;
    return (enabled & mask) == mask;
}

void DeviceImpl::setRelay(bool on) {
    DeviceImpl* managing = impl(managementInfo_.managingDevice);
    const bool throughRecorder =
        state_.load() != DS_Ready && managementInfo_.type == DeviceManagementInfo::MST_Qtn &&
        managing != nullptr && managing->isInfoValid() && managing->publishedFirmware() > 0x033D0000u;
    voqplus::VoqOutputStream payload;
    if (throughRecorder) {
        for (uint64_t half : managementInfo_.cameraUid) {
            payload.writeULong(static_cast<uint32_t>(half >> 32));
            payload.writeULong(static_cast<uint32_t>(half));
        }
        payload.writeOctet(1);
        payload.writeOctet(on ? 1 : 0);
        payload.writeOctet(0);
        payload.writeOctet(0);
        voqplus::VoqClient& client = managing->getClient();
        client.sendRequest(0, kCodeManagedRelayWrite, client.getSessionId(), 0, payload,
                           voqplus::noResponse());
        return;
    }
    payload.writeOctet(on ? 1 : 0);
    client_->sendRequest(0, kCodeRelayWrite, client_->getSessionId(), 1, payload, voqplus::noResponse());
}

void DeviceImpl::applyRelayMessage(const RelayRecord& record) {
    if (record.kind == 1 && record.output == 1) {
        relayState_.store(record.state != 0 ? 1 : 2);
    }
}

} // namespace video
