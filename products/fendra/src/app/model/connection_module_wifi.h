#pragma once
// What the device model uses of the Wi-Fi connection module: the record of the current WLAN connection, the
// radio state and the cameras' own access points. Main thread.

#include <cstdint>

namespace model {

struct WifiConnectionInfo {
    uint32_t state = 0; // 1: connected to a camera's access point
    uint8_t accessPoint[6] = {};
    uint8_t cameraMac[6] = {};
    uint32_t wlanAddressData[2] = {};
    uint32_t cameraAddress = 0; // IPv4, bytes in text order
    bool cameraAddressValid = false;
};

using WifiConnectionListener = void (*)(void* context, int32_t event); // 0 connected, 1 disconnected

class ConnectionModule_Wifi {
public:
    virtual ~ConnectionModule_Wifi() = default;
    virtual WifiConnectionInfo getConnectionInfo(bool refresh) = 0;
    virtual int32_t getRadioState() = 0; // 0 no adapter, 1 radio off, 2 on
    virtual bool findCameraAccessPoint(const uint8_t mac[6]) = 0;
    virtual void joinCameraAccessPoint(const uint8_t mac[6]) = 0;
    virtual void expectAccessPointAgain(const uint8_t mac[6]) = 0;
    virtual void refreshNetworks() = 0;
    virtual void addConnectionListener(WifiConnectionListener callback, void* context) = 0;
    virtual void removeConnectionListener(WifiConnectionListener callback, void* context) = 0;
    virtual const char* findKnownPassphrase(const uint8_t mac[6]) = 0;
};

} // namespace model
