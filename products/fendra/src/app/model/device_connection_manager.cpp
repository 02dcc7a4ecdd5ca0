#include "model/device_connection_manager.h"

#include "certificates/certificate_fields.h"
#include "cfg/workflow_steps.h"

#include "sys/crypt.h"
#include "sys/thread_checker.h"
#include "ui/run_loop.h"
#include "utils/ip_address.h"
#include "utils/profiler.h"
#include "video/device_manager.h"

#include <voqplus/client.h>
#include <voqplus/codes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace model {
namespace {

// The one certificate hook of the process: the client library's certificate callback reaches the manager
// of the open project through it. The lock is held while a callback runs and while a manager installs or
// removes itself, so a manager is never destroyed during a callback.
struct CertificateHook {
    std::mutex lock;
    DeviceConnectionManager* manager = nullptr;
};

CertificateHook& certificateHook() {
    static CertificateHook hook;
    return hook;
}

void certificateCallback(void*, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    uint32_t kind = 0;
    if (header.code == voqplus::kCertEncoded || header.code == voqplus::kCertEncodedChanged) {
        kind = 0;
    } else if (header.code == voqplus::kCertText || header.code == voqplus::kCertTextChanged) {
        kind = 1;
    } else {
        return;
    }
    CertificateHook& hook = certificateHook();
    std::lock_guard lock(hook.lock);
    if (hook.manager != nullptr) {
        hook.manager->notifyPendingCertificate(header.url, payload.current(),
                                               static_cast<uint32_t>(payload.remaining()), kind);
    }
}

bool sameMac(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, 6) == 0;
}

void addressText(uint32_t address, char (&text)[16]) {
    uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    net::ipv4ToString(bytes, text, sizeof text);
}

uint32_t bytesWord(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

void approveUrl(const char* url) {
    voqplus::VoqClient client(url, 0, 0);
    client.approved();
}

struct RebootWaitPayload {
    sys::TaskQueueManaged* queue;
    sys::uuid_t device;
    uint32_t mode;
};

} // namespace

DeviceConnectionManager::DeviceConnectionManager(IDeviceConnectionHost* host, const AppServices& services,
                                                 ConnectionModule_Wifi* wifi)
    : host_(host), services_(services), servicesCell_(services), wifi_(wifi),
      addressProofs_(services.mainQueue, &onAddressProved, this) {
    if (services_.discovery != nullptr) {
        services_.discovery->addReportListener(&onScanEnded, this);
    }
    {
        std::lock_guard lock(certificateHook().lock);
        certificateHook().manager = this;
        previousCheck_ = voqplus::VoqClient::getCertificateCheckingMode();
        voqplus::VoqClient::setCertificateCheckingMode(voqplus::kCertCheckWithoutStore, &certificateCallback,
                                                       &certificateHook());
    }
    if (wifi_ != nullptr) {
        wifi_->addConnectionListener(&onWifiEvent, this);
    }
}

DeviceConnectionManager::~DeviceConnectionManager() {
    // The run loop never keeps an item alive: a manager still registered leaves it here.
    if (services_.runLoop != nullptr) {
        (void)services_.runLoop->removeItem(this);
    }
    if (wifi_ != nullptr) {
        wifi_->removeConnectionListener(nullptr, this);
    }
    if (services_.timedQueue != nullptr) {
        services_.timedQueue->invalidate(this, nullptr);
    }
    {
        std::lock_guard lock(certificateHook().lock);
        certificateHook().manager = nullptr;
        // Checks never stay off: the setting in force before this manager comes back.
        voqplus::VoqClient::setCertificateCheckingMode(previousCheck_.mode, previousCheck_.withStore,
                                                       previousCheck_.callback, previousCheck_.user);
    }
    if (services_.mainQueue != nullptr) {
        services_.mainQueue->invalidateContext(this, nullptr);
    }
    setSelectedDeviceClient(nullptr);
    if (services_.discovery != nullptr) {
        services_.discovery->removeReportListener(&onScanEnded, this);
    }
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        host_->deviceAt(i)->setPendingCertificate(nullptr);
    }
    for (PendingCertificate* record : reportedCerts_) {
        delete record;
    }
    for (PendingCertificate* record : heldCerts_) {
        delete record;
    }
}

// ---- Run loop

