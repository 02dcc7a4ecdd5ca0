#pragma once
// What a camera row of the device list shows, read from the camera's record by the list's controller: the
// row draws these values and keeps no link to the record.

#include "fendra_fwd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The row's file synchronisation indicator: hidden while the saved item agrees, else busy or failed.
enum class DeviceCellSync : std::uint8_t { None, Busy, Error };

struct DeviceCellValues {
    // The stored name where it is set and not empty, and the stored MAC address where there is one.
    std::optional<std::u16string> name;
    std::optional<std::array<std::uint8_t, 6>> mac;
    // In the finished group: no status stripe and never dimmed.
    bool finished = false;
    // The status code the stripe's colour stands for.
    std::uint32_t statusCode = 0;
    // Found over its own WLAN, the network scan or the control protocol; restarting.
    bool found = false;
    bool rebooting = false;
    DeviceCellSync sync = DeviceCellSync::None;
    // The camera's own access point is in reach.
    bool wlanReachable = false;
};

// `finished`: the camera is in the finished group.
DeviceCellValues readDeviceCellValues(model::DeviceData& device, bool finished);
