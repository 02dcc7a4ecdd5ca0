#pragma once
// The Wi-Fi connection module in the terms of the project model and of the workspace: the model's record
// of the current connection (a camera's access point, its own address there, the adapter's addresses),
// joining and expecting a camera's access point again, and the passphrase remembered for an access point;
// for the workspace whether the computer is on a camera's access point and leaving it.
//
// Passphrases stay bound to the access point (BSSID) they were used with: a camera is joined again only
// through the access point of its discovery, with the passphrase the module keeps for that BSSID.
//
// Main thread only. The link must outlive the model it is handed to.

#include "devicemanagement/wifi/camera_wlan.h"
#include "model/connection_module_wifi.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace devicemanagement {

class ConnectionModule_Wifi;

class ModelWifiLink final : public model::ConnectionModule_Wifi, public CameraWlan {
public:
    explicit ModelWifiLink(devicemanagement::ConnectionModule_Wifi& module);
    ~ModelWifiLink() override;
    ModelWifiLink(const ModelWifiLink&) = delete;
    ModelWifiLink& operator=(const ModelWifiLink&) = delete;

    // ---- model::ConnectionModule_Wifi
    model::WifiConnectionInfo getConnectionInfo(bool refresh) override;
    std::int32_t getRadioState() override;
    bool findCameraAccessPoint(const std::uint8_t mac[6]) override;
    void joinCameraAccessPoint(const std::uint8_t mac[6]) override;
    void expectAccessPointAgain(const std::uint8_t mac[6]) override;
    void refreshNetworks() override;
    // Only "connected" (0) and "disconnected" (1) reach the model; a planned interruption or a failed join
    // leaves the model's WLAN device as it is.
    void addConnectionListener(model::WifiConnectionListener callback, void* context) override;
    void removeConnectionListener(model::WifiConnectionListener callback, void* context) override;
    const char* findKnownPassphrase(const std::uint8_t accessPoint[6]) override;

    // ---- CameraWlan
    bool isOnCameraAccessPoint() override;
    std::u16string networkName() override;
    bool disconnect() override;
    bool isCameraConnection() override;

    devicemanagement::ConnectionModule_Wifi& module() const { return module_; }

private:
    static void onModuleEvent(void* context, std::int32_t event);
    void forward(std::int32_t event);
    void updateRegistration();

    devicemanagement::ConnectionModule_Wifi& module_;
    std::vector<std::pair<model::WifiConnectionListener, void*>> listeners_;
    bool registered_ = false;
};

} // namespace devicemanagement
