#include "model/device_configuration.h"

#include <cstring>

namespace model {
namespace {

bool sameText(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

bool emptyText(const char16_t* text) {
    return text[0] == 0;
}

// Value or set flag differ.
bool differsWithFlag(const DeviceConfiguration& a, const DeviceConfiguration& b, uint32_t bit, uint32_t va,
                     uint32_t vb) {
    return va != vb || a.isSet(bit) != b.isSet(bit);
}

uint32_t comparePasswords(const DeviceConfiguration& a, const DeviceConfiguration& b) {
    uint32_t d = 0;
    for (int account = 0; account < 3; ++account) {
        const uint32_t bit = passwordParam(account);
        if (a.isSet(bit) && b.isSet(bit)) {
            d |= std::strcmp(a.password(account), b.password(account)) != 0 ? uint32_t{bit} : 0u;
        } else if (a.isSet(bit) != b.isSet(bit)) {
            d |= bit;
        }
    }
    return d;
}

bool valueAgrees(const DeviceConfiguration& a, const DeviceConfiguration& b, uint32_t bit) {
    switch (bit) {
    case CameraName:
        return sameText(a.cameraName, b.cameraName);
    case ID:
        return std::memcmp(a.macAddress, b.macAddress, 6) == 0;
    case IP4:
        return a.ipAddress == b.ipAddress;
    case Subnet:
        return a.subnetMask == b.subnetMask;
    case Gateway:
        return a.gateway == b.gateway;
    case DHCP:
        return a.dhcp == b.dhcp;
    case PWD_Serv:
        return std::strcmp(a.servicePassword, b.servicePassword) == 0;
    case PWD_User:
        return std::strcmp(a.userPassword, b.userPassword) == 0;
    case PWD_Live:
        return std::strcmp(a.livePassword, b.livePassword) == 0;
    case NTP_Mode:
        return a.ntpMode == b.ntpMode;
    case NTP_URL:
        return sameText(a.ntpServer, b.ntpServer);
    default:
        return a.dnsServer == b.dnsServer;
    }
}

} // namespace

char* DeviceConfiguration::password(int account) {
    return account == 0 ? servicePassword : (account == 1 ? userPassword : livePassword);
}

const char* DeviceConfiguration::password(int account) const {
    return account == 0 ? servicePassword : (account == 1 ? userPassword : livePassword);
}

uint32_t passwordParam(int account) {
    return account == 0 ? PWD_Serv : (account == 1 ? PWD_User : PWD_Live);
}

bool isMarkerPassword(const char* text) {
    return std::strcmp(text, kUnknownPasswordText) == 0 || std::strcmp(text, kNotCheckedPasswordText) == 0;
}

uint32_t compareConfigurations(const DeviceConfiguration& a, const DeviceConfiguration& b) {
    uint32_t d = 0;
    d |= sameText(a.cameraName, b.cameraName) ? 0u : uint32_t{CameraName};
    d |= std::memcmp(a.macAddress, b.macAddress, 6) == 0 ? 0u : uint32_t{ID};
    d |= a.ipAddress == b.ipAddress ? 0u : uint32_t{IP4};
    d |= a.dhcp == b.dhcp ? 0u : uint32_t{DHCP};
    d |= differsWithFlag(a, b, Subnet, a.subnetMask, b.subnetMask) ? uint32_t{Subnet} : 0u;
    d |= differsWithFlag(a, b, Gateway, a.gateway, b.gateway) ? uint32_t{Gateway} : 0u;
    d |= differsWithFlag(a, b, DNS, a.dnsServer, b.dnsServer) ? uint32_t{DNS} : 0u;
    d |= comparePasswords(a, b);
    const bool anyServer = !emptyText(a.ntpServer) || !emptyText(b.ntpServer);
    if (anyServer && differsWithFlag(a, b, NTP_Mode, a.ntpMode, b.ntpMode)) {
        d |= NTP_Mode;
    }
    if (anyServer && (!sameText(a.ntpServer, b.ntpServer) || a.isSet(NTP_URL) != b.isSet(NTP_URL))) {
        d |= NTP_URL;
    }
    return d;
}

bool layersAgree(const DeviceConfiguration& first, const DeviceConfiguration& second, uint32_t mask) {
    for (uint32_t bit = 1; bit <= DNS; bit <<= 1) {
        if ((mask & bit) == 0) {
            continue;
        }
        const bool a = first.isSet(bit);
        const bool b = second.isSet(bit);
        if (!a && !b) {
            continue;
        }
        if (a && b && valueAgrees(first, second, bit)) {
            continue;
        }
        if (bit == NTP_Mode && !first.isSet(NTP_Mode) && !second.isSet(NTP_URL)) {
            continue;
        }
        return false;
    }
    return true;
}

} // namespace model
