#include "device_manager_impl.h"

#include "cfg/device_discovery_manager.h"
#include "sys/clock.h"
#include "sys/crypt.h"
#include "utils/assert.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <voqplus/system.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace video {

namespace {

// Access that ends within this margin counts as expired on resume (10 seconds of 90 kHz ticks).
constexpr uint64_t kAccessExpiryMargin = 10 * sys::kTime64Rate;

// Camera connections and requests per access mode: 0 is the local network, 1 goes through a remote
// service, which the client also assumes before a mode is set. Live checks run every so many seconds.
constexpr uint32_t kDeviceManagerLocalTimeoutMs = 3000;
constexpr uint32_t kDeviceManagerRemoteConnectTimeoutMs = 10000;
constexpr uint32_t kDeviceManagerRemoteRequestTimeoutMs = 30000;
constexpr uint32_t kDeviceManagerLocalLiveCheckSeconds = 3;
constexpr uint32_t kDeviceManagerRemoteLiveCheckSeconds = 10;

DeviceImpl* owner(utils::intrusive_list_node* node) {
    return utils::nodeOwner<DeviceImpl>(node);
}

// The scan record names the address the device already uses.
bool atAddressOf(const cfg::DiscoveredDevice& found, const NetworkAccess& access) {
    return std::memcmp(found.ipv4, access.ipv4, net::kIPv4AddressSize) == 0 &&
           std::memcmp(found.ipv6, access.ipv6, net::kIPv6AddressSize) == 0;
}

} // namespace

DeviceManager* createDeviceManager(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                                   cfg::DeviceDiscoveryManager* locator, sys::CertStore* store) {
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(DeviceManagerImpl), 8);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DeviceManagerImpl(heap, queue, locator, store);
}

void destroyDeviceManager(DeviceManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<DeviceManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~DeviceManagerImpl();
    heap->dealloc(impl);
}

DeviceManagerImpl::DeviceManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                                     cfg::DeviceDiscoveryManager* locator, sys::CertStore* store)
    : heap_(heap), queue_(queue), listeners_(heap), events_(heap), batch_(heap), locator_(locator) {
    checker_ = std::make_unique<CertificateChecker>(this, heap, store);
    voqplus::VoqClient::setCertificateCheckingMode(
        store != nullptr ? voqplus::kCertCheckWithStore : voqplus::kCertCheckWithoutStore, store != nullptr,
        CertificateChecker::onCertificate, checker_.get());
    voqplus::VoqClient::setConnectTimeout(kDeviceManagerRemoteConnectTimeoutMs);
    startReconnectTimer();
}

DeviceManagerImpl::~DeviceManagerImpl() {
    voqplus::System::setTimer(0, 0, onReconnectTimer, this, voqplus::noPayload());
    voqplus::System::unregisterCallback(nullptr, this);
    removeAllDevices(true);
    {
        // Devices that were made but never added are the caller's; they leave in no list.
        sys::ScopedLock lock(devicesLock_);
        while (unlisted_.next != &unlisted_) {
            unlisted_.next->unlink();
        }
    }
    // The process-wide setting must not call into a destroyed checker.
    const voqplus::CertificateCheckingSetting setting = voqplus::VoqClient::getCertificateCheckingMode();
    if (setting.user == checker_.get()) {
        voqplus::VoqClient::setCertificateCheckingMode(voqplus::kCertCheckOff, false, nullptr, nullptr);
    }
    checker_.reset();
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
}

void DeviceManagerImpl::setReconnectPeriod(uint32_t milliseconds) {
    if (milliseconds != 0) {
        reconnectPeriodMs_ = milliseconds;
        startReconnectTimer();
    }
}

void DeviceManagerImpl::startReconnectTimer() {
    const uint32_t period = reconnectPeriodMs_.load();
    voqplus::System::setTimer(period, period, onReconnectTimer, this, voqplus::noPayload());
}

void DeviceManagerImpl::onReconnectTimer(void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream&) {
    auto* self = static_cast<DeviceManagerImpl*>(user);
    sys::ScopedLock lock(self->devicesLock_);
    for (utils::intrusive_list_node* n = self->devices_.next; n != &self->devices_; n = n->next) {
        DeviceImpl* device = owner(n);
        const DeviceState state = device->getState();
        if (state == DS_Connecting || state == DS_Lost) {
            device->retryConnect();
        }
        // The look-up when it went missing may have been answered by a false reply, or before the camera
        // was back: it is asked again, less often the longer the camera stays away.
        if (device->lookupDue(state == DS_Lost || state == DS_IdentityMismatch)) {
            self->locate(device);
        }
    }
}

