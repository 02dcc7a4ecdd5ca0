#pragma once
// Turns a device record's layers, flags and bits into what the screens show: the connection state (how the
// project's configuration relates to the camera's), the configuration state (how the camera can be found)
// and the status pair (a status code and a suggested action), with the texts and colours of both. Main
// thread (the texts come from the string table in the current language).

#include "model/device_states.h"

#include <cstdint>

namespace model {

class DeviceData;

enum EDeviceWorkflowFlag : uint32_t {
    CheckConfiguration = 1,
    CheckConnectionState = 2,
    PersistData = 4,
    QueryDevice = 8,
};

class DeviceStatusEvaluator {
public:
    // The device that is currently connected over its own WLAN (may be null).
    void setWifiConnectedDevice(const DeviceData* device) { wifiDevice_ = device; }

    EDeviceConnectionState evaluateConnectionState(DeviceData& device) const;
    // The parameters (EDeviceParam bits) whose absence from the stored layer makes its configuration
    // incomplete: the IP address, subnet mask and gateway while DHCP is off, and the 'service' password
    // while the camera protects its access and none was verified; 0 when none is missing.
    static uint32_t missingSettings(const DeviceData& device);
    // The parameters (EDeviceParam bits) in which the camera's configuration does not match the project's:
    // those the project holds and a write would change on the camera, less a password the project leaves
    // unset while the camera has one. Connection state CameraDiffers rests on this list, and the comparison
    // screen marks its rows from it.
    static uint32_t mismatchedParameters(const DeviceData& device);
    uint32_t followUpChecks(DeviceData& device, EDeviceConnectionState now, EDeviceConnectionState old) const;
    EDeviceConfigurationState configurationStateFromReachability(const DeviceData& device) const;
    void deriveStatus(const DeviceData& device, uint32_t& code, uint32_t& action) const;
    void deriveSingleCameraStatus(const DeviceData& device, uint32_t& code, uint32_t& action) const;

    static uint32_t statusColor(uint32_t code);
    static const char16_t* statusTitle(uint32_t code);
    static const char16_t* statusDescription(uint32_t code, bool shortForm);
    static const char16_t* actionTitle(uint32_t action);
    static const char16_t* actionSubtitle(uint32_t action);

private:
    void deriveRegularStatus(const DeviceData& device, uint32_t& code, uint32_t& action) const;
    void deriveSingleStatus(const DeviceData& device, uint32_t& code, uint32_t& action) const;

    const DeviceData* wifiDevice_ = nullptr;
};

} // namespace model
