#pragma once
// The records shared by the portable installation tool's web client, its tool records, their manager and
// the screens: the tool's LAN settings, the status and activity flags, the defaults that apply when a tool
// has no credentials of its own, and the texts a tool can report.

#include "devicemanagement/wifi/wifi_connection_module.h"

#include <cstdint>
#include <string>

namespace devicemanagement {

class PoeDevice;

// Seven IPv4 addresses, bytes in text order. The web exchange uses the first five.
struct PoeNetworkSettings {
    std::uint8_t lanAddress[4] = {};
    std::uint8_t subnetMask[4] = {};
    std::uint8_t gateway[4] = {};
    std::uint8_t dhcpRangeStart[4] = {};
    std::uint8_t dhcpRangeEnd[4] = {};
    std::uint8_t spare1[4] = {};
    std::uint8_t spare2[4] = {};
};
static_assert(sizeof(PoeNetworkSettings) == 28, "seven addresses of four bytes");

enum class PoeLoginResult : std::int32_t { Success = 0, Refused = 1, TimedOut = 2, Failed = 3 };

// Bits of PoeDevice::status.
struct PoeDeviceStatus {
    static constexpr std::uint32_t Found = 0x01;
    static constexpr std::uint32_t WlanConnected = 0x02;
    static constexpr std::uint32_t WlanConnectFailed = 0x04;
    static constexpr std::uint32_t SignedIn = 0x08;
    static constexpr std::uint32_t SignInFailed = 0x10;
};

// Bits of PoeDevice::activity.
struct PoeDeviceActivity {
    static constexpr std::uint32_t ConnectingWlan = 0x01;
    static constexpr std::uint32_t SigningIn = 0x02;
    static constexpr std::uint32_t ApplyingSettings = 0x04;
    static constexpr std::uint32_t TransferringSettings = 0x08;
    static constexpr std::uint32_t All = 0x0F;
};

// What applies when a tool has no credentials of its own; the program takes them from its settings
// ("defaultWebCredential", "defaultWlanKey") and these are the values those settings start with.
struct PoeDefaults {
    std::string webCredential = "zarvu";
    std::string wlanKey = "58213674";
};

// String ids of what a tool reports to the user (0: nothing to report).
struct PoeMessage {
    static constexpr std::int32_t None = 0;
    static constexpr std::int32_t ApplyFailed = 1154;
    static constexpr std::int32_t PlainHttp = 1960;
    static constexpr std::int32_t UnexpectedAnswer = 1961;
    static constexpr std::int32_t OtherAccessPoint = 1962;
    static constexpr std::int32_t NotSaved = 1963;
    static constexpr std::int32_t FolderUnavailable = 1964;
};

// What a tool record tells its manager. Main thread.
class IPoeDeviceDelegate {
public:
    virtual void didUpdateNetworkSettings(PoeDevice* tool) = 0;
    virtual void didStartConfigurationTimer(PoeDevice* tool, std::int32_t seconds) = 0;
    virtual void didChangeStatus(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) = 0;
    virtual void didChangeActivity(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) = 0;

protected:
    ~IPoeDeviceDelegate() = default;
};

} // namespace devicemanagement
