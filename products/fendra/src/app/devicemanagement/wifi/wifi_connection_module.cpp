#include "devicemanagement/wifi/wifi_connection_module.h"

#include "helper/conversion_helpers.h"
#include "sys/app_state.h"
#include "sys/clock.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "sys/timed_task_queue.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstring>

namespace devicemanagement {

bool operator==(const WifiNetworkId& a, const WifiNetworkId& b) {
    if (a.length != b.length) {
        return false;
    }
    const std::size_t length = a.length < sizeof a.ssid ? a.length : sizeof a.ssid;
    return std::memcmp(a.ssid, b.ssid, length) == 0;
}

namespace {

constexpr char kWifiModuleCameraPrefix[] = "Varneth";
constexpr std::uint32_t kWifiModuleConnectDelayMs = 200;
constexpr std::uint32_t kWifiModuleAddressPollMs = 1000;
constexpr std::uint32_t kWifiModuleDisconnectWaitMs = 4000;
constexpr std::int32_t kWifiModuleAddressPolls = 10;
constexpr std::uint32_t kWifiModuleMaxHandles = 1024;
constexpr std::size_t kWifiModulePassphraseLength = 64;
constexpr std::size_t kWifiModuleNoticeLength = 127;

struct WifiModuleLater {
    void (*task)(ConnectionModule_Wifi*, std::int32_t);
    std::int32_t argument;
};

// The SSID as text: bytes above 0x7F become 0x14, so that the name is plain ASCII.
std::string wifiModuleSsidText(const std::uint8_t* ssid, std::uint32_t length) {
    std::string text;
    for (std::uint32_t i = 0; i < std::min(length, connectivity::kWifiMaxSsidLength); ++i) {
        text.push_back(ssid[i] > 0x7F ? char(0x14) : char(ssid[i]));
    }
    return text;
}

void wifiModuleDisplayName(const std::string& text, char16_t (&name)[kWifiNameCapacity]) {
    name[0] = 0;
    utils::utf8ToUtf16(text.c_str(), name, int(kWifiNameCapacity));
}

// A camera's own access point: "Varneth" and a group hh-hh-hh, the camera's MAC's last three bytes.
bool wifiModuleCameraSuffix(const std::string& text, std::uint8_t (&suffix)[3]) {
    return text.rfind(kWifiModuleCameraPrefix, 0) == 0 &&
           helper::parseMacSuffix(text.c_str(), text.size(), suffix);
}

devicemanagement::WifiNetworkId wifiModuleNetworkId(const std::uint8_t* ssid, std::uint32_t length) {
    devicemanagement::WifiNetworkId id;
    id.length = std::min<std::uint32_t>(length, sizeof id.ssid);
    std::memcpy(id.ssid, ssid, id.length);
    return id;
}

bool wifiModuleZero(const std::uint8_t* mac) {
    return std::all_of(mac, mac + 6, [](std::uint8_t byte) { return byte == 0; });
}

bool wifiModuleSameMac(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 6) == 0;
}

} // namespace

ConnectionModule_Wifi::ConnectionModule_Wifi(connectivity::WifiContext* wifi,
                                             sys::TaskQueueManaged* mainQueue,
                                             sys::TaskQueueTimed* timedQueue, sys::AppState* appState)
    : wifi_(wifi), mainQueue_(mainQueue), timedQueue_(timedQueue), appState_(appState) {
    wifi_->addListener(&ConnectionModule_Wifi::onWifiEvents, this);
    if (appState_ != nullptr) {
        appState_->subscribe(this, &ConnectionModule_Wifi::onAppState);
    }
    // The cameras among the networks that the context knows already (no listener is there to be told yet).
    if (wifi_->getRadioState() == connectivity::kWifiRadioOn) {
        std::vector<std::uint32_t> handles(kWifiModuleMaxHandles);
        const std::uint32_t count = wifi_->getNetworkHandles(handles.data(), kWifiModuleMaxHandles, nullptr);
        for (std::uint32_t i = 0; i < count; ++i) {
            connectivity::WifiNetworkInfo info{};
            if (wifi_->getNetworkInfo(handles[i], &info)) {
                isCameraNetwork(info);
            }
        }
    }
    refreshConnection();
}

