#pragma once
// The two states a device record keeps about its camera. The connection state says where the record stands
// between the project and the camera; the project model sets it, mostly to what
// DeviceStatusEvaluator::evaluateConnectionState finds. The configuration state says how the camera can be
// found; the project model sets it from the reachability bits. Plain values; any thread.

#include <cstdint>

namespace model {

enum class EDeviceConnectionState : uint32_t {
    // Not in the project model's device lists; a new record starts here and schedules no notification.
    Detached = 0,
    // In the lists, not evaluated yet.
    Attached = 1,
    // The installer is editing parameters, some of them with invalid entries.
    InvalidEntries = 2,
    // The working info text differs from the stored one.
    InfoTextEdited = 3,
    // The working configuration differs from the stored one.
    ConfigurationEdited = 4,
    // The stored layer has no MAC address.
    MacAddressMissing = 5,
    // The stored configuration lacks address settings or the 'service' password.
    ConfigurationIncomplete = 6,
    // The camera's configuration has not been read completely.
    CameraNotRead = 7,
    // The camera's configuration differs from the project's; the mismatch bits say where.
    CameraDiffers = 9,
    // The camera's configuration agrees with the project's.
    CameraAgrees = 10,
    // As CameraAgrees, and a snapshot of the camera has been taken.
    CameraAgreesWithSnapshot = 11,
    // The device is in the project's list of completed devices.
    Completed = 12,
};

enum class EDeviceConfigurationState : uint32_t {
    NoMacAddress = 0,
    NotFound = 1,
    // Found only over the camera's own WLAN access point.
    FoundOverWlan = 2,
    // Found in the local network, by the network scan or over the control protocol.
    FoundInLocalNetwork = 3,
};

} // namespace model
