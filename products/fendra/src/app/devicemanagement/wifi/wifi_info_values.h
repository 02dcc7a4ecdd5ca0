#pragma once
// What the Wi-Fi strip of the project workspace shows, read from the Wi-Fi connection module by the strip's
// link each time the module tells of a change: the strip draws these values and keeps no link to the module.

#include "fendra_fwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devicemanagement {

struct WifiInfoValues {
    // What the strip shows.
    enum Display : std::int32_t {
        WID_NotAvailable = 0,
        WID_Disabled = 1,
        WID_Connection = 3,
        WID_NotConnected = 4,
        WID_ButtonOnly = 5
    };
    // The kind of WLAN of a connection: only a camera's access point and the portable installation tool's
    // network can be left from the strip.
    enum class Network : std::uint8_t { Other, CameraAccessPoint, InstallationTool };

    std::int32_t display = WID_NotConnected;
    Network network = Network::Other;
    // The name of the joined WLAN (WID_Connection).
    std::u16string name;
};

// What the strip shows when it starts to follow the module: the radio's state, or the connection; none while
// the module is between states (the strip then stays as it is).
std::optional<WifiInfoValues> readWifiInfoValues(ConnectionModule_Wifi& module);
// The current connection, for the module's "connected" event.
WifiInfoValues readWifiConnectionValues(ConnectionModule_Wifi& module);

} // namespace devicemanagement