ConnectionModule_Wifi::~ConnectionModule_Wifi() {
    if (timedQueue_ != nullptr) {
        timedQueue_->invalidate(this, nullptr);
    }
    if (mainQueue_ != nullptr) {
        mainQueue_->invalidateContext(this, nullptr);
    }
    wifi_->removeListener(&ConnectionModule_Wifi::onWifiEvents, this);
    if (appState_ != nullptr) {
        appState_->unsubscribe(this);
    }
}

void ConnectionModule_Wifi::onAppState(sys::AppState*, void* self, void* argument) {
    auto* module = static_cast<ConnectionModule_Wifi*>(self);
    if (sys::appLifecycleState(argument) == sys::AppLifecycleState::Restored) {
        module->refreshConnection();
        if (module->isConnectedToCamera()) {
            module->notifyConnection(Connected);
        }
    }
}

// ---- listeners

bool ConnectionModule_Wifi::addConnectionListener(ConnectionListener callback, void* context) {
    return connectionListeners_.add(callback, context);
}

void ConnectionModule_Wifi::removeConnectionListener(ConnectionListener callback, void* context) {
    connectionListeners_.remove(callback, context);
}

bool ConnectionModule_Wifi::addDiscoveryListener(DiscoveryListener callback, void* context) {
    return discoveryListeners_.add(callback, context);
}

void ConnectionModule_Wifi::removeDiscoveryListener(DiscoveryListener callback, void* context) {
    discoveryListeners_.remove(callback, context);
}

void ConnectionModule_Wifi::notifyConnection(std::int32_t event) {
    connectionListeners_.dispatch(event);
}

// ---- connecting

const ConnectionModule_Wifi::StoredPassphrase*
ConnectionModule_Wifi::storedPassphrase(const std::uint8_t bssid[6]) const {
    for (const StoredPassphrase& stored : passphrases_) {
        if (wifiModuleSameMac(stored.bssid, bssid)) {
            return &stored;
        }
    }
    return nullptr;
}

int ConnectionModule_Wifi::connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) {
    if (bssid == nullptr || wifiModuleZero(bssid)) {
        return kConnectFailed;
    }
    std::memset(pendingBssid_, 0, sizeof pendingBssid_);
    std::uint32_t handle = 0;
    wifi_->findNetworkByBSSID(&handle, bssid);
    if (handle == 0) {
        return kConnectFailed;
    }
    StoredPassphrase* stored = const_cast<StoredPassphrase*>(storedPassphrase(bssid));
    if (stored == nullptr) {
        passphrases_.push_back(StoredPassphrase{});
        stored = &passphrases_.back();
        std::memcpy(stored->bssid, bssid, 6);
    }
    std::memset(stored->passphrase, 0, sizeof stored->passphrase);
    if (passphrase != nullptr) {
        std::strncpy(stored->passphrase, passphrase, kWifiModulePassphraseLength);
    }
    const std::int32_t result = wifi_->connect(handle, stored->passphrase);
    if (result == 0 || result == 1) {
        return kConnecting;
    }
    return result == -5 ? kConnectAlreadyRunning : kConnectFailed;
}

int ConnectionModule_Wifi::connectToCamera(const std::uint8_t cameraMac[6], const char* passphrase) {
    for (const WifiCameraDiscovery& discovery : discoveries_) {
        if (wifiModuleSameMac(discovery.cameraMac, cameraMac)) {
            return connectToAccessPoint(discovery.bssid, passphrase);
        }
    }
    if (isConnectedToCamera() && wifiModuleSameMac(connection_.cameraMac, cameraMac)) {
        const std::uint8_t* bssid = connection_.link.bssid;
        std::uint8_t copy[6];
        std::memcpy(copy, bssid, 6);
        return connectToAccessPoint(copy, passphrase);
    }
    return kConnectFailed;
}

