#pragma once

// How NetworkManager's access-point flags and device states translate into the Wi-Fi context's values.

#include "connectivity/wifi_context.h"

#include <cstdint>

namespace connectivity {

// NetworkManager's values as they come over the bus.
namespace nm {

inline constexpr uint32_t kDeviceTypeWifi = 2;

enum DeviceState : uint32_t {
    kDeviceUnknown = 0,
    kDeviceUnmanaged = 10,
    kDeviceUnavailable = 20,
    kDeviceDisconnected = 30,
    kDevicePrepare = 40,
    kDeviceConfig = 50,
    kDeviceNeedAuth = 60,
    kDeviceIpConfig = 70,
    kDeviceIpCheck = 80,
    kDeviceSecondaries = 90,
    kDeviceActivated = 100,
    kDeviceDeactivating = 110,
    kDeviceFailed = 120,
};

// Access point Flags.
inline constexpr uint32_t kApFlagPrivacy = 0x1;

// Access point WpaFlags and RsnFlags.
inline constexpr uint32_t kApSecPairWep40 = 0x1;
inline constexpr uint32_t kApSecPairWep104 = 0x2;
inline constexpr uint32_t kApSecPairTkip = 0x4;
inline constexpr uint32_t kApSecPairCcmp = 0x8;
inline constexpr uint32_t kApSecKeyMgmtPsk = 0x100;
inline constexpr uint32_t kApSecKeyMgmt8021X = 0x200;

// Access point Mode.
inline constexpr uint32_t kModeAdhoc = 1;
inline constexpr uint32_t kModeInfrastructure = 2;

} // namespace nm

// BSS types of a network.
inline constexpr uint32_t kBssTypeInfrastructure = 1;
inline constexpr uint32_t kBssTypeIndependent = 2;

// 50 * quality / 100 - 100 in single precision, truncated toward zero.
int32_t wifiSignalFromQuality(uint32_t quality);

// The strongest key management the access point offers decides; WEP (privacy without WPA) is open
// authentication with a WEP cipher.
WifiAuth wifiAuthFromFlags(uint32_t wpaFlags, uint32_t rsnFlags, uint32_t mode);
WifiCipher wifiCipherFromFlags(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags);

WifiConnectionState wifiInterfaceStateFromDevice(uint32_t deviceState);

// What a device state change means to a listener of the context.
enum class WifiStateTransition {
    None,
    ConnectionStarted,
    Connected,
    ConnectionFailed,
    Disconnecting,
    Disconnected,
};

// A connection attempt starts when the device enters the activating states from outside them; it fails
// when the device fails or falls back to disconnected while activating. A device that leaves the failed
// state reports nothing more: the failure was the attempt's last word.
WifiStateTransition classifyDeviceStateChange(uint32_t newState, uint32_t oldState);

} // namespace connectivity