int32_t DeviceConnectionManager::onRunLoopUpdate(uint32_t elapsed, uint64_t /*msSinceStart*/) {
    KV_PROFILE_ZONE("model::DeviceConnectionManager::onRunLoopUpdate");
    updateCountdowns(elapsed);
    scanTimer_ = (checks_ & CheckScan) != 0 ? scanTimer_ + elapsed : 0;
    voqTimer_ = (checks_ & CheckVoq) != 0 ? voqTimer_ + elapsed : 0;
    wlanTimer_ = (checks_ & CheckWlan) != 0 ? wlanTimer_ + elapsed : 0;
    if (scanTimer_ >= 15000) {
        scanTimer_ = 0;
        for (size_t i = 0; i < host_->deviceCount(); ++i) {
            host_->deviceAt(i)->setSearching(ChannelScan, 2, true);
        }
        if (services_.discovery != nullptr) {
            services_.discovery->startScan(1);
        }
    }
    if (voqTimer_ >= 10000) {
        voqTimer_ = 0;
        deferVoqChecks(true);
        for (size_t i = 0; i < host_->deviceCount(); ++i) {
            DeviceData* device = host_->deviceAt(i);
            if (!device->hasStateFlags(SF_CertificatePending) && !hasRebootCountdown(device)) {
                checkReachability(device, ChannelVoq, 0);
            }
        }
        deferVoqChecks(false);
    }
    if (!voqChecks_.isDeferring()) {
        startQueuedVoqChecks(VoqCheckQueue::kChecksPerUpdate);
    }
    if (wlanTimer_ >= 5000) {
        wlanTimer_ = 0;
        for (size_t i = 0; i < host_->deviceCount(); ++i) {
            checkReachability(host_->deviceAt(i), ChannelWlan, 0);
        }
    }
    updateRelvanePolling(elapsed);
    return kKeepRunning;
}

void DeviceConnectionManager::updateCountdowns(uint32_t elapsed) {
    DeviceData* selected = host_->selectedDevice();
    for (Countdown& c : countdowns_) {
        const int32_t before = c.remaining / 1000;
        c.remaining -= static_cast<int32_t>(elapsed);
        const int32_t left = c.remaining > 0 ? c.remaining / 1000 : 0;
        if (left < before && c.device == selected) {
            c.device->notifyRebootCountdown(static_cast<uint32_t>(left), static_cast<uint32_t>(before));
        }
    }
    countdowns_.erase(std::remove_if(countdowns_.begin(), countdowns_.end(),
                                     [](const Countdown& c) { return c.remaining < 1000; }),
                      countdowns_.end());
}

void DeviceConnectionManager::updateRelvanePolling(uint32_t elapsed) {
    DeviceData* device = selectedDevice_;
    if (device == nullptr) {
        return;
    }
    RelvaneRegistration record = device->getRelvaneRegistration();
    if ((record.flags & kRelvanePollStatus) == 0) {
        return;
    }
    record.elapsed += elapsed;
    if (record.elapsed > 2000) {
        requestRelvaneStatus(&servicesCell_, device);
        record.elapsed = 0;
    }
    device->setRelvaneRegistration(record, false);
}

bool DeviceConnectionManager::hasRebootCountdown(const DeviceData* device) const {
    for (const Countdown& c : countdowns_) {
        if (c.device == device) {
            return true;
        }
    }
    return false;
}

void DeviceConnectionManager::startRebootCountdown(DeviceData* device, int32_t milliseconds) {
    for (Countdown& c : countdowns_) {
        if (c.device == device) {
            c.remaining = std::max(c.remaining, milliseconds);
            return;
        }
    }
    countdowns_.push_back({device, milliseconds});
}

void DeviceConnectionManager::setPeriodicChecks(uint32_t bits, bool on) {
    checks_ = on ? (checks_ | bits) : (checks_ & ~bits);
}

void DeviceConnectionManager::setRunLoopItemRegistered(ui::IUIRunLoopItem* item, bool on) {
    if (item == nullptr || services_.runLoop == nullptr) {
        return;
    }
    if (on) {
        (void)services_.runLoop->addItem(item);
    } else {
        (void)services_.runLoop->removeItem(item);
    }
    if (item == this) {
        // Queued checks wait while the manager is off the run loop (its project is closing or hidden).
        onRunLoop_ = on;
    }
}

// ---- Scan cache

ScanCacheEntry* DeviceConnectionManager::findEntry(const DeviceData* device) {
    for (ScanCacheEntry& entry : scanCache_) {
        if (entry.device == device) {
            return &entry;
        }
    }
    return nullptr;
}

