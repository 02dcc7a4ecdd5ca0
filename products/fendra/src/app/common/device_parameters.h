#pragma once
// The device parameter set: one 32-bit word of named flags for the values of a camera that screens, the
// device import and the project's basic setup speak about, with the names diagnostics print and the names
// users see. Any thread (the display names read the string table of the current language).

#include <cstdint>
#include <string>

using DeviceParameterSet = std::uint32_t;

enum DeviceParameter : std::uint32_t {
    DP_None = 0,
    DP_Name = 0x1,
    DP_ID = 0x2,
    DP_Comment = 0x4,
    DP_PWD_Serv = 0x8,
    DP_PWD_User = 0x10,
    DP_PWD_Live = 0x20,
    DP_IPAddress = 0x40,
    DP_Subnet = 0x80,
    DP_Gateway = 0x100,
    DP_Time = 0x200,
    DP_DiscoverButton = 0x400,
    DP_SerialNumber = 0x800,
    DP_SyncNowButton = 0x1000,
    DP_SyncAlongConfigCheckbox = 0x2000,
    DP_DHCP = 0x4000,
    DP_IPRangeLower = 0x8000,
    DP_IPRangeUpper = 0x10000,
    DP_TimeserverMode = 0x20000,
    DP_TimeserverURL = 0x40000,
    DP_DNS = 0x80000,
    DP_RVEmail = 0x100000,
    DP_RVPassword = 0x200000,
};

// "No Params" for an empty set, else "|" followed by each present parameter's name and "|", in the fixed
// order of the diagnostics (DNS right after Gateway).
std::u16string formatDeviceParameters(DeviceParameterSet parameters);

// The name users see for one parameter, in the current language; "<<unnamed>>" for a parameter without
// one and for any value that is not a single parameter.
std::u16string getDeviceParameterDisplayName(std::uint32_t parameter);
