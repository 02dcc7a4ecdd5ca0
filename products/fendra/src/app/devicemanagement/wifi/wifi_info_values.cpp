#include "devicemanagement/wifi/wifi_info_values.h"

#include "devicemanagement/wifi/wifi_connection_module.h"

namespace devicemanagement {

namespace {

constexpr int kWifiValuesRadioUnavailable = 0;
constexpr int kWifiValuesRadioDisabled = 1;

WifiInfoValues::Network wifiValuesNetwork(WifiConnectionKind kind) {
    switch (kind) {
    case WifiConnectionKind::CameraAccessPoint:
        return WifiInfoValues::Network::CameraAccessPoint;
    case WifiConnectionKind::ClaimedByConsumer:
        return WifiInfoValues::Network::InstallationTool;
    default:
        return WifiInfoValues::Network::Other;
    }
}

} // namespace

std::optional<WifiInfoValues> readWifiInfoValues(ConnectionModule_Wifi& module) {
    switch (module.getRadioState()) {
    case kWifiValuesRadioUnavailable:
        return WifiInfoValues{WifiInfoValues::WID_NotAvailable, {}, {}};
    case kWifiValuesRadioDisabled:
        return WifiInfoValues{WifiInfoValues::WID_Disabled, {}, {}};
    default:
        break;
    }
    const WifiConnectionState state = module.getConnectionInfo(true).state;
    if (state == WifiConnectionState::Connected) {
        return readWifiConnectionValues(module);
    }
    if (state == WifiConnectionState::NotConnected) {
        return WifiInfoValues{WifiInfoValues::WID_NotConnected, {}, {}};
    }
    return std::nullopt;
}

WifiInfoValues readWifiConnectionValues(ConnectionModule_Wifi& module) {
    const WifiConnectionInfo& info = module.getConnectionInfo(true);
    return WifiInfoValues{WifiInfoValues::WID_Connection, wifiValuesNetwork(info.kind), info.displayName};
}

} // namespace devicemanagement