bool DeviceConnectionManager::refreshScanEntry(DeviceData* device) {
    if (!device->hasMacAddress(DCV_StoredValue) || services_.discovery == nullptr) {
        return false;
    }
    cfg::DiscoveredDevice record{};
    const bool known = services_.discovery->findDevice(device->getMacAddress(DCV_StoredValue), record);
    ScanCacheEntry* entry = findEntry(device);
    if (entry == nullptr) {
        scanCache_.push_back(ScanCacheEntry{device, {}, 2, false});
        entry = &scanCache_.back();
    }
    entry->stale = false;
    if (known) {
        entry->record = record;
        entry->missCount = 0;
    }
    device->setReachability(RB_NetworkScan, entry->missCount < 2);
    return known;
}

void DeviceConnectionManager::onScanEnded(void* context, const cfg::DiscoveredDevice* first, int32_t,
                                          int32_t) {
    if (first != nullptr) {
        return; // new cameras of a running scan; only its end updates the cache
    }
    auto* self = static_cast<DeviceConnectionManager*>(context);
    for (ScanCacheEntry& entry : self->scanCache_) {
        ++entry.missCount;
        entry.stale = true;
    }
    for (size_t i = 0; i < self->host_->deviceCount(); ++i) {
        self->refreshScanEntry(self->host_->deviceAt(i));
    }
    for (size_t i = self->scanCache_.size(); i-- > 0;) {
        if (self->scanCache_[i].stale) {
            self->scanCache_[i] = self->scanCache_.back();
            self->scanCache_.pop_back();
        }
    }
    self->applyScanResults();
}

bool DeviceConnectionManager::getScanRecord(DeviceData* device, cfg::DiscoveredDevice& out) {
    ScanCacheEntry* entry = findEntry(device);
    if (entry == nullptr) {
        if (!refreshScanEntry(device)) {
            return false;
        }
        entry = findEntry(device);
    }
    if (entry == nullptr || entry->missCount > 1 ||
        !sameMac(entry->record.mac, device->getMacAddress(DCV_StoredValue))) {
        return false;
    }
    out = entry->record;
    return true;
}

