#pragma once
// The installation tool manager's link to the application's Wi-Fi connection module: joins, leaves and
// scans through the module and takes the web interface's address from the current connection's gateway.
// The WLANs the manager follows are kept here until the module reports followed networks itself.
// Main thread.

#include "devicemanagement/installtool/poe_device_manager.h"

#include <vector>

namespace devicemanagement {

class ConnectionModule_Wifi;

class PoeWifiLink final : public IPoeWifiLink {
public:
    explicit PoeWifiLink(ConnectionModule_Wifi* module) : module_(module) {}

    int connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) override;
    bool disconnect() override;
    int startScan() override;
    bool gatewayAddress(std::uint8_t out[4]) override;
    void followNetwork(const WifiNetworkId& network) override;
    void unfollowNetwork(const WifiNetworkId& network) override;

    const std::vector<WifiNetworkId>& followedNetworks() const { return followed_; }

private:
    ConnectionModule_Wifi* module_;
    std::vector<WifiNetworkId> followed_;
};

} // namespace devicemanagement