void DeviceManagerImpl::setProxy(const net::ProxySettings& proxy) {
    char server[512] = {};
    const char* bypass = "";
    switch (proxy.kind) {
    case net::ProxySettings::kAutoDetect:
        std::snprintf(server, sizeof server, "auto");
        break;
    case net::ProxySettings::kNamedProxy:
        std::snprintf(server, 134, "%s:%u", proxy.host, proxy.port); // at most 133 characters
        bypass = proxy.bypass;
        break;
    case net::ProxySettings::kAutoConfigScript:
        std::snprintf(server, sizeof server, "%s", proxy.autoConfigURL);
        break;
    default:
        break;
    }
    voqplus::System::setOption(voqplus::kOptionProxy, server);
    voqplus::System::setOption(voqplus::kOptionProxyBypass, bypass);
}

void DeviceManagerImpl::setAccessMode(uint32_t mode) {
    if (mode != accessMode_) {
        accessMode_ = mode;
        sys::ScopedLock lock(devicesLock_);
        for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
            owner(n)->setLiveCheckInterval(mode != 0 ? kDeviceManagerRemoteLiveCheckSeconds
                                                     : kDeviceManagerLocalLiveCheckSeconds);
        }
    }
    if (mode == 0) {
        voqplus::VoqClient::setConnectTimeout(kDeviceManagerLocalTimeoutMs);
        voqplus::VoqClient::setDefaultTimeout(kDeviceManagerLocalTimeoutMs);
    } else if (mode == 1) {
        voqplus::VoqClient::setConnectTimeout(kDeviceManagerRemoteConnectTimeoutMs);
        voqplus::VoqClient::setDefaultTimeout(kDeviceManagerRemoteRequestTimeoutMs);
    }
}

void DeviceManagerImpl::resolvePendingCertificate(PendingCertificate* certificate, uint32_t decision) {
    checker_->resolve(certificate, decision);
}

bool DeviceManagerImpl::resolvePendingCertificatesOfHost(const char* host, uint32_t decision) {
    return checker_->resolveHost(host, decision);
}

void DeviceManagerImpl::acceptAllPendingCertificates() {
    checker_->acceptAll();
}

void DeviceManagerImpl::rejectAllPendingCertificates() {
    checker_->rejectAll();
}

bool DeviceManagerImpl::hasPendingCertificates() const {
    return checker_->hasPending();
}

bool DeviceManagerImpl::getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const {
    CertificateDigest pinned{};
    if (url == nullptr || !checker_->webPinnedDigest(url, pinned)) {
        return false;
    }
    std::memcpy(digest, pinned.data(), pinned.size());
    return true;
}

void DeviceManagerImpl::pinCertificate(const char* url, const uint8_t* der, uint32_t size) {
    if (url != nullptr && der != nullptr && size != 0) {
        checker_->pinCertificate(url, der, size);
    }
}

void DeviceManagerImpl::suspend() {
    {
        sys::ScopedLock lock(devicesLock_);
        const sys::Time64 now = sys::systemTime64Now();
        for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
            DeviceImpl* device = owner(n);
            if (device->getManagementInfo().type != DeviceManagementInfo::MST_None) {
                continue;
            }
            device->startAccessClocks(now);
        }
    }
    voqplus::System::setTimer(0, 0, onReconnectTimer, this, voqplus::noPayload());
    voqplus::System::setSuspendState(voqplus::kSuspended);
}

void DeviceManagerImpl::resume() {
    accessExpired_.store(false);
    {
        sys::ScopedLock lock(devicesLock_);
        const sys::Time64 now = sys::systemTime64Now();
        for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
            DeviceImpl* device = owner(n);
            if (device->getManagementInfo().type != DeviceManagementInfo::MST_None) {
                continue;
            }
            const NetworkAccess& access = device->networkAccess();
            const bool remote = accessMode_ == 1;
            const uint64_t start = remote ? access.remoteAccessStart : access.localAccessStart;
            const uint64_t validity = remote ? access.remoteAccessValidity : access.localAccessValidity;
            if (start + validity - kAccessExpiryMargin < now) {
                accessExpired_.store(true);
                DeviceEvent event;
                event.type = DE_AccessExpired;
                event.device = device;
                notifyEvent(event);
            }
        }
    }
    voqplus::System::setSuspendState(voqplus::kResumed);
    startReconnectTimer();
}