bool DeviceConnectionManager::forgetScanRecord(DeviceData* device) {
    if (!device->hasMacAddress(DCV_RetrievedValue)) {
        return false;
    }
    for (size_t i = 0; i < scanCache_.size(); ++i) {
        if (scanCache_[i].device == device) {
            scanCache_.erase(scanCache_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return services_.discovery != nullptr &&
           services_.discovery->removeDevice(device->getMacAddress(DCV_RetrievedValue));
}

void DeviceConnectionManager::applyScanRecordQuietly(DeviceData* device,
                                                     const cfg::DiscoveredDevice& record) {
    device->setMacAddress(device->getMacAddress(DCV_StoredValue), DCV_RetrievedValue, 1, false);
    device->setIpAddress(bytesWord(record.ipv4), DCV_RetrievedValue, 1, false);
    device->setSubnetMask(bytesWord(record.subnetMask), DCV_RetrievedValue, 1, false);
    device->setGateway(bytesWord(record.gateway), DCV_RetrievedValue, 1, false);
    device->setDhcpEnabled(record.dhcp != 0, DCV_RetrievedValue, 1, false);
}

bool DeviceConnectionManager::takesScanAddress(DeviceData* device, const cfg::DiscoveredDevice& record) {
    uint32_t known = 0;
    if (device->configuration(DCV_RetrievedValue).isSet(IP4)) {
        known = device->getIpAddress(DCV_RetrievedValue);
    } else if (device->configuration(DCV_StoredValue).isSet(IP4)) {
        known = device->getIpAddress(DCV_StoredValue);
    }
    if (known != 0 && known == bytesWord(record.ipv4)) {
        addressProofs_.cancel(device);
        return true;
    }
    // Anyone can answer a scan with this MAC: the camera's log-in goes to the new address only once the
    // peer there has shown the MAC.
    addressProofs_.propose(device, device->getMacAddress(DCV_StoredValue), record);
    return false;
}

void DeviceConnectionManager::applyScanRecord(DeviceData* device, const cfg::DiscoveredDevice& record) {
    device->setMacAddress(device->getMacAddress(DCV_StoredValue), DCV_RetrievedValue, 1, true);
    device->setIpAddress(bytesWord(record.ipv4), DCV_RetrievedValue, 1, true);
    // A camera that answers over the control protocol has told its mask, gateway and DHCP setting there,
    // after every write; a scan reply may still carry what the camera announced before, and taking it
    // would make the project differ from the camera again.
    const uint32_t told = device->configuration(DCV_RetrievedValue).setFlags;
    const bool controlRead = (device->getReachability() & RB_Voq) != 0;
    if (!controlRead || (told & Subnet) == 0) {
        device->setSubnetMask(bytesWord(record.subnetMask), DCV_RetrievedValue, 1, true);
    }
    if (!controlRead || (told & Gateway) == 0) {
        device->setGateway(bytesWord(record.gateway), DCV_RetrievedValue, 1, true);
    }
    if (!controlRead || (told & DHCP) == 0) {
        device->setDhcpEnabled(record.dhcp != 0, DCV_RetrievedValue, 1, true);
    }
    device->setStateFlags(SF_InitialPasswordPending, record.capabilities.hasCapability36 != 0);
    if (device->hasStateFlags(SF_TakeSettingsFromCamera)) {
        device->copyConfiguration(DCV_RetrievedValue, DCV_StoredValue | DCV_WorkingValue, 0, 1);
    }
}

void DeviceConnectionManager::onAddressProved(void* context, DeviceData* device,
                                              const cfg::DiscoveredDevice& record) {
    auto* self = static_cast<DeviceConnectionManager*>(context);
    self->applyScanRecord(device, record);
    self->checkReachability(device, ChannelVoq, 4);
}

void DeviceConnectionManager::applyScanResults() {
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        DeviceData* device = host_->deviceAt(i);
        if (device->getConnectionState() == EDeviceConnectionState::Detached ||
            !device->hasMacAddress(DCV_StoredValue)) {
            continue;
        }
        cfg::DiscoveredDevice record{};
        const bool found = getScanRecord(device, record);
        if (found && takesScanAddress(device, record)) {
            applyScanRecord(device, record);
        }
        device->setReachability(RB_NetworkScan, found);
    }
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        host_->deviceAt(i)->setSearching(ChannelScan, 0, false);
    }
}

// ---- Certificates

void DeviceConnectionManager::notifyPendingCertificate(const char* url, const uint8_t* bytes, uint32_t length,
                                                       uint32_t kind) {
    if (url == nullptr) {
        return;
    }
    net::IPAddress address;
    address.parse(url);
    const CertificateHeld held = heldCertificate(url, address, bytes, length, kind);
    // A certificate accepted for this camera is final: another one waits for the user, whatever vouches
    // for it. The store speaks only for a camera nobody accepted a certificate for yet, and only with a
    // certificate that names the camera's address and is valid now: one the store holds for another host
    // does not vouch for this one.
    sys::CertVerifyOptions options;
    options.checkHostName = true;
    options.checkValidityPeriod = true;
    options.hostName = address.hostname;
    // A certificate the installer accepted for good stays the camera's own wherever the camera is now: its
    // address changes with DHCP and with the installer's own writes, and the program may have been closed
    // since.
    const bool trusted = held == CertificateHeld::Same ||
                         (held == CertificateHeld::None &&
                          (acceptedForGood(bytes, length, kind) ||
                           (kind == 0 && services_.certStore != nullptr &&
                            services_.certStore->verifyEncodedCertificate(bytes, length, options).status ==
                                sys::kCertAccepted)));
    if (trusted) {
        char copy[512];
        std::snprintf(copy, sizeof copy, "%s", url);
        services_.mainQueue->dispatch(&approveVerified, this, copy, std::strlen(copy) + 1,
                                      "model::DeviceConnectionManager::notifyPendingCertificate");
        return;
    }
    {
        sys::ScopedLock lock(certsLock_);
        for (const PendingCertificate* record : reportedCerts_) {
            if (record->port == address.port && std::strcmp(record->host, address.hostname) == 0) {
                return;
            }
        }
        auto* record = new PendingCertificate;
        record->kind = kind;
        std::snprintf(record->url, sizeof record->url, "%s", url);
        std::snprintf(record->host, sizeof record->host, "%s", address.hostname);
        record->port = address.port;
        record->bytes.assign(bytes, bytes + length);
        reportedCerts_.push_back(record);
    }
    if (processingPosted_.exchange(1) == 0) {
        services_.mainQueue->dispatch(&processCertificates, this, nullptr, 0,
                                      "model::DeviceConnectionManager::notifyPendingCertificate");
    }
}

bool DeviceConnectionManager::wasAccepted(const char* host, uint16_t port, const uint8_t* bytes,
                                          uint32_t length, uint32_t kind) const {
    for (const PendingCertificate& record : acceptedCerts_) {
        if (record.kind == kind && record.port == port && std::strcmp(record.host, host) == 0 &&
            record.bytes.size() == length && std::equal(record.bytes.begin(), record.bytes.end(), bytes)) {
            return true;
        }
    }
    return false;
}

DeviceConnectionManager::CertificateHeld
DeviceConnectionManager::heldCertificate(const char* url, const net::IPAddress& address, const uint8_t* bytes,
                                         uint32_t length, uint32_t kind) {
    {
        sys::ScopedLock lock(certsLock_);
        if (wasAccepted(address.hostname, address.port, bytes, length, kind)) {
            return CertificateHeld::Same;
        }
        for (const PendingCertificate& record : acceptedCerts_) {
            if (record.port == address.port && std::strcmp(record.host, address.hostname) == 0) {
                return CertificateHeld::Other;
            }
        }
    }
    uint8_t pinned[sys::kSha256DigestSize];
    if (services_.deviceManager == nullptr || !services_.deviceManager->getPinnedCertificate(url, pinned)) {
        return CertificateHeld::None;
    }
    const std::vector<uint8_t> der = deviceCertificateDer(bytes, length, kind);
    uint8_t digest[sys::kSha256DigestSize];
    return !der.empty() && sys::sha256(der.data(), der.size(), digest) &&
                   std::memcmp(digest, pinned, sizeof digest) == 0
               ? CertificateHeld::Same
               : CertificateHeld::Other;
}

bool DeviceConnectionManager::acceptedForGood(const uint8_t* bytes, uint32_t length, uint32_t kind) const {
    if (services_.certStore == nullptr) {
        return false;
    }
    const std::vector<uint8_t> der = deviceCertificateDer(bytes, length, kind);
    if (der.empty()) {
        return false;
    }
    sys::CertVerifyOptions options;
    options.acceptedDevicesOnly = true;
    options.checkValidityPeriod = true;
    return services_.certStore
               ->verifyEncodedCertificate(der.data(), static_cast<uint32_t>(der.size()), options)
               .status == sys::kCertAccepted;
}

DeviceData* DeviceConnectionManager::findDeviceByHost(const char* host) {
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        DeviceData* device = host_->deviceAt(i);
        char text[16];
        addressText(device->getConnectionAddress(), text);
        if (std::strcmp(text, host) == 0) {
            return device;
        }
    }
    if (DeviceData* provisional = host_->provisionalDevice()) {
        char text[16];
        addressText(provisional->getConnectionAddress(), text);
        if (std::strcmp(text, host) == 0) {
            return provisional;
        }
    }
    // The certificate of an address that a device is proving waits on that device.
    return addressProofs_.deviceProvingHost(host);
}

