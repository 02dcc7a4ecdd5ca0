#include "connectivity/wifi_mapping.h"

#include <gtest/gtest.h>

namespace connectivity {
namespace {

TEST(WifiMappingTest, SignalEstimateTruncatesTowardZero) {
    struct Case {
        uint32_t quality;
        int32_t dbm;
    };
    // 99 gives -50.5 and 1 gives -99.5: rounding instead of truncation would show there.
    const Case cases[] = {{0, -100}, {1, -99}, {50, -75}, {99, -50}, {100, -50}};
    for (const Case& c : cases) {
        EXPECT_EQ(wifiSignalFromQuality(c.quality), c.dbm) << "quality " << c.quality;
    }
}

TEST(WifiMappingTest, AuthenticationAndCipherFromAccessPointFlags) {
    struct Case {
        const char* what;
        uint32_t flags, wpa, rsn, mode;
        WifiAuth auth;
        WifiCipher cipher;
    };
    const Case cases[] = {
        {"open", 0, 0, 0, nm::kModeInfrastructure, kWifiAuthOpen, kWifiCipherNone},
        {"WEP", nm::kApFlagPrivacy, 0, 0, nm::kModeInfrastructure, kWifiAuthOpen, kWifiCipherWep},
        {"WPA2-PSK CCMP", 1, 0, 0x188, nm::kModeInfrastructure, kWifiAuthWpa2Psk, kWifiCipherCcmp},
        {"WPA2 enterprise", 1, 0, 0x288, nm::kModeInfrastructure, kWifiAuthWpa2, kWifiCipherCcmp},
        {"WPA-PSK TKIP", 1, 0x144, 0, nm::kModeInfrastructure, kWifiAuthWpaPsk, kWifiCipherTkip},
        {"WPA enterprise", 1, 0x244, 0, nm::kModeInfrastructure, kWifiAuthWpa, kWifiCipherTkip},
        {"mixed WPA/WPA2 prefers RSN", 1, 0x144, 0x188, nm::kModeInfrastructure, kWifiAuthWpa2Psk,
         kWifiCipherCcmp},
        {"CCMP wins over TKIP", 1, 0, 0x10C, nm::kModeInfrastructure, kWifiAuthWpa2Psk, kWifiCipherCcmp},
        {"ad hoc WPA-PSK is WPA-None", 1, 0x144, 0, nm::kModeAdhoc, kWifiAuthWpaNone, kWifiCipherTkip},
        {"SAE only is other", 1, 0, 0x488, nm::kModeInfrastructure, kWifiAuthOther, kWifiCipherCcmp},
        {"WEP-104 pairwise", 1, 0x102, 0, nm::kModeInfrastructure, kWifiAuthWpaPsk, kWifiCipherWep104},
        {"WEP-40 pairwise", 1, 0x101, 0, nm::kModeInfrastructure, kWifiAuthWpaPsk, kWifiCipherWep40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wifiAuthFromFlags(c.wpa, c.rsn, c.mode), c.auth) << c.what;
        EXPECT_EQ(wifiCipherFromFlags(c.flags, c.wpa, c.rsn), c.cipher) << c.what;
    }
}

TEST(WifiMappingTest, InterfaceStateFromDeviceState) {
    struct Case {
        uint32_t device;
        WifiConnectionState state;
    };
    const Case cases[] = {
        {nm::kDeviceUnknown, kWifiStateOther},
        {nm::kDeviceUnmanaged, kWifiStateNotReady},
        {nm::kDeviceUnavailable, kWifiStateNotReady},
        {nm::kDeviceDisconnected, kWifiStateDisconnected},
        {nm::kDevicePrepare, kWifiStateConnecting},
        {nm::kDeviceNeedAuth, kWifiStateConnecting},
        {nm::kDeviceSecondaries, kWifiStateConnecting},
        {nm::kDeviceActivated, kWifiStateConnected},
        {nm::kDeviceDeactivating, kWifiStateDisconnecting},
        {nm::kDeviceFailed, kWifiStateDisconnected},
        {130, kWifiStateOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wifiInterfaceStateFromDevice(c.device), c.state) << "device state " << c.device;
    }
}

TEST(WifiMappingTest, DeviceStateChangesAsConnectionEvents) {
    using T = WifiStateTransition;
    struct Case {
        uint32_t from, to;
        T transition;
    };
    const Case cases[] = {
        {nm::kDeviceDisconnected, nm::kDevicePrepare, T::ConnectionStarted},
        // Steps inside an attempt are not new attempts.
        {nm::kDevicePrepare, nm::kDeviceConfig, T::None},
        {nm::kDeviceConfig, nm::kDeviceNeedAuth, T::None},
        // Roaming from one access point to the next starts over from the activated state.
        {nm::kDeviceActivated, nm::kDevicePrepare, T::ConnectionStarted},
        {nm::kDeviceIpCheck, nm::kDeviceActivated, T::Connected},
        {nm::kDeviceNeedAuth, nm::kDeviceFailed, T::ConnectionFailed},
        // A failure is reported once: the fall back to disconnected that follows says nothing new.
        {nm::kDeviceFailed, nm::kDeviceDisconnected, T::None},
        // An attempt cancelled before it finished failed as well.
        {nm::kDeviceConfig, nm::kDeviceDisconnected, T::ConnectionFailed},
        {nm::kDeviceActivated, nm::kDeviceDeactivating, T::Disconnecting},
        {nm::kDeviceDeactivating, nm::kDeviceDisconnected, T::Disconnected},
        {nm::kDeviceActivated, nm::kDeviceUnavailable, T::Disconnected},
        {nm::kDeviceUnavailable, nm::kDeviceDisconnected, T::None},
        {nm::kDeviceDisconnected, nm::kDeviceDisconnected, T::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyDeviceStateChange(c.to, c.from), c.transition) << c.from << " -> " << c.to;
    }
}

} // namespace
} // namespace connectivity