void DeviceManagerImpl::addEventListener(DeviceEventCallback callback, void* userData) {
    for (Listener& listener : listeners_) {
        if (listener.userData == userData) {
            listener.callback = callback;
            return;
        }
    }
    listeners_.pushBack(Listener{userData, callback});
}

void DeviceManagerImpl::removeEventListener(DeviceEventCallback callback, void* userData) {
    for (size_t i = listeners_.size(); i-- > 0;) {
        if (listeners_[i].userData == userData &&
            (callback == nullptr || listeners_[i].callback == callback)) {
            listeners_.erase(i);
        }
    }
}

Device* DeviceManagerImpl::createDevice(const DeviceDesc& desc, int32_t accessMode) {
    KV_CHECK_MSG(desc.networkAccess != nullptr, "deviceDesc.networkAccess");
    KV_CHECK_MSG(sys::isValidUUID(desc.deviceId), "sys::isValidUUID(deviceDesc.deviceId)");
    if (findDeviceById(desc.deviceId) != nullptr) {
        return nullptr;
    }
    const uint32_t mode = accessMode < 0 ? accessMode_ : static_cast<uint32_t>(accessMode);
    DeviceImpl* device = nullptr;
    {
        sys::ScopedLock lock(devicesLock_);
        net::IPAddress address;
        buildDeviceAddress(*desc.networkAccess, address, mode, desc.secure);
        char url[128] = {};
        address.toString(url, sizeof url, false);
        void* memory = heap_->allocate(sizeof(DeviceImpl), 8);
        if (memory == nullptr) {
            return nullptr;
        }
        device = new (memory) DeviceImpl(this, desc, mode, url);
        device->setIdentityCheckMode(identityCheckMode_);
        device->setLiveCheckInterval(mode != 0 ? kDeviceManagerRemoteLiveCheckSeconds
                                               : kDeviceManagerLocalLiveCheckSeconds);
        // Its connection starts now: the certificate check must find it before addDevice lists it.
        utils::intrusive_list_node::insertBefore(device, &unlisted_);
    }
    device->reconnect(true);
    return device;
}

void DeviceManagerImpl::addDevice(Device* device) {
    DeviceImpl* d = impl(device);
    {
        sys::ScopedLock lock(devicesLock_);
        d->unlink();
        utils::intrusive_list_node::insertBefore(d, &devices_);
        d->subscribe();
    }
    deliverDirect(DE_DeviceAdded, d);
    if (checker_->isPending(d->clientUrl())) {
        d->setState(DS_CertificatePending);
    }
}

void DeviceManagerImpl::deliverDirect(int32_t type, DeviceImpl* device) {
    DeviceEvent event;
    event.type = type;
    event.device = device;
    event.deviceId = device->getDeviceId();
    for (const Listener& listener : listeners_) {
        listener.callback(listener.userData, &event, 1);
    }
}

void DeviceManagerImpl::destroyDevice(DeviceImpl* device) {
    device->~DeviceImpl();
    heap_->dealloc(device);
}

void DeviceManagerImpl::removeDevice(Device* device, bool disconnect) {
    DeviceImpl* d = impl(device);
    // Outside the devices lock: a callback of the device may be waiting for it.
    d->unregisterAll();
    if (locator_ != nullptr) {
        locator_->cancelLocate(onLocated, d);
    }
    if (disconnect) {
        d->getClient().disconnect();
    }
    {
        sys::ScopedLock lock(devicesLock_);
        d->unlink();
    }
    deliverDirect(DE_DeviceRemoved, d);
    dropEventsOf(d);
    destroyDevice(d);
}

void DeviceManagerImpl::removeAllDevices(bool disconnect) {
    std::vector<DeviceImpl*> all;
    {
        sys::ScopedLock lock(devicesLock_);
        for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
            all.push_back(owner(n));
        }
    }
    for (DeviceImpl* d : all) {
        d->unregisterAll();
    }
    for (DeviceImpl* d : all) {
        if (disconnect) {
            d->getClient().disconnect();
        }
        if (locator_ != nullptr) {
            locator_->cancelLocate(onLocated, d);
        }
        {
            sys::ScopedLock lock(devicesLock_);
            d->unlink();
        }
        deliverDirect(DE_DeviceRemoved, d);
        dropEventsOf(d);
        destroyDevice(d);
    }
    sys::ScopedLock delivery(deliveryLock_);
    sys::ScopedLock lock(eventLock_);
    events_.clear();
}