void DeviceConnectionManager::approveVerified(void* context, void* payload, uint64_t) {
    auto* self = static_cast<DeviceConnectionManager*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    const char* url = static_cast<const char*>(payload);
    approveUrl(url);
    net::IPAddress address;
    address.parse(url);
    if (DeviceData* device = self->findDeviceByHost(address.hostname)) {
        device->setStateFlags(SF_CertificatePending, false);
    }
}

void DeviceConnectionManager::processCertificates(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceConnectionManager*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    // Taken out under the lock, handled without it: a device's observers may run from here.
    std::vector<PendingCertificate*> reported;
    {
        sys::ScopedLock lock(self->certsLock_);
        reported.swap(self->reportedCerts_);
        self->processingPosted_.exchange(0);
    }
    for (PendingCertificate* record : reported) {
        DeviceData* device = self->findDeviceByHost(record->host);
        if (device == nullptr) {
            delete record;
            continue;
        }
        PendingCertificate* previous = device->setPendingCertificate(record);
        self->heldCerts_.push_back(record);
        if (previous != nullptr) {
            self->heldCerts_.erase(std::remove(self->heldCerts_.begin(), self->heldCerts_.end(), previous),
                                   self->heldCerts_.end());
            delete previous;
        }
        device->setStateFlags(SF_CertificatePending, true);
    }
}

