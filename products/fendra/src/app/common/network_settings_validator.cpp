#include "common/network_settings_validator.h"

#include "helper/conversion_helpers.h"

namespace {

struct ClassfulMask {
    std::uint32_t lowest;
    std::uint32_t highest;
    std::uint32_t mask;
};

// Host order. The upper bounds are the last network of each class.
constexpr ClassfulMask kClassfulMasks[] = {
    {0x00000000, 0x7F000000, 0xFF000000},
    {0x80000000, 0xBFFF0000, 0xFFFF0000},
    {0xC0000000, 0xDFFFFF00, 0xFFFFFF00},
};

bool networkIsUsable(std::uint32_t address) {
    return address != 0 && address != 0xFFFFFFFFu;
}

bool networkInRange(std::uint32_t lower, std::uint32_t upper, std::uint32_t address) {
    const std::uint32_t a = helper::ipv4HostOrder(address);
    return helper::ipv4HostOrder(lower) <= a && a <= helper::ipv4HostOrder(upper);
}

} // namespace

std::uint32_t getClassfulDefaultSubnetMask(std::uint32_t address) {
    const std::uint32_t host = helper::ipv4HostOrder(address);
    for (const ClassfulMask& entry : kClassfulMasks) {
        if (entry.lowest <= host && host <= entry.highest) {
            return helper::ipv4NetworkOrder(entry.mask);
        }
    }
    return 0;
}

void NetworkSettingsValidator::setValue(std::uint32_t parameter, std::uint32_t address) {
    switch (parameter) {
    case DP_IPAddress:
        ipAddress_ = address;
        break;
    case DP_Subnet:
        subnetMask_ = address;
        break;
    case DP_Gateway:
        gateway_ = address;
        break;
    case DP_IPRangeLower:
        rangeLower_ = address;
        break;
    case DP_IPRangeUpper:
        rangeUpper_ = address;
        break;
    default:
        return;
    }
    present_ |= parameter;
}

NetworkSettingsIssues NetworkSettingsValidator::validate() const {
    NetworkSettingsIssues result;
    const bool hasSubnet = has(DP_Subnet);
    const bool hasRange = has(DP_IPRangeLower | DP_IPRangeUpper);
    const bool hasGateway = has(DP_Gateway);
    const std::uint32_t mask = subnetMask_;
    const std::uint32_t hostMask = hasSubnet ? ~mask : 0;
    const bool ipPair = has(DP_IPAddress | DP_Subnet);
    const bool lowPair = has(DP_IPRangeLower | DP_Subnet);
    const bool upPair = has(DP_IPRangeUpper | DP_Subnet);
    const bool gatewayPair = has(DP_Gateway | DP_Subnet);
    const std::uint32_t nIP = ipPair ? ipAddress_ & mask : 0;
    const std::uint32_t nLow = lowPair ? rangeLower_ & mask : 0;
    const std::uint32_t nUp = upPair ? rangeUpper_ & mask : 0;
    const std::uint32_t nGw = gatewayPair ? gateway_ & mask : 0;

    if (hasRange && hasSubnet && hasGateway && nLow != nUp) {
        result.issues |= NSI_RangeNotInSubnet;
    }

    std::uint32_t network = 0;
    if (ipPair) {
        network = nIP;
    } else if (lowPair) {
        network = nLow;
    } else if (upPair) {
        network = nUp;
    } else if (gatewayPair) {
        network = nGw;
    }
    if (networkIsUsable(network)) {
        result.networkAddress = network;
        result.broadcastAddress = hostMask | network;
        if (gatewayPair && nGw != network) {
            result.issues |= NSI_GatewayNotInNetwork;
        }
    }

    if (hasRange) {
        std::uint32_t size = 1;
        if (rangeLower_ != rangeUpper_) {
            const std::int32_t signedSize = static_cast<std::int32_t>(
                helper::ipv4HostOrder(rangeUpper_) - helper::ipv4HostOrder(rangeLower_) + 1u);
            size = signedSize > 0 ? static_cast<std::uint32_t>(signedSize) : 0;
        }
        if (size < 2) {
            result.issues |= NSI_RangeNotValid;
        }
        if (hasSubnet && (nLow != nUp || (has(DP_IPAddress) && nIP != nLow))) {
            // The mask's fourth octet is its last byte in memory.
            const bool wideMask = (helper::ipv4HostOrder(mask) & 0xFF) == 0;
            result.issues |= wideMask ? NSI_RangeNotInSubnetWideMask : NSI_RangeNotInSubnet;
        }
    }

    if (hasRange && hasGateway && networkInRange(rangeLower_, rangeUpper_, gateway_)) {
        result.issues |= NSI_GatewayInRange;
    }
    if (networkIsUsable(result.networkAddress)) {
        if ((hasRange && networkInRange(rangeLower_, rangeUpper_, result.networkAddress)) ||
            (hasGateway && gateway_ == result.networkAddress)) {
            result.issues |= NSI_NetworkAddressUsed;
        }
    }
    if (networkIsUsable(result.broadcastAddress)) {
        if ((hasRange && networkInRange(rangeLower_, rangeUpper_, result.broadcastAddress)) ||
            (hasGateway && gateway_ == result.broadcastAddress)) {
            result.issues |= NSI_BroadcastUsed;
        }
    }
    return result;
}