void ConnectionModule_Wifi::connectVisible(std::uint32_t handle, const std::uint8_t bssid[6]) {
    const StoredPassphrase* stored = storedPassphrase(bssid);
    wifi_->connect(handle, stored != nullptr ? stored->passphrase : "");
}

void ConnectionModule_Wifi::reconnectTo(const std::uint8_t bssid[6], bool deferOnly) {
    if (!deferOnly) {
        connectivity::WifiConnectionInfo now{};
        if (wifi_->getInterfaceState() == connectivity::kWifiStateConnected &&
            wifi_->getConnectionInfo(&now) == 0 && wifiModuleSameMac(now.bssid, bssid)) {
            return;
        }
        std::uint32_t handle = 0;
        wifi_->findNetworkByBSSID(&handle, bssid);
        if (handle != 0) {
            connectVisible(handle, bssid);
            return;
        }
    }
    std::memcpy(pendingBssid_, bssid, 6);
}

bool ConnectionModule_Wifi::disconnect() {
    if (wifi_->disconnect() != 0) {
        return false;
    }
    pendingState_ = connectivity::kWifiStateDisconnecting;
    postLater(
        [](ConnectionModule_Wifi* self, std::int32_t) {
            if (self->pendingState_ == connectivity::kWifiStateDisconnecting &&
                self->disconnectFailureHandler_) {
                self->disconnectFailureHandler_();
            }
        },
        0, kWifiModuleDisconnectWaitMs);
    return true;
}

void ConnectionModule_Wifi::markReconnecting(const std::uint8_t bssid[6]) {
    if (wifiModuleSameMac(connection_.link.bssid, bssid)) {
        connection_.state = WifiConnectionState::Reconnecting;
        notifyConnection(Reconnecting);
    }
}

int ConnectionModule_Wifi::startScan() {
    return wifi_->scanNetworks();
}

int ConnectionModule_Wifi::getRadioState() {
    return static_cast<int>(wifi_->getRadioState());
}

const WifiConnectionInfo& ConnectionModule_Wifi::getConnectionInfo(bool refresh) {
    if (refresh) {
        wifi_->getConnectionInfo(&connection_.link);
    }
    return connection_;
}

bool ConnectionModule_Wifi::isConnectedToCamera() const {
    return connection_.state == WifiConnectionState::Connected &&
           connection_.kind == WifiConnectionKind::CameraAccessPoint;
}

const char* ConnectionModule_Wifi::findPassphrase(const WifiConnectionInfo& info) const {
    const StoredPassphrase* stored = storedPassphrase(info.link.bssid);
    return stored != nullptr ? stored->passphrase : nullptr;
}

void ConnectionModule_Wifi::onWifiAccessResult(int status) {
    if (status == 1) {
        notifyConnection(AccessAllowed);
    } else if (status == 2) {
        notifyConnection(AccessDeniedByUser);
    } else if (status == 3) {
        notifyConnection(AccessDeniedBySystem);
    }
}

// ---- camera discoveries

const WifiCameraDiscovery& ConnectionModule_Wifi::getCameraDiscovery(std::size_t index) const {
    KV_CHECK_MSG(index < discoveries_.size(), "index < wifiCameraDiscoveries_.size()");
    return discoveries_[index];
}

std::u16string ConnectionModule_Wifi::getCameraDiscoveryName(std::size_t index) const {
    const WifiCameraDiscovery& discovery = getCameraDiscovery(index);
    if (discovery.name[0] == 0) {
        return ui::localized(ui::TextId::NoSsid);
    }
    return discovery.name;
}

bool ConnectionModule_Wifi::findCameraDiscovery(const std::uint8_t cameraMac[6],
                                                WifiCameraDiscovery& out) const {
    for (const WifiCameraDiscovery& discovery : discoveries_) {
        if (wifiModuleSameMac(discovery.cameraMac, cameraMac)) {
            out = discovery;
            return true;
        }
    }
    if (isConnectedToCamera() && wifiModuleSameMac(connection_.cameraMac, cameraMac)) {
        std::memcpy(out.name, connection_.displayName, sizeof out.name);
        std::memcpy(out.cameraMac, cameraMac, 6);
        return true;
    }
    return false;
}