void DeviceConnectionManager::acceptPendingCertificate(DeviceData* device) {
    PendingCertificate* record = device->getPendingCertificate();
    device->setPendingCertificate(nullptr);
    if (record != nullptr) {
        {
            // The connection that showed the certificate may be gone by now (its check timed out): the
            // next one to show it is approved on sight.
            sys::ScopedLock lock(certsLock_);
            acceptedCerts_.erase(std::remove_if(acceptedCerts_.begin(), acceptedCerts_.end(),
                                                [&](const PendingCertificate& accepted) {
                                                    return accepted.port == record->port &&
                                                           std::strcmp(accepted.host, record->host) == 0;
                                                }),
                                 acceptedCerts_.end());
            acceptedCerts_.push_back(*record);
        }
        // The camera's web requests meet the same certificate, in whichever form the connection showed it.
        const std::vector<uint8_t> der =
            deviceCertificateDer(record->bytes.data(), record->bytes.size(), record->kind);
        if (services_.deviceManager != nullptr && !der.empty()) {
            services_.deviceManager->pinCertificate(record->url, der.data(),
                                                    static_cast<uint32_t>(der.size()));
        }
        // The installer's decision outlives the program: the store keeps it for the next start.
        if (services_.certStore != nullptr && !der.empty()) {
            (void)services_.certStore->addCertificate(der.data(), static_cast<uint32_t>(der.size()),
                                                      sys::kCertEncodingDer, 0, sys::kCertAddTrusted);
        }
        approveUrl(record->url);
        heldCerts_.erase(std::remove(heldCerts_.begin(), heldCerts_.end(), record), heldCerts_.end());
        delete record;
    }
    device->setStateFlags(SF_CertificatePending, false);
}

void DeviceConnectionManager::handOverPendingCertificate(DeviceData* from, DeviceData* to) {
    if (from == to || from->getPendingCertificate() == nullptr) {
        return;
    }
    PendingCertificate* record = from->setPendingCertificate(nullptr);
    PendingCertificate* previous = to->setPendingCertificate(record);
    if (previous != nullptr) {
        heldCerts_.erase(std::remove(heldCerts_.begin(), heldCerts_.end(), previous), heldCerts_.end());
        delete previous;
    }
    to->setStateFlags(SF_CertificatePending, true);
}

// ---- WLAN and selection

void DeviceConnectionManager::onWifiEvent(void* context, int32_t event) {
    static_cast<DeviceConnectionManager*>(context)->onWifiConnectionChanged(event);
}

void DeviceConnectionManager::onWifiConnectionChanged(int32_t event) {
    if (wifi_ == nullptr) {
        return;
    }
    DeviceData* previous = wlanDevice_;
    auto release = [&](DeviceData* device) {
        forgetScanRecord(device);
        device->wlanAccess().kind = 0;
        device->wlanAccess().address = 0;
        device->setReachability(RB_NetworkScan | RB_Voq, false);
    };
    if (event == 0) {
        const WifiConnectionInfo info = wifi_->getConnectionInfo(true);
        DeviceData* found = nullptr;
        for (size_t i = 0; info.state == 1 && i < host_->deviceCount(); ++i) {
            if (sameMac(host_->deviceAt(i)->getMacAddress(DCV_StoredValue), info.cameraMac)) {
                found = host_->deviceAt(i);
            }
        }
        if (previous != nullptr && previous != found && previous->wlanAccess().kind == 1) {
            release(previous);
            checkReachability(previous, ChannelScan | ChannelVoq, 6);
            wlanDevice_ = nullptr;
        }
        if (found != nullptr) {
            wlanDevice_ = found;
            found->wlanAccess().kind = 1;
            std::memcpy(found->wlanAccess().connection, info.wlanAddressData, sizeof info.wlanAddressData);
            if (const char* passphrase = wifi_->findKnownPassphrase(info.accessPoint)) {
                found->setWlanPassphrase(passphrase, true);
            }
            if (info.cameraAddressValid) {
                forgetScanRecord(found);
                found->wlanAccess().address = info.cameraAddress;
                found->setReachability(RB_Wlan, true);
                found->setReachability(RB_NetworkScan | RB_Voq, false);
                checkReachability(found, ChannelScan | ChannelVoq, 7);
            }
        } else {
            scanTimer_ = 15000;
            voqTimer_ = 10000;
        }
    } else if (wlanDevice_ != nullptr && wlanDevice_->wlanAccess().kind == 1) {
        DeviceData* device = wlanDevice_;
        release(device);
        if (host_->isSingleCameraProject()) {
            device->reset();
            host_->leaveSingleCameraDevice(device);
        } else {
            checkReachability(device, ChannelScan | ChannelVoq | ChannelWlan, 2);
        }
        wlanDevice_ = nullptr;
    } else {
        wlanDevice_ = nullptr;
    }
    if (wlanDevice_ != previous) {
        host_->wlanDeviceDidChange(wlanDevice_);
    }
    host_->reselectDevice();
}

