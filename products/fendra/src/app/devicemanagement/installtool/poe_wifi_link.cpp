#include "devicemanagement/installtool/poe_wifi_link.h"

#include "devicemanagement/wifi/wifi_connection_module.h"

#include <algorithm>

namespace devicemanagement {

int PoeWifiLink::connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) {
    return module_->connectToAccessPoint(bssid, passphrase);
}

bool PoeWifiLink::disconnect() {
    return module_->disconnect();
}

int PoeWifiLink::startScan() {
    return module_->startScan();
}

bool PoeWifiLink::gatewayAddress(std::uint8_t out[4]) {
    const WifiConnectionInfo& info = module_->getConnectionInfo(true);
    if (info.state != WifiConnectionState::Connected || info.link.valid == 0) {
        return false;
    }
    std::copy(info.link.gateway, info.link.gateway + 4, out);
    return true;
}

void PoeWifiLink::followNetwork(const WifiNetworkId& network) {
    if (std::find(followed_.begin(), followed_.end(), network) == followed_.end()) {
        followed_.push_back(network);
    }
}

void PoeWifiLink::unfollowNetwork(const WifiNetworkId& network) {
    const auto found = std::find(followed_.begin(), followed_.end(), network);
    if (found != followed_.end()) {
        followed_.erase(found);
    }
}

} // namespace devicemanagement