bool ConnectionModule_Wifi::isCameraNetwork(const connectivity::WifiNetworkInfo& info) {
    const std::string text = wifiModuleSsidText(info.ssid, info.ssidLength);
    std::uint8_t suffix[3];
    if (!wifiModuleCameraSuffix(text, suffix) || info.bssCount == 0) {
        return false;
    }
    WifiCameraDiscovery discovery;
    discovery.linkQuality = info.bss[0].linkQuality;
    discovery.rssi = info.bss[0].rssi;
    std::memcpy(discovery.bssid, info.bss[0].bssid, 6);
    wifiModuleDisplayName(text, discovery.name);
    std::memcpy(discovery.cameraMac, discovery.bssid, 3);
    std::memcpy(discovery.cameraMac + 3, suffix, 3);
    const bool known =
        std::any_of(discoveries_.begin(), discoveries_.end(), [&](const WifiCameraDiscovery& d) {
            return wifiModuleSameMac(d.bssid, discovery.bssid);
        });
    if (!known) {
        const std::u16string name = discovery.name;
        const auto at =
            std::find_if(discoveries_.begin(), discoveries_.end(),
                         [&](const WifiCameraDiscovery& d) { return std::u16string(d.name) > name; });
        const auto index = static_cast<std::uint32_t>(at - discoveries_.begin());
        discoveries_.insert(at, discovery);
        discoveryListeners_.dispatch(std::int32_t(Added), index);
    }
    return true;
}

// ---- the Wi-Fi context's events

void ConnectionModule_Wifi::onWifiEvents(void* self, connectivity::WifiContext*,
                                         const connectivity::WifiEvent* events, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        static_cast<ConnectionModule_Wifi*>(self)->handleWifiEvent(events[i]);
    }
}

void ConnectionModule_Wifi::handleWifiEvent(const connectivity::WifiEvent& event) {
    switch (event.kind) {
    case connectivity::kWifiEventNetworkAdded:
        onNetworkAdded(event.handle);
        break;
    case connectivity::kWifiEventNetworkRemoved:
        onNetworkRemoved(event);
        break;
    case connectivity::kWifiEventConnectionState:
        onConnectionState(event);
        break;
    case connectivity::kWifiEventGatewayChanged:
        for (IWifiConsumer* consumer : allFollowers()) {
            if (isFollower(consumer)) {
                consumer->onAddressChanged();
            }
        }
        break;
    default:
        break;
    }
}

void ConnectionModule_Wifi::onNetworkAdded(std::uint32_t handle) {
    connectivity::WifiNetworkInfo info{};
    if (!wifi_->getNetworkInfo(handle, &info)) {
        return;
    }
    if (!isCameraNetwork(info)) {
        const WifiNetworkId network = wifiModuleNetworkId(info.ssid, info.ssidLength);
        const std::vector<IWifiConsumer*> consumers = consumers_;
        for (IWifiConsumer* consumer : consumers) {
            if (isConsumer(consumer) && consumer->acceptsNetwork(info)) {
                addFollower(consumer, network, true);
            }
        }
    }
    // An access point waited for (a camera restarting) is joined again as soon as it is seen.
    if (wifiModuleZero(pendingBssid_) || info.bssCount == 0 ||
        !wifiModuleSameMac(info.bss[0].bssid, pendingBssid_)) {
        return;
    }
    connectivity::WifiConnectionInfo now{};
    if (wifi_->getInterfaceState() == connectivity::kWifiStateConnected &&
        wifi_->getConnectionInfo(&now) == 0 && wifiModuleSameMac(now.bssid, pendingBssid_)) {
        return;
    }
    std::uint32_t found = 0;
    wifi_->findNetworkByBSSID(&found, pendingBssid_);
    if (found != 0) {
        connectVisible(found, pendingBssid_);
    }
}

