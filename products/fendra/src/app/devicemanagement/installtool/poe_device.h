#pragma once
// One portable installation tool the program knows: a tool the user saved (with an identity, its
// credentials and the access point they were first used with) or a tool merely seen in the WLAN scan. The
// record keeps the tool's status and activity flags, tells its manager and the screens about every change,
// and owns the tool's web client while the PC is on the tool's WLAN. Main thread.

#include "devicemanagement/installtool/poe_proxy.h"
#include "devicemanagement/installtool/poe_types.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace devicemanagement {

inline constexpr char kPoeToolPrefix[] = "Varneth_Installation_Tool_";

class PoeDevice {
public:
    using FlagsCallback =
        std::function<void(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags)>;
    using CountdownCallback = std::function<void(std::int32_t secondsLeft, std::int32_t previousRemainingMs)>;

    explicit PoeDevice(IPoeDeviceDelegate* delegate) : delegate(delegate) {}
    ~PoeDevice();
    PoeDevice(const PoeDevice&) = delete;
    PoeDevice& operator=(const PoeDevice&) = delete;

    void setStatusFlags(std::uint32_t bits, bool set);
    void setActivityFlags(std::uint32_t bits, bool set);
    bool hasStatus(std::uint32_t bits) const { return (status & bits) != 0; }
    bool hasActivity(std::uint32_t bits) const { return (activity & bits) != 0; }

    void setNetwork(const WifiNetworkId& value);
    bool hasNetwork(const WifiNetworkId& value) const { return network == value; }
    const WifiNetworkId& getNetwork() const { return network; }
    const std::u16string& getDisplayName() const { return displayName; }
    std::u16string getSsidText() const;
    bool hasBssid() const;

    // Replaces the web client with a new one on `url`; false when the URL names no host (no client then).
    bool openWebClient(const char* url, utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                       const PoeDefaults* defaults);
    void closeWebClient();
    PoeProxy* webClient() const { return webClient_.get(); }
    void signIn();
    void readNetworkSettings();
    // Posts the settings; false while an earlier apply is still on its way or the tool restarts, so that
    // its body and its requested settings stay as they were sent.
    bool applyNetworkSettings(const PoeNetworkSettings& settings);

    // What the tool wants the user to know (a PoeMessage id); the screens read and clear it.
    void setMessage(std::int32_t id) { message = id; }

    sys::uuid_t id = {};
    std::string wlanKey;  // up to 63 bytes; empty: the default WLAN key
    std::string userName; // up to 63 bytes; empty: the default web credential
    std::string password; // up to 43 bytes; empty: the default web credential
    PoeNetworkSettings currentSettings;
    PoeNetworkSettings requestedSettings;
    IPoeDeviceDelegate* delegate;
    FlagsCallback statusChangedCallback;
    FlagsCallback activityChangedCallback;
    CountdownCallback countdownCallback;
    std::uint32_t status = 0;
    std::uint32_t activity = 0;
    WifiNetworkId network;
    std::uint8_t bssid[6] = {};
    // The access point the saved credentials were first sent to; all zero until they were.
    std::uint8_t credentialBssid[6] = {};
    std::u16string displayName;
    std::int32_t message = PoeMessage::None;

private:
    std::unique_ptr<PoeProxy> webClient_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace devicemanagement