// The module's connection is the device's when the joined access point is the camera's own, or when it
// carries the WLAN address data the device was reached with before.
bool DeviceConnectionManager::isWifiConnectionOf(const WifiConnectionInfo& info, const DeviceData* device) {
    if (info.state != 1 || device == nullptr) {
        return false;
    }
    static const uint8_t kNoMac[6] = {};
    const uint8_t* mac = device->getMacAddress(DCV_StoredValue);
    if (!sameMac(mac, kNoMac) && sameMac(mac, info.cameraMac)) {
        return true;
    }
    const uint32_t* known = device->wlanAccess().connection;
    return (known[0] != 0 || known[1] != 0) && known[0] == info.wlanAddressData[0] &&
           known[1] == info.wlanAddressData[1];
}

void DeviceConnectionManager::takeWifiConnection(DeviceData* device, const WifiConnectionInfo& info) {
    DeviceData* previous = wlanDevice_;
    if (previous != nullptr && previous != device) {
        previous->wlanAccess().kind = 0;
        previous->wlanAccess().address = 0;
        std::memset(previous->wlanAccess().connection, 0, sizeof previous->wlanAccess().connection);
        previous->setReachability(RB_Voq, false);
    }
    wlanDevice_ = device;
    if (device != nullptr) {
        device->wlanAccess().kind = 1;
        std::memcpy(device->wlanAccess().connection, info.wlanAddressData, sizeof info.wlanAddressData);
        if (info.cameraAddressValid) {
            device->wlanAccess().address = info.cameraAddress;
        }
    }
    if (wlanDevice_ != previous) {
        host_->wlanDeviceDidChange(wlanDevice_);
    }
}

void DeviceConnectionManager::updateWifiConnectedDevice(DeviceData* device, int32_t moduleSlot) {
    if (wifi_ == nullptr || device == nullptr) {
        return;
    }
    const WifiConnectionInfo info = wifi_->getConnectionInfo(moduleSlot != 0);
    if (isWifiConnectionOf(info, device)) {
        takeWifiConnection(device, info);
    }
}

void DeviceConnectionManager::refreshWifiConnectedDevice() {
    if (wifi_ == nullptr) {
        return;
    }
    const WifiConnectionInfo info = wifi_->getConnectionInfo(true);
    DeviceData* found = nullptr;
    for (size_t i = 0; found == nullptr && i < host_->deviceCount(); ++i) {
        if (isWifiConnectionOf(info, host_->deviceAt(i))) {
            found = host_->deviceAt(i);
        }
    }
    takeWifiConnection(found, info);
    if (found != nullptr && info.cameraAddressValid) {
        checkReachability(found, ChannelVoq, 7);
    }
}

bool DeviceConnectionManager::takeIdentityFromCamera(DeviceData* device, const uint8_t* mac) {
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        DeviceData* other = host_->deviceAt(i);
        if (other != device && other->hasMacAddress(DCV_StoredValue) &&
            std::memcmp(other->getMacAddress(DCV_StoredValue), mac, 6) == 0) {
            host_->sameCameraFound(device, other);
            return false;
        }
    }
    device->setStateFlags(SF_IdentityFromCamera, false);
    device->setMacAddress(mac, DCV_StoredValue | DCV_WorkingValue, 1, true);
    return true;
}