void DeviceManagerImpl::dropEventsOf(const Device* device) {
    // Waits for a batch being handed over on the queue's thread, which may name the device.
    sys::ScopedLock delivery(deliveryLock_);
    sys::ScopedLock lock(eventLock_);
    for (size_t i = events_.size(); i-- > 0;) {
        if (events_[i].device == device) {
            events_.erase(i);
        }
    }
}

uint32_t DeviceManagerImpl::getDeviceCount() const {
    sys::ScopedLock lock(devicesLock_);
    return static_cast<uint32_t>(utils::intrusive_list_node::listSize(&devices_));
}

Device* DeviceManagerImpl::findDeviceByMac(const uint8_t mac[utils::kMacAddressSize], uint32_t line) {
    sys::ScopedLock lock(devicesLock_);
    for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
        DeviceImpl* device = owner(n);
        if (line != 0 && device->getLine() != line) {
            continue;
        }
        uint8_t compared[6];
        device->getMacAddress(compared);
        if (!isZeroMac(compared) && std::memcmp(compared, mac, utils::kMacAddressSize) == 0) {
            return device;
        }
    }
    return nullptr;
}

Device* DeviceManagerImpl::findDeviceById(const sys::uuid_t& id) {
    sys::ScopedLock lock(devicesLock_);
    for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
        if (owner(n)->getDeviceId() == id) {
            return owner(n);
        }
    }
    return nullptr;
}

Device* DeviceManagerImpl::getManagingDevice(const Device* device) {
    const DeviceManagementInfo& info = device->getManagementInfo();
    return info.type != DeviceManagementInfo::MST_None ? info.managingDevice : nullptr;
}

uint32_t DeviceManagerImpl::getTotalTrackCount() {
    sys::ScopedLock lock(devicesLock_);
    uint32_t total = 0;
    for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
        if (owner(n)->isInfoValid()) {
            total += owner(n)->publishedTrackCount();
        }
    }
    return total;
}

void DeviceManagerImpl::applyRelayEvent(uint32_t cameraId, const RelayRecord& record) {
    sys::ScopedLock lock(devicesLock_);
    for (utils::intrusive_list_node* n = devices_.next; n != &devices_; n = n->next) {
        DeviceImpl* device = owner(n);
        const DeviceManagementInfo& info = device->getManagementInfo();
        if (info.type != DeviceManagementInfo::MST_Qtn || info.cameraId != cameraId || record.kind != 1) {
            continue;
        }
        if (record.output == 1) {
            device->setRelayState(record.state != 0 ? 1 : 2);
            DeviceEvent event;
            event.type = DE_RelayState;
            event.device = device;
            event.relayOn = record.state != 0 ? 1 : 0;
            notifyEvent(event);
        }
    }
}

// count u32, then records {kind u16, 6 bytes (the first 4 the camera identifier as stored), entry count u16,
// 2 bytes}, each followed by its 12-byte entries {u16 a, u16 b, u32 state, u32}.
void DeviceManagerImpl::applyRelayRecords(voqplus::VoqInputStream& payload) {
    uint32_t count = 0;
    if (!payload.readULong(count)) {
        return;
    }
    for (uint32_t r = 0; r < count && payload.remaining() >= 12; ++r) {
        uint16_t kind = 0;
        uint8_t identity[6];
        uint16_t entries = 0;
        payload.readUShort(kind);
        payload.read(identity, sizeof identity);
        payload.readUShort(entries);
        payload.skip(2);
        uint32_t cameraId = 0;
        std::memcpy(&cameraId, identity, 4);
        if (kind != 1) {
            if (!payload.skip(static_cast<size_t>(entries) * 12)) {
                return;
            }
            continue;
        }
        for (uint16_t e = 0; e < entries; ++e) {
            uint16_t a = 0;
            uint16_t b = 0;
            uint32_t state = 0;
            if (!payload.readUShort(a) || !payload.readUShort(b) || !payload.readULong(state) ||
                !payload.skip(4)) {
                return;
            }
            if (a == 3 && b == 1) {
                applyRelayEvent(cameraId, RelayRecord{1, 1, state});
            }
        }
    }
}