void ConnectionModule_Wifi::onNetworkRemoved(const connectivity::WifiEvent& event) {
    char16_t name[kWifiNameCapacity];
    wifiModuleDisplayName(wifiModuleSsidText(event.network.ssid, event.network.ssidLength), name);
    const auto at = std::find_if(discoveries_.begin(), discoveries_.end(), [&](const WifiCameraDiscovery& d) {
        return std::u16string(d.name) == std::u16string(name);
    });
    if (at != discoveries_.end()) {
        const auto index = static_cast<std::uint32_t>(at - discoveries_.begin());
        discoveries_.erase(at);
        discoveryListeners_.dispatch(std::int32_t(Removed), index);
        return;
    }
    tellFollowers(wifiModuleNetworkId(event.network.ssid, event.network.ssidLength),
                  &IWifiConsumer::onNetworkLost);
}

void ConnectionModule_Wifi::onConnectionState(const connectivity::WifiEvent& event) {
    switch (event.state) {
    case connectivity::kWifiStateConnected:
        pendingState_ = event.state;
        refreshConnection();
        if (connection_.kind == WifiConnectionKind::OtherNetwork) {
            dispatchConnectEventWithDelay(connection_.kind, kWifiModuleConnectDelayMs);
        } else if (connection_.link.valid != 0) {
            dispatchConnectEventWithDelay(connection_.kind, kWifiModuleConnectDelayMs);
        } else {
            startDHCPPollingWithRetryCount(kWifiModuleAddressPolls);
        }
        break;
    case connectivity::kWifiStateDisconnected: {
        pendingState_ = event.state;
        if (connection_.kind == WifiConnectionKind::CameraAccessPoint) {
            showNotice(ui::TextId::DisconnectedFromCamera);
        } else if (connection_.kind == WifiConnectionKind::ClaimedByConsumer) {
            showNotice(ui::TextId::DisconnectedFromInstallationTool);
        }
        const WifiNetworkId old = wifiModuleNetworkId(connection_.link.ssid, connection_.link.ssidLength);
        refreshConnection();
        notifyConnection(Disconnected);
        tellFollowers(old, &IWifiConsumer::onDisconnected);
        break;
    }
    case connectivity::kWifiStateConnectionFailed: {
        pendingState_ = event.state;
        connectivity::WifiNetworkInfo info{};
        if (!wifi_->getNetworkInfo(event.handle, &info)) {
            info.ssidLength = 0;
        }
        notifyConnection(ConnectFailed);
        if (info.ssidLength != 0) {
            tellFollowers(wifiModuleNetworkId(info.ssid, info.ssidLength), &IWifiConsumer::onConnectFailed);
        } else {
            for (IWifiConsumer* consumer : allFollowers()) {
                if (isFollower(consumer)) {
                    consumer->onConnectFailedUnknownNetwork();
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

// What the current connection is: none, a camera's access point, or another network.
void ConnectionModule_Wifi::refreshConnection() {
    connectivity::WifiConnectionInfo link{};
    wifi_->getConnectionInfo(&link);
    connection_.link = link;
    connection_.kind = WifiConnectionKind::OtherNetwork;
    std::memset(connection_.cameraMac, 0, sizeof connection_.cameraMac);
    if (wifiModuleZero(link.bssid)) {
        connection_.state = WifiConnectionState::NotConnected;
        connection_.displayName[0] = 0;
        return;
    }
    connection_.state = WifiConnectionState::Connected;
    const std::string text = wifiModuleSsidText(link.ssid, link.ssidLength);
    wifiModuleDisplayName(text, connection_.displayName);
    for (const WifiCameraDiscovery& discovery : discoveries_) {
        if (wifiModuleSameMac(discovery.bssid, link.bssid)) {
            connection_.kind = WifiConnectionKind::CameraAccessPoint;
            std::memcpy(connection_.cameraMac, discovery.cameraMac, 6);
            return;
        }
    }
    std::uint8_t suffix[3];
    if (wifiModuleCameraSuffix(text, suffix)) {
        connection_.kind = WifiConnectionKind::CameraAccessPoint;
        std::memcpy(connection_.cameraMac, link.bssid, 3);
        std::memcpy(connection_.cameraMac + 3, suffix, 3);
        return;
    }
    for (IWifiConsumer* consumer : consumers_) {
        if (consumer->claimConnection(connection_)) {
            connection_.kind = WifiConnectionKind::ClaimedByConsumer;
            return;
        }
    }
}

void ConnectionModule_Wifi::dispatchConnectEventWithDelay(WifiConnectionKind kind, std::uint32_t delayMs) {
    if (delayMs != 0) {
        postLater([](ConnectionModule_Wifi* self,
                     std::int32_t k) { self->dispatchConnectEventWithDelay(WifiConnectionKind(k), 0); },
                  std::int32_t(kind), delayMs);
        return;
    }
    notifyConnection(Connected);
    tellFollowers(wifiModuleNetworkId(connection_.link.ssid, connection_.link.ssidLength),
                  &IWifiConsumer::onConnected);
    if (kind == WifiConnectionKind::CameraAccessPoint) {
        showNotice(ui::TextId::ConnectedToCamera);
    } else if (kind == WifiConnectionKind::ClaimedByConsumer) {
        showNotice(ui::TextId::ConnectedToInstallationTool);
    } else {
        showNotice(ui::TextId::ConnectedTo);
    }
}

// A camera's access point hands out the address by DHCP: the connection counts once it has one, checked
// once a second, and an address that does not come is reported.
void ConnectionModule_Wifi::startDHCPPollingWithRetryCount(std::int32_t count) {
    if (count < 0) {
        notifyConnection(AddressTimeout);
        return;
    }
    if (wifi_->getInterfaceState() != connectivity::kWifiStateConnected) {
        return;
    }
    refreshConnection();
    if (connection_.kind != WifiConnectionKind::OtherNetwork && connection_.link.valid != 0) {
        dispatchConnectEventWithDelay(connection_.kind, kWifiModuleConnectDelayMs);
        return;
    }
    postLater([](ConnectionModule_Wifi* self,
                 std::int32_t left) { self->startDHCPPollingWithRetryCount(left - 1); },
              count, kWifiModuleAddressPollMs);
}

// ---- consumers

void ConnectionModule_Wifi::registerConsumer(IWifiConsumer* consumer) {
    if (consumer == nullptr || isConsumer(consumer)) {
        return;
    }
    consumers_.push_back(consumer);
    for (const WifiNetworkId& network : consumer->getNetworksOfInterest()) {
        addFollower(consumer, network, false);
    }
    offerVisibleNetworks(consumer);
}

void ConnectionModule_Wifi::unregisterConsumer(IWifiConsumer* consumer) {
    consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
    for (WifiNetworkOfInterest& entry : followed_) {
        auto& list = entry.consumers;
        list.erase(std::remove(list.begin(), list.end(), consumer), list.end());
    }
    std::erase_if(followed_, [](const WifiNetworkOfInterest& entry) { return entry.consumers.empty(); });
}

void ConnectionModule_Wifi::followNetwork(IWifiConsumer* consumer, const WifiNetworkId& network) {
    if (consumer == nullptr) {
        return;
    }
    addFollower(consumer, network, false);
    offerVisibleNetworks(consumer);
}

void ConnectionModule_Wifi::unfollowNetwork(IWifiConsumer* consumer, const WifiNetworkId& network) {
    for (auto entry = followed_.begin(); entry != followed_.end(); ++entry) {
        if (entry->network == network) {
            auto& list = entry->consumers;
            list.erase(std::remove(list.begin(), list.end(), consumer), list.end());
            if (list.empty()) {
                followed_.erase(entry);
            }
            return;
        }
    }
}

void ConnectionModule_Wifi::addFollower(IWifiConsumer* consumer, const WifiNetworkId& network, bool onlyNew) {
    for (WifiNetworkOfInterest& entry : followed_) {
        if (entry.network == network) {
            if (!onlyNew && std::find(entry.consumers.begin(), entry.consumers.end(), consumer) ==
                                entry.consumers.end()) {
                entry.consumers.push_back(consumer);
            }
            return;
        }
    }
    followed_.push_back(WifiNetworkOfInterest{network, {consumer}});
}

// The visible networks the consumer wants and nobody follows yet become its own.
void ConnectionModule_Wifi::offerVisibleNetworks(IWifiConsumer* consumer) {
    if (wifi_->getRadioState() != connectivity::kWifiRadioOn) {
        return;
    }
    std::vector<std::uint32_t> handles(kWifiModuleMaxHandles);
    const std::uint32_t count = wifi_->getNetworkHandles(handles.data(), kWifiModuleMaxHandles, nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
        connectivity::WifiNetworkInfo info{};
        if (wifi_->getNetworkInfo(handles[i], &info) && consumer->acceptsNetwork(info)) {
            addFollower(consumer, wifiModuleNetworkId(info.ssid, info.ssidLength), true);
        }
    }
    refreshConnection();
}

std::vector<IWifiConsumer*> ConnectionModule_Wifi::followersOf(const WifiNetworkId& network) const {
    for (const WifiNetworkOfInterest& entry : followed_) {
        if (entry.network == network) {
            return entry.consumers;
        }
    }
    return {};
}

std::vector<IWifiConsumer*> ConnectionModule_Wifi::allFollowers() const {
    std::vector<IWifiConsumer*> all;
    for (const WifiNetworkOfInterest& entry : followed_) {
        for (IWifiConsumer* consumer : entry.consumers) {
            if (std::find(all.begin(), all.end(), consumer) == all.end()) {
                all.push_back(consumer);
            }
        }
    }
    return all;
}

bool ConnectionModule_Wifi::isConsumer(const IWifiConsumer* consumer) const {
    return std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end();
}

bool ConnectionModule_Wifi::isFollower(const IWifiConsumer* consumer) const {
    for (const WifiNetworkOfInterest& entry : followed_) {
        if (std::find(entry.consumers.begin(), entry.consumers.end(), consumer) != entry.consumers.end()) {
            return true;
        }
    }
    return false;
}

// Tells each consumer of the followed network, skipping one that stopped following it meanwhile.
void ConnectionModule_Wifi::tellFollowers(const WifiNetworkId& network,
                                          void (IWifiConsumer::*event)(const WifiNetworkOfInterest&)) {
    for (IWifiConsumer* consumer : followersOf(network)) {
        for (const WifiNetworkOfInterest& entry : followed_) {
            if (entry.network == network && std::find(entry.consumers.begin(), entry.consumers.end(),
                                                      consumer) != entry.consumers.end()) {
                const WifiNetworkOfInterest copy = entry;
                (consumer->*event)(copy);
                break;
            }
        }
    }
}

void ConnectionModule_Wifi::showNotice(ui::TextId textId) {
    if (!noticeHandler_) {
        return;
    }
    std::u16string text = ui::localized(textId);
    const std::size_t at = text.find(u"%s");
    if (at != std::u16string::npos) {
        text.replace(at, 2, connection_.displayName);
    }
    if (text.size() > kWifiModuleNoticeLength) {
        text.resize(kWifiModuleNoticeLength);
    }
    noticeHandler_(text);
}

void ConnectionModule_Wifi::postLater(LaterTask task, std::int32_t argument, std::uint32_t delayMs) {
    const WifiModuleLater later{task, argument};
    timedQueue_->dispatchAt(&ConnectionModule_Wifi::onTimedDue, this, &later, sizeof later,
                            sys::deadlineInMilliseconds(delayMs));
}

// On the timer thread: on to the main task queue.
void ConnectionModule_Wifi::onTimedDue(void* context, void* payload, std::uint64_t size) {
    auto* self = static_cast<ConnectionModule_Wifi*>(context);
    self->mainQueue_->dispatch(&ConnectionModule_Wifi::onMainDue, context, payload, size,
                               "ConnectionModule_Wifi::postLater");
}

void ConnectionModule_Wifi::onMainDue(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<ConnectionModule_Wifi*>(context)->thread_);
    if (size != sizeof(WifiModuleLater)) {
        return;
    }
    WifiModuleLater later;
    std::memcpy(&later, payload, sizeof later);
    later.task(static_cast<ConnectionModule_Wifi*>(context), later.argument);
}

} // namespace devicemanagement
