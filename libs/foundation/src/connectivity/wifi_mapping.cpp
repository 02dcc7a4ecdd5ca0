#include "connectivity/wifi_mapping.h"

namespace connectivity {

namespace {

bool isActivating(uint32_t state) {
    return state >= nm::kDevicePrepare && state <= nm::kDeviceSecondaries;
}

} // namespace

int32_t wifiSignalFromQuality(uint32_t quality) {
    const float estimate = 50.0f * static_cast<float>(quality) / 100.0f - 100.0f;
    return static_cast<int32_t>(estimate);
}

WifiAuth wifiAuthFromFlags(uint32_t wpaFlags, uint32_t rsnFlags, uint32_t mode) {
    if ((rsnFlags & nm::kApSecKeyMgmtPsk) != 0) {
        return kWifiAuthWpa2Psk;
    }
    if ((rsnFlags & nm::kApSecKeyMgmt8021X) != 0) {
        return kWifiAuthWpa2;
    }
    if ((wpaFlags & nm::kApSecKeyMgmtPsk) != 0) {
        return mode == nm::kModeAdhoc ? kWifiAuthWpaNone : kWifiAuthWpaPsk;
    }
    if ((wpaFlags & nm::kApSecKeyMgmt8021X) != 0) {
        return kWifiAuthWpa;
    }
    // Key management this list does not know (SAE, OWE, ...).
    if (wpaFlags != 0 || rsnFlags != 0) {
        return kWifiAuthOther;
    }
    return kWifiAuthOpen;
}

WifiCipher wifiCipherFromFlags(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags) {
    const uint32_t offered = rsnFlags != 0 ? rsnFlags : wpaFlags;
    if (offered == 0) {
        return (flags & nm::kApFlagPrivacy) != 0 ? kWifiCipherWep : kWifiCipherNone;
    }
    if ((offered & nm::kApSecPairCcmp) != 0) {
        return kWifiCipherCcmp;
    }
    if ((offered & nm::kApSecPairTkip) != 0) {
        return kWifiCipherTkip;
    }
    if ((offered & nm::kApSecPairWep104) != 0) {
        return kWifiCipherWep104;
    }
    if ((offered & nm::kApSecPairWep40) != 0) {
        return kWifiCipherWep40;
    }
    return kWifiCipherOther;
}

WifiConnectionState wifiInterfaceStateFromDevice(uint32_t deviceState) {
    if (deviceState == nm::kDeviceUnmanaged || deviceState == nm::kDeviceUnavailable) {
        return kWifiStateNotReady;
    }
    if (deviceState == nm::kDeviceDisconnected || deviceState == nm::kDeviceFailed) {
        return kWifiStateDisconnected;
    }
    if (isActivating(deviceState)) {
        return kWifiStateConnecting;
    }
    if (deviceState == nm::kDeviceActivated) {
        return kWifiStateConnected;
    }
    if (deviceState == nm::kDeviceDeactivating) {
        return kWifiStateDisconnecting;
    }
    return kWifiStateOther;
}

WifiStateTransition classifyDeviceStateChange(uint32_t newState, uint32_t oldState) {
    if (newState == oldState) {
        return WifiStateTransition::None;
    }
    if (isActivating(newState)) {
        return isActivating(oldState) ? WifiStateTransition::None : WifiStateTransition::ConnectionStarted;
    }
    if (newState == nm::kDeviceActivated) {
        return WifiStateTransition::Connected;
    }
    if (newState == nm::kDeviceFailed) {
        return WifiStateTransition::ConnectionFailed;
    }
    if (newState == nm::kDeviceDeactivating) {
        return WifiStateTransition::Disconnecting;
    }
    if (newState <= nm::kDeviceDisconnected) {
        if (oldState == nm::kDeviceActivated || oldState == nm::kDeviceDeactivating) {
            return WifiStateTransition::Disconnected;
        }
        if (isActivating(oldState)) {
            return WifiStateTransition::ConnectionFailed;
        }
    }
    return WifiStateTransition::None;
}

} // namespace connectivity