void DeviceConnectionManager::deviceWillBeRemoved(DeviceData* device) {
    addressProofs_.cancel(device);
    writeFailures_.forget(device);
    if (device == wlanDevice_) {
        device->wlanAccess().kind = 0;
        device->wlanAccess().address = 0;
        wlanDevice_ = nullptr;
    }
    if (device == selectedDevice_) {
        setSelectedDeviceClient(nullptr);
    }
    countdowns_.erase(std::remove_if(countdowns_.begin(), countdowns_.end(),
                                     [&](const Countdown& c) { return c.device == device; }),
                      countdowns_.end());
    for (size_t i = 0; i < scanCache_.size(); ++i) {
        if (scanCache_[i].device == device) {
            scanCache_.erase(scanCache_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    PendingCertificate* record = device->setPendingCertificate(nullptr);
    if (record != nullptr) {
        heldCerts_.erase(std::remove(heldCerts_.begin(), heldCerts_.end(), record), heldCerts_.end());
        delete record;
    }
}

void DeviceConnectionManager::setSelectedDeviceClient(DeviceData* device) {
    if (selectedDevice_ != nullptr && selectedDevice_ != device) {
        if (selectedClient_ != nullptr) {
            selectedClient_->unregisterCallback(nullptr, this);
            delete selectedClient_;
            selectedClient_ = nullptr;
        }
        selectedDevice_ = nullptr;
    }
    if (device == nullptr || device == selectedDevice_) {
        return;
    }
    selectedDevice_ = device;
    char url[256];
    if (device->buildDeviceUrl(url, sizeof url, false)) {
        selectedClient_ = new voqplus::VoqClient(url, 0, 0);
    }
}

DeviceData* DeviceConnectionManager::findDeviceById(const sys::uuid_t& id) {
    for (size_t i = 0; i < host_->deviceCount(); ++i) {
        if (host_->deviceAt(i)->id() == id) {
            return host_->deviceAt(i);
        }
    }
    return nullptr;
}

// ---- Reboot waits

void DeviceConnectionManager::rebootWaitDue(void* context, void* payload, uint64_t size) {
    // On the timed queue's thread: hand the call over to the main thread.
    auto* data = static_cast<RebootWaitPayload*>(payload);
    data->queue->dispatch(&rebootWaitPosted, context, payload, size,
                          "model::DeviceConnectionManager::waitForRebootingDevice");
}

void DeviceConnectionManager::rebootWaitPosted(void* context, void* payload, uint64_t) {
    auto* self = static_cast<DeviceConnectionManager*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    const auto* data = static_cast<const RebootWaitPayload*>(payload);
    if (DeviceData* device = self->findDeviceById(data->device)) {
        self->waitForRebootingDevice(device, 0, data->mode);
    }
}

void DeviceConnectionManager::waitForRebootingDevice(DeviceData* device, int32_t seconds, uint32_t mode) {
    if (seconds > 0) {
        RebootWaitPayload payload{services_.mainQueue, device->id(), mode};
        if (services_.timedQueue != nullptr) {
            services_.timedQueue->dispatchAt(
                &rebootWaitDue, this, &payload, sizeof payload,
                sys::deadlineInMilliseconds(static_cast<uint64_t>(seconds) * 1000));
        }
        startRebootCountdown(device, seconds * 1000);
        return;
    }
    device->setStateFlags(SF_WriteInProgress, false);
    if (device->hasStateFlags(SF_MacMismatch)) {
        // Another camera took the address before the reboot: what answers there is not waited for.
        device->setStateFlags(SF_Rebooting, false);
        return;
    }
    if (device->wlanAccess().kind == 1 && device != wlanDevice_ && wifi_ != nullptr) {
        wifi_->joinCameraAccessPoint(device->getMacAddress(DCV_StoredValue));
        wifi_->refreshNetworks();
        waitForRebootingDevice(device, 10, mode);
        return;
    }
    if (!device->getDhcpEnabled(DCV_StoredValue) &&
        DeviceData::isAddressValid(device->getConnectionAddress())) {
        cfg::VoqWorkflowItem* first = nullptr;
        cfg::VoqWorkflow* workflow = buildWorkflow(device, "WaitingForDeviceAfterReboot", &first);
        cfg::initWorkflowStepItem(first, cfg::WorkflowStepKind::WaitingForDeviceAfterReboot);
        if (expectIdentity(device, workflow)) {
            // Another camera may have taken the address while the device rebooted.
            cfg::initWorkflowStepItem(cfg::addVoqWorkflowItemAfter(first),
                                      cfg::WorkflowStepKind::ConfirmIdentity);
        }
        cfg::getVoqWorkflowTarget(workflow, 0)->putUInt32(WDS_AfterReboot, mode);
        startInto(device, WF_WaitingForDeviceAfterReboot, workflow);
        return;
    }
    device->setStateFlags(SF_Rebooting, false);
}

} // namespace model
