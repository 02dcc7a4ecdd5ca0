#include "connectivity/wifi_context_linux.h"

#include "connectivity/ipv4_interface.h"
#include "sys/clock.h"
#include "sys/task_queue.h"

#include <cstring>
#include <unistd.h>

namespace connectivity {

namespace {

constexpr char kNotifyEventTask[] = "connectivity::WifiContextLinux::notifyEvent";

bool isZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

WifiEvent stateEvent(uint32_t handle, WifiConnectionState state) {
    WifiEvent event{};
    event.kind = kWifiEventConnectionState;
    event.handle = handle;
    event.state = state;
    return event;
}

WifiEvent plainEvent(WifiEventKind kind) {
    WifiEvent event{};
    event.kind = kind;
    return event;
}

// True when the PropertiesChanged signal of the wireless interface names LastScan: NetworkManager
// finished a scan.
bool namesLastScan(sd_bus_message* message) {
    return propertiesChangedNames(message, kNmWirelessInterface, {"LastScan"});
}

} // namespace

WifiContextLinux::WifiContextLinux(utils::IHeap* heap, sys::TaskQueueManaged* queue, const Options& options)
    : heap_(heap), queue_(queue), scanTimeoutMs_(options.scanTimeoutMs), networks_(heap), eventsA_(heap, 8),
      eventsB_(heap, 8) {
    if (!client_.open(options.busAddress)) {
        return;
    }
    if (!client_.findWifiDevice(devicePath_, sizeof(devicePath_), interfaceName_, sizeof(interfaceName_))) {
        return;
    }
    hasInterface_.store(true);
    refreshNetworks();
    // Without notifications the context still answers queries; it just hears of no change.
    if (!signals_.open(options.busAddress) || !subscribe()) {
        return;
    }
    addressSocket_ = openIpv4ChangeSocket();
    if (addressSocket_ >= 0) {
        signals_.watch(addressSocket_, &WifiContextLinux::addressHook, this);
    }
    signals_.setIdleHook(&WifiContextLinux::idleHook, this);
    [[maybe_unused]] const bool started = signals_.start("wifi: notifications");
}

WifiContextLinux::~WifiContextLinux() {
    signals_.stop();
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
    if (addressSocket_ >= 0) {
        close(addressSocket_);
    }
}

bool WifiContextLinux::subscribe() {
    sd_bus* bus = signals_.bus();
    return sd_bus_match_signal(bus, nullptr, kNmService, devicePath_, kPropertiesInterface,
                               "PropertiesChanged", &WifiContextLinux::handleWirelessProperties, this) >= 0 &&
           sd_bus_match_signal(bus, nullptr, kNmService, devicePath_, kNmWirelessInterface,
                               "AccessPointAdded", &WifiContextLinux::handleAccessPointsChanged, this) >= 0 &&
           sd_bus_match_signal(bus, nullptr, kNmService, devicePath_, kNmWirelessInterface,
                               "AccessPointRemoved", &WifiContextLinux::handleAccessPointsChanged,
                               this) >= 0 &&
           sd_bus_match_signal(bus, nullptr, kNmService, devicePath_, kNmDeviceInterface, "StateChanged",
                               &WifiContextLinux::handleDeviceState, this) >= 0 &&
           sd_bus_match_signal(bus, nullptr, kNmService, kNmPath, kNmInterface, "DeviceRemoved",
                               &WifiContextLinux::handleDeviceRemoved, this) >= 0;
}

WifiRadioState WifiContextLinux::getRadioState() {
    if (!hasInterface_.load()) {
        return kWifiRadioUnavailable;
    }
    bool softwareOn = false;
    bool hardwareOn = false;
    if (!client_.readRadioSwitches(softwareOn, hardwareOn)) {
        return kWifiRadioUnavailable;
    }
    return softwareOn && hardwareOn ? kWifiRadioOn : kWifiRadioOff;
}

int32_t WifiContextLinux::scanNetworks() {
    if (!hasInterface_.load()) {
        return -1;
    }
    if (scanning_.exchange(1) != 0) {
        return 1;
    }
    scanDeadlineTicks_.store(sys::deadlineInMilliseconds(scanTimeoutMs_) | 1);
    if (!client_.requestScan(devicePath_)) {
        scanDeadlineTicks_.store(0);
        scanning_.store(0);
        return -1;
    }
    signals_.wake();
    return 0;
}

bool WifiContextLinux::getNetworkInfo(uint32_t handle, WifiNetworkInfo* info) {
    sys::ScopedLock lock(networksMutex_);
    const WifiNetworkEntry* entry = networks_.find(handle);
    if (entry == nullptr) {
        return false;
    }
    const WifiAvailableNetwork& network = entry->network;
    std::memcpy(info->ssid, network.ssid, network.ssidLength);
    info->ssidLength = network.ssidLength;
    for (uint32_t i = 0; i < entry->bssCount; ++i) {
        info->bss[i].linkQuality = entry->bss[i].linkQuality;
        info->bss[i].rssi = entry->bss[i].rssi;
        std::memcpy(info->bss[i].bssid, entry->bss[i].bssid, sizeof(info->bss[i].bssid));
    }
    info->bssCount = entry->bssCount;
    info->auth = network.auth;
    info->cipher = network.cipher;
    info->signal = wifiSignalFromQuality(network.signalQuality);
    info->security = network.securityEnabled != 0 ? kWifiSecuritySecured : kWifiSecurityOpen;
    return true;
}

uint32_t WifiContextLinux::getNetworkHandles(uint32_t* handles, uint32_t capacity, uint32_t* total) {
    sys::ScopedLock lock(networksMutex_);
    return networks_.copyHandles(handles, capacity, total);
}

void WifiContextLinux::findNetworkByBSSID(uint32_t* handle, const uint8_t bssid[6]) {
    sys::ScopedLock lock(networksMutex_);
    *handle = networks_.findByBssid(bssid);
}

int32_t WifiContextLinux::connect(uint32_t handle, const char* passphrase) {
    if (!hasInterface_.load()) {
        return -1;
    }
    WifiAvailableNetwork network;
    {
        sys::ScopedLock lock(networksMutex_);
        const WifiNetworkEntry* entry = networks_.find(handle);
        if (entry == nullptr) {
            return -2;
        }
        network = entry->network;
    }
    if (!client_.activateWpa2Psk(devicePath_, network.ssid, network.ssidLength, network.bssType,
                                 passphrase != nullptr ? passphrase : "")) {
        return -1;
    }
    connectedHandle_.store(handle);
    return 0;
}

int32_t WifiContextLinux::disconnect() {
    connectedHandle_.store(0);
    if (!hasInterface_.load()) {
        return -1;
    }
    return client_.disconnectDevice(devicePath_) ? 0 : -1;
}

WifiConnectionState WifiContextLinux::getInterfaceState() {
    uint32_t state = 0;
    if (!hasInterface_.load() || !client_.readDeviceState(devicePath_, state)) {
        return kWifiStateOther;
    }
    return wifiInterfaceStateFromDevice(state);
}

int32_t WifiContextLinux::getConnectionInfo(WifiConnectionInfo* info) {
    info->valid = 0;
    if (!hasInterface_.load() || !readIpv4Interface(interfaceName_, info->ipv4, info->gateway)) {
        return -1;
    }
    if (isZero(info->ipv4, 4) || isZero(info->gateway, 4)) {
        // The kernel shows no default route through the interface (another interface owns it, or the
        // system keeps the route elsewhere): the pair NetworkManager configured for the connection.
        uint8_t address[4];
        uint8_t gateway[4];
        if (client_.readIpv4Config(devicePath_, address, gateway)) {
            std::memcpy(info->ipv4, address, 4);
            std::memcpy(info->gateway, gateway, 4);
        }
    }
    info->valid = !isZero(info->ipv4, 4) && !isZero(info->gateway, 4) ? 1 : 0;
    WifiAccessPoint accessPoint;
    if (client_.readActiveAccessPoint(devicePath_, accessPoint)) {
        std::memcpy(info->ssid, accessPoint.ssid, accessPoint.ssidLength);
        info->ssidLength = accessPoint.ssidLength;
        std::memcpy(info->bssid, accessPoint.bssid, sizeof(info->bssid));
    } else {
        info->ssidLength = 0;
        std::memset(info->bssid, 0, sizeof(info->bssid));
    }
    return 0;
}

bool WifiContextLinux::addListener(WifiListener callback, void* context) {
    return listeners_.add(callback, context);
}

void WifiContextLinux::removeListener(WifiListener callback, void* context) {
    listeners_.remove(callback, context);
}

void WifiContextLinux::notifyEvent(const WifiEvent& event) {
    bool post = false;
    {
        sys::ScopedLock lock(eventsMutex_);
        const bool wasEmpty = writeEvents_->empty();
        post = writeEvents_->pushBack(event) != nullptr && wasEmpty;
    }
    if (queue_ == nullptr) {
        deliver();
        return;
    }
    // Posted outside the lock: a full queue makes the poster wait, and the delivery needs the lock.
    if (post) {
        queue_->dispatch(&WifiContextLinux::deliverTask, this, nullptr, 0, kNotifyEventTask);
    }
}

void WifiContextLinux::deliver() {
    {
        sys::ScopedLock lock(eventsMutex_);
        EventBuffer* filled = writeEvents_;
        writeEvents_ = readEvents_;
        readEvents_ = filled;
        writeEvents_->clear();
    }
    const uint32_t count = static_cast<uint32_t>(readEvents_->size());
    const WifiEvent* events = count != 0 ? readEvents_->data() : nullptr;
    listeners_.dispatch(static_cast<WifiContext*>(this), events, count);
    readEvents_->clear();
}

void WifiContextLinux::refreshNetworks() {
    utils::Array<WifiAccessPoint> accessPoints(heap_);
    if (!client_.readAccessPoints(devicePath_, accessPoints)) {
        return;
    }
    utils::Array<WifiScannedNetwork> scanned(heap_);
    if (!groupAccessPoints(accessPoints.data(), accessPoints.size(), scanned)) {
        return;
    }
    sys::ScopedLock lock(networksMutex_);
    networks_.refresh(scanned.data(), scanned.size(), interfaceName_, &WifiContextLinux::queueFromRefresh,
                      this);
}

void WifiContextLinux::removeAdapter() {
    if (!hasInterface_.exchange(false)) {
        return;
    }
    scanDeadlineTicks_.store(0);
    scanning_.store(0);
    connectedHandle_.store(0);
    sys::ScopedLock lock(networksMutex_);
    networks_.clear(&WifiContextLinux::queueFromRefresh, this);
}

uint32_t WifiContextLinux::lookupConnectedHandle() {
    WifiAccessPoint accessPoint;
    if (!client_.readActiveAccessPoint(devicePath_, accessPoint) || accessPoint.ssidLength == 0 ||
        isZero(accessPoint.bssid, sizeof(accessPoint.bssid))) {
        return 0;
    }
    uint32_t handle = 0;
    findNetworkByBSSID(&handle, accessPoint.bssid);
    return handle;
}

void WifiContextLinux::onDeviceStateChanged(uint32_t newState, uint32_t oldState) {
    const WifiStateTransition transition = classifyDeviceStateChange(newState, oldState);
    if (transition == WifiStateTransition::None) {
        return;
    }
    const bool attempt = transition == WifiStateTransition::ConnectionStarted ||
                         transition == WifiStateTransition::Connected ||
                         transition == WifiStateTransition::ConnectionFailed;
    if (attempt && connectedHandle_.load() == 0) {
        connectedHandle_.store(lookupConnectedHandle());
    }
    const uint32_t handle = connectedHandle_.load();
    switch (transition) {
    case WifiStateTransition::ConnectionStarted:
        notifyEvent(stateEvent(handle, kWifiStateConnecting));
        break;
    case WifiStateTransition::Connected:
        notifyEvent(stateEvent(handle, kWifiStateConnected));
        break;
    case WifiStateTransition::ConnectionFailed:
        connectedHandle_.store(0);
        notifyEvent(stateEvent(handle, kWifiStateConnectionFailed));
        break;
    case WifiStateTransition::Disconnecting:
        notifyEvent(stateEvent(handle, kWifiStateDisconnecting));
        break;
    case WifiStateTransition::Disconnected:
        connectedHandle_.store(0);
        notifyEvent(stateEvent(handle, kWifiStateDisconnected));
        break;
    case WifiStateTransition::None:
        break;
    }
}

void WifiContextLinux::onAddressChange() {
    drainIpv4ChangeSocket(addressSocket_);
    WifiConnectionInfo info;
    if (getConnectionInfo(&info) != 0 || info.valid == 0 || std::memcmp(info.gateway, lastGateway_, 4) == 0) {
        return;
    }
    std::memcpy(lastGateway_, info.gateway, 4);
    notifyEvent(plainEvent(kWifiEventGatewayChanged));
}

int64_t WifiContextLinux::onIdle() {
    if (refreshPending_) {
        refreshPending_ = false;
        if (hasInterface_.load()) {
            refreshNetworks();
        }
    }
    if (scanning_.load() == 0) {
        return -1;
    }
    const uint64_t deadline = scanDeadlineTicks_.load();
    if (deadline == 0) {
        return -1; // the scan is being requested; its caller wakes the loop
    }
    const uint64_t now = sys::ticksNow();
    if (now < deadline) {
        return static_cast<int64_t>(sys::ticksToMilliseconds(deadline - now)) + 1;
    }
    scanDeadlineTicks_.store(0);
    if (scanning_.exchange(0) != 0) {
        notifyEvent(plainEvent(kWifiEventScanFailed));
    }
    return -1;
}

int WifiContextLinux::handleWirelessProperties(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* context = static_cast<WifiContextLinux*>(self);
    if (!namesLastScan(message)) {
        return 0;
    }
    context->scanDeadlineTicks_.store(0);
    context->scanning_.store(0);
    context->refreshPending_ = true;
    return 0;
}

int WifiContextLinux::handleAccessPointsChanged(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<WifiContextLinux*>(self)->refreshPending_ = true;
    return 0;
}

int WifiContextLinux::handleDeviceState(sd_bus_message* message, void* self, sd_bus_error*) {
    uint32_t newState = 0;
    uint32_t oldState = 0;
    uint32_t reason = 0;
    if (sd_bus_message_read(message, "uuu", &newState, &oldState, &reason) > 0) {
        static_cast<WifiContextLinux*>(self)->onDeviceStateChanged(newState, oldState);
    }
    return 0;
}

int WifiContextLinux::handleDeviceRemoved(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* context = static_cast<WifiContextLinux*>(self);
    const char* path = nullptr;
    if (sd_bus_message_read_basic(message, 'o', &path) > 0 && path != nullptr &&
        std::strcmp(path, context->devicePath_) == 0) {
        context->removeAdapter();
    }
    return 0;
}

int64_t WifiContextLinux::idleHook(void* self) {
    return static_cast<WifiContextLinux*>(self)->onIdle();
}

void WifiContextLinux::addressHook(void* self) {
    static_cast<WifiContextLinux*>(self)->onAddressChange();
}

void WifiContextLinux::deliverTask(void* context, void*, uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const WifiContextLinux*>(context)->thread_);
    static_cast<WifiContextLinux*>(context)->deliver();
}

void WifiContextLinux::queueFromRefresh(void* self, const WifiEvent& event) {
    static_cast<WifiContextLinux*>(self)->notifyEvent(event);
}

} // namespace connectivity