void DeviceManagerImpl::notifyEvent(const DeviceEvent& event) {
    if (event.type == DE_StateChanged && (event.state == DS_Lost || event.state == DS_IdentityMismatch)) {
        locate(impl(event.device));
    }
    {
        sys::ScopedLock lock(eventLock_);
        events_.pushBack(event);
    }
    if (!dispatchPosted_.exchange(true) && queue_ != nullptr) {
        queue_->dispatch(onDispatch, this, nullptr, 0, "video::DeviceManagerImpl::notifyEvent");
    }
}

void DeviceManagerImpl::onDispatch(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceManagerImpl*>(context);
    // Listeners take device locks, which come before the event queue lock: the batch is taken out of the
    // queue and handed over outside it. The delivery lock keeps a device alive while its events are out.
    sys::ScopedLock delivery(self->deliveryLock_);
    {
        sys::ScopedLock lock(self->eventLock_);
        self->dispatchPosted_.store(false);
        for (const DeviceEvent& event : self->events_) {
            self->batch_.pushBack(event);
        }
        self->events_.clear();
    }
    // A certificate resolved (and freed) between its event and this delivery is named no more.
    for (DeviceEvent& event : self->batch_) {
        if (event.type == DE_CertificatePending && event.pending.certificate != nullptr && self->checker_ &&
            !self->checker_->holds(event.pending.certificate)) {
            event.pending.certificate = nullptr;
        }
    }
    const DeviceEvent* first = self->batch_.empty() ? nullptr : self->batch_.data();
    const int32_t count = static_cast<int32_t>(self->batch_.size());
    for (const Listener& listener : self->listeners_) {
        listener.callback(listener.userData, first, count);
    }
    self->batch_.clear();
}

void DeviceManagerImpl::locate(DeviceImpl* device) {
    if (locator_ == nullptr) {
        return;
    }
    uint8_t mac[utils::kMacAddressSize];
    device->getMacAddress(mac);
    if (isZeroMac(mac)) {
        return;
    }
    // A record of an earlier scan that names the address which has just failed is out of date (the camera
    // may have moved since): without it the locator asks the network instead of answering from it.
    cfg::DiscoveredDevice known;
    while (locator_->findDevice(mac, known) && atAddressOf(known, device->networkAccess()) &&
           locator_->removeDevice(mac)) {
    }
    locator_->locateDevice(mac, onLocated, device);
}

// A scan reply is only a proposal: the device reconnects at the new address, and the move is announced once
// a log-in there proved it (DeviceImpl::loginCheck).
void DeviceManagerImpl::onLocated(void* context, const uint8_t*, const cfg::DiscoveredDevice* found) {
    auto* device = static_cast<DeviceImpl*>(context);
    if (found == nullptr) {
        return;
    }
    if (atAddressOf(*found, device->networkAccess())) {
        return;
    }
    AddressTask task{};
    task.id = device->getDeviceId();
    std::memcpy(task.ipv4, found->ipv4, net::kIPv4AddressSize);
    std::memcpy(task.ipv6, found->ipv6, net::kIPv6AddressSize);
    DeviceManagerImpl* self = device->manager();
    if (self->queue_ != nullptr) {
        self->queue_->dispatch(onDeviceMACAddressResolved, self, &task, sizeof task,
                               "video::DeviceManagerImpl::onDeviceMACAddressResolved");
    }
}

void DeviceManagerImpl::onDeviceMACAddressResolved(void* context, void* payload, uint64_t) {
    auto* self = static_cast<DeviceManagerImpl*>(context);
    const auto* task = static_cast<const AddressTask*>(payload);
    DeviceImpl* device = impl(self->findDeviceById(task->id));
    if (device == nullptr) {
        return; // removed meanwhile
    }
    CertificateDigest pin;
    const bool pinned = self->checker_->pinnedDigest(device->clientUrl(), pin);
    device->applyNewAddress(task->ipv4, task->ipv6, pinned ? pin.data() : nullptr);
}

void DeviceManagerImpl::onAddressConfirmed(DeviceImpl* device) {
    DeviceEvent event;
    event.type = DE_AddressChanged;
    event.device = device;
    notifyEvent(event);
}

void DeviceManagerImpl::forEachDeviceOnUrl(const char* url, const std::function<void(DeviceImpl&)>& visit) {
    sys::ScopedLock lock(devicesLock_);
    for (utils::intrusive_list_node* list : {&devices_, &unlisted_}) {
        for (utils::intrusive_list_node* n = list->next; n != list; n = n->next) {
            if (std::strcmp(owner(n)->clientUrl(), url) == 0) {
                visit(*owner(n));
            }
        }
    }
}

} // namespace video
