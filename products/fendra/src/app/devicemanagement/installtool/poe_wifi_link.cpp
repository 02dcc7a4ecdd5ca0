#include "devicemanagement/installtool/poe_wifi_link.h"

#include <algorithm>
#include <cstring>

namespace devicemanagement {

PoeWifiLink::~PoeWifiLink() {
    module_->removeConnectionListener(nullptr, this);
    module_->unregisterConsumer(this);
}

void PoeWifiLink::attach(PoeDeviceManager* manager) {
    KV_ASSERT_OWNER_THREAD(thread_);
    manager_ = manager;
    if (manager_ != nullptr) {
        module_->registerConsumer(this);
        module_->addConnectionListener(&PoeWifiLink::onConnectionEvent, this);
        // A tool's WLAN joined before the manager came: the manager takes the connection over.
        const WifiConnectionInfo& info = module_->getConnectionInfo(true);
        if (info.state == WifiConnectionState::Connected &&
            info.kind == WifiConnectionKind::ClaimedByConsumer) {
            WifiNetworkId network;
            network.length = std::min<std::uint32_t>(info.link.ssidLength, sizeof network.ssid);
            std::memcpy(network.ssid, info.link.ssid, network.length);
            manager_->onConnected(network);
        }
    } else {
        module_->removeConnectionListener(nullptr, this);
        module_->unregisterConsumer(this);
    }
}

void PoeWifiLink::onConnectionEvent(void* self, std::int32_t event) {
    KV_ASSERT_OWNER_THREAD(static_cast<const PoeWifiLink*>(self)->thread_);
    auto* link = static_cast<PoeWifiLink*>(self);
    if (link->manager_ != nullptr) {
        link->manager_->onWifiConnectionEvent(event);
    }
}

int PoeWifiLink::connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return module_->connectToAccessPoint(bssid, passphrase);
}

bool PoeWifiLink::disconnect() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return module_->disconnect();
}

int PoeWifiLink::startScan() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return module_->startScan();
}

bool PoeWifiLink::gatewayAddress(std::uint8_t out[4]) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const WifiConnectionInfo& info = module_->getConnectionInfo(true);
    if (info.state != WifiConnectionState::Connected || info.link.valid == 0) {
        return false;
    }
    std::copy(info.link.gateway, info.link.gateway + 4, out);
    return true;
}

void PoeWifiLink::followNetwork(const WifiNetworkId& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    module_->followNetwork(this, network);
}

void PoeWifiLink::unfollowNetwork(const WifiNetworkId& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    module_->unfollowNetwork(this, network);
}

std::vector<WifiNetworkId> PoeWifiLink::getNetworksOfInterest() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return manager_ != nullptr ? manager_->getNetworksOfInterest() : std::vector<WifiNetworkId>{};
}

bool PoeWifiLink::acceptsNetwork(const connectivity::WifiNetworkInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ == nullptr || info.bssCount == 0) {
        return false;
    }
    WifiNetworkId network;
    network.length = std::min<std::uint32_t>(info.ssidLength, sizeof network.ssid);
    std::memcpy(network.ssid, info.ssid, network.length);
    return manager_->acceptsNetwork(network, info.bss[0].bssid);
}

void PoeWifiLink::onNetworkLost(const WifiNetworkOfInterest& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onNetworkLost(network.network);
    }
}

bool PoeWifiLink::claimConnection(WifiConnectionInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    WifiNetworkId network;
    network.length = std::min<std::uint32_t>(info.link.ssidLength, sizeof network.ssid);
    std::memcpy(network.ssid, info.link.ssid, network.length);
    if (manager_ == nullptr || !manager_->claimsNetwork(network, info.displayName)) {
        return false;
    }
    info.kind = WifiConnectionKind::ClaimedByConsumer;
    return true;
}

void PoeWifiLink::onConnectFailed(const WifiNetworkOfInterest& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onConnectFailed(network.network);
    }
}

void PoeWifiLink::onConnected(const WifiNetworkOfInterest& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onConnected(network.network);
    }
}

void PoeWifiLink::onDisconnected(const WifiNetworkOfInterest& network) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onDisconnected(network.network);
    }
}

void PoeWifiLink::onAddressChanged() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onAddressChanged();
    }
}

void PoeWifiLink::onConnectFailedUnknownNetwork() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (manager_ != nullptr) {
        manager_->onConnectFailedUnknownNetwork();
    }
}

} // namespace devicemanagement
