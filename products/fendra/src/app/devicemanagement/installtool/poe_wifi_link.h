#pragma once
// The installation tool manager's link to the application's Wi-Fi connection module: joins, leaves and
// scans through the module, takes the web interface's address from the current connection's gateway, and
// is the module's consumer on the manager's behalf: the tools' WLANs are followed by name, the networks
// that appear are offered to the manager, and what happens to their connections is handed on.
// Main thread.

#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "sys/thread_checker.h"

namespace devicemanagement {

class PoeWifiLink final : public IPoeWifiLink, public IWifiConsumer {
public:
    explicit PoeWifiLink(ConnectionModule_Wifi* module) : module_(module) {}
    ~PoeWifiLink() override;
    PoeWifiLink(const PoeWifiLink&) = delete;
    PoeWifiLink& operator=(const PoeWifiLink&) = delete;

    // Hands the module's reports to the manager from now on (registers with the module); null stops them.
    void attach(PoeDeviceManager* manager);

    // IPoeWifiLink
    int connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) override;
    bool disconnect() override;
    int startScan() override;
    bool gatewayAddress(std::uint8_t out[4]) override;
    void followNetwork(const WifiNetworkId& network) override;
    void unfollowNetwork(const WifiNetworkId& network) override;

    // IWifiConsumer
    std::vector<WifiNetworkId> getNetworksOfInterest() override;
    bool acceptsNetwork(const connectivity::WifiNetworkInfo& info) override;
    void onNetworkLost(const WifiNetworkOfInterest& network) override;
    bool claimConnection(WifiConnectionInfo& info) override;
    void onConnectFailed(const WifiNetworkOfInterest& network) override;
    void onConnected(const WifiNetworkOfInterest& network) override;
    void onDisconnected(const WifiNetworkOfInterest& network) override;
    void onAddressChanged() override;
    void onConnectFailedUnknownNetwork() override;

private:
    static void onConnectionEvent(void* self, std::int32_t event);

    ConnectionModule_Wifi* module_;
    PoeDeviceManager* manager_ = nullptr;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace devicemanagement
