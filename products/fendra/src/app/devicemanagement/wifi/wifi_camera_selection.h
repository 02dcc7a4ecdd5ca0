#pragma once
// The camera a WLAN adding flow is about, handed from step to step by value, and what the flow reports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devicemanagement {

struct WifiCameraSelection {
    std::uint8_t cameraMac[6] = {};
    char16_t name[33] = {};           // the access point's display name
    char16_t passphraseText[65] = {}; // a WLAN password taken from a label code or the project
    // The passphrase the module remembers for the connected access point (set when the connection is made).
    const char* passphrase = nullptr;
    // 1: the flow was started for this camera: it connects to it and ends as soon as it is connected.
    std::uint32_t connectDirectly = 0;
};

// What the user chose for the camera.
enum WifiFlowCode : std::int32_t {
    WifiFlowAddWithDefaults = 0,
    WifiFlowAddWithCameraSettings = 1,
    WifiFlowConfigureExisting = 2,
};

using WifiFlowCompletion = std::function<void(const WifiCameraSelection& selection, std::int32_t code)>;

// The texts of one QR scan of the hosting dialog; called at most once, on the main thread.
using WifiQrScanResults = std::function<void(const std::vector<std::u16string>& texts)>;
// Asks the hosting dialog for one scan whose texts go to `done`; empty when the host has no scan.
using WifiQrScanProvider = std::function<void(WifiQrScanResults done)>;

// Option bits of the flow.
inline constexpr std::uint32_t kWifiFlowOfferImport = 1; // offer "Import camera settings"
inline constexpr std::uint32_t kWifiFlowSelectOnly = 2;  // only pick a camera, without joining it

} // namespace devicemanagement
