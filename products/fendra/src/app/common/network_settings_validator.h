#pragma once
// Checks that a camera's IP address, subnet mask, gateway and a range of camera addresses fit together, and
// the classful default mask of an address. Addresses are IPv4 values with the first octet in the
// lowest-addressed byte; comparisons are made on the host-order value. Any thread.

#include "common/device_parameters.h"
#include "fendra_fwd.h"

#include <cstdint>

// Bits of NetworkSettingsIssues::issues.
enum NetworkSettingsIssue : std::uint32_t {
    NSI_RangeNotValid = 0x1,
    NSI_RangeNotInSubnet = 0x2,
    NSI_GatewayNotInNetwork = 0x4,
    NSI_GatewayInRange = 0x8,
    NSI_BroadcastUsed = 0x10,
    NSI_NetworkAddressUsed = 0x20,
    // As NSI_RangeNotInSubnet, reported instead of it when the mask's fourth octet is 0; shown to nobody.
    NSI_RangeNotInSubnetWideMask = 0x40,
};

struct NetworkSettingsIssues {
    std::uint32_t issues = 0;
    std::uint32_t networkAddress = 0;
    std::uint32_t broadcastAddress = 0;
};

// 255.0.0.0, 255.255.0.0 or 255.255.255.0 by the address's class, 0 for an address without one.
std::uint32_t getClassfulDefaultSubnetMask(std::uint32_t address);

class NetworkSettingsValidator {
public:
    // Stores the address of DP_IPAddress, DP_Subnet, DP_Gateway, DP_IPRangeLower or DP_IPRangeUpper and
    // marks it present; other parameters are ignored.
    void setValue(std::uint32_t parameter, std::uint32_t address);
    // Forgets every address (present() is empty again).
    void clear() { present_ = 0; }
    NetworkSettingsIssues validate() const;

    DeviceParameterSet present() const { return present_; }

private:
    bool has(std::uint32_t parameters) const { return (present_ & parameters) == parameters; }

    DeviceParameterSet present_ = 0;
    std::uint32_t ipAddress_ = 0;
    std::uint32_t subnetMask_ = 0;
    std::uint32_t gateway_ = 0;
    std::uint32_t rangeLower_ = 0;
    std::uint32_t rangeUpper_ = 0;
};
