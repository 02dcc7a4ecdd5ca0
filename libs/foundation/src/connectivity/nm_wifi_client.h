#pragma once

// The method calls the Wi-Fi context makes on NetworkManager, with typed values in and out. One
// connection serves every calling thread, one call at a time.

#include "connectivity/wifi_scan_results.h"
#include "sys/dbus_connection.h"
#include "sys/mutex.h"
#include "utils/array.h"

#include <cstddef>
#include <cstdint>

namespace connectivity {

class NmWifiClient {
public:
    NmWifiClient() = default;
    ~NmWifiClient() { closeBus(bus_); }
    NmWifiClient(const NmWifiClient&) = delete;
    NmWifiClient& operator=(const NmWifiClient&) = delete;

    [[nodiscard]] bool open(const char* address);

    // The first Wi-Fi device: its object path and its interface name. False when there is none.
    bool findWifiDevice(char* devicePath, size_t pathSize, char* interfaceName, size_t nameSize);
    // Appends the device's access points; one that cannot be read is left out. False when the list itself
    // cannot be read.
    bool readAccessPoints(const char* devicePath, utils::Array<WifiAccessPoint>& accessPoints);
    // The access point of the device's active connection; false when there is none.
    bool readActiveAccessPoint(const char* devicePath, WifiAccessPoint& accessPoint);
    // The software and hardware switches of the radio.
    bool readRadioSwitches(bool& softwareOn, bool& hardwareOn);
    bool readDeviceState(const char* devicePath, uint32_t& state);
    // The first IPv4 address and the gateway NetworkManager configured on the device (its Ip4Config);
    // false when the device has no IPv4 configuration or either value is missing.
    bool readIpv4Config(const char* devicePath, uint8_t address[4], uint8_t gateway[4]);

    bool requestScan(const char* devicePath);
    // Joins the network through a volatile connection (forgotten by the system when it ends) with
    // WPA2-PSK and AES: all values travel as typed D-Bus values.
    bool activateWpa2Psk(const char* devicePath, const uint8_t* ssid, uint32_t ssidLength, uint32_t bssType,
                         const char* passphrase);
    bool disconnectDevice(const char* devicePath);

private:
    bool readAccessPoint(const char* path, WifiAccessPoint& accessPoint);
    // Drops what arrived besides replies (the bus's own greetings); nothing on this connection waits for it.
    void discardUnsolicited();

    sd_bus* bus_ = nullptr;
    sys::Mutex mutex_{"wifi: NetworkManager calls"};
};

// Parses the a{sv} of an access point's properties; false when it lacks an SSID of at most 32 bytes or a
// readable BSSID.
bool parseAccessPointProperties(sd_bus_message* message, WifiAccessPoint& accessPoint);

} // namespace connectivity
