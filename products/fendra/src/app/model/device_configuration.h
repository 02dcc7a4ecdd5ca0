#pragma once
// One configuration layer of a camera (stored, working or retrieved) with a set flag per parameter, and the
// comparisons between layers. Plain values; any thread.

#include <cstdint>

namespace model {

// Layer mask: operations take a set of target layers.
enum EDeviceConfigurationValue : uint32_t {
    DCV_StoredValue = 1,
    DCV_WorkingValue = 2,
    DCV_RetrievedValue = 4,
};

// Parameter bits: set flags, difference masks, edited-parameter and mismatch masks.
enum EDeviceParam : uint32_t {
    CameraName = 0x1,
    ID = 0x2,
    IP4 = 0x4,
    Subnet = 0x8,
    Gateway = 0x10,
    DHCP = 0x20,
    PWD_Serv = 0x40,
    PWD_User = 0x80,
    PWD_Live = 0x100,
    NTP_Mode = 0x200,
    NTP_URL = 0x400,
    DNS = 0x800,
};

inline constexpr uint32_t kAllDeviceParams = 0xFFF;
inline constexpr uint32_t kPasswordParams = PWD_Serv | PWD_User | PWD_Live;
// Everything a camera tells when its configuration is read: all but the passwords.
inline constexpr uint32_t kNonPasswordParams = kAllDeviceParams & ~kPasswordParams;
// The network settings: a camera that differs in them may be out of reach for its address alone.
inline constexpr uint32_t kNetworkParams = IP4 | Subnet | Gateway | DHCP;
// What a DHCP server hands the camera, so a project that turns DHCP on leaves them to it.
inline constexpr uint32_t kDhcpProvidedParams = IP4 | Subnet | Gateway | DNS;
inline constexpr uint32_t kTimeServerParams = NTP_Mode | NTP_URL;

// The password is unknown (read from a camera that has one, or loaded from a saved entry).
inline constexpr const char* kUnknownPasswordText = "XQtOS0JSO18JR31hMIZQW8eCFzM=";
// The password has not been checked yet.
inline constexpr const char* kNotCheckedPasswordText = "Gt8RG7MAQCSPFCZmYBZUA8qXTcH=";

struct DeviceConfiguration {
    char16_t cameraName[32] = {};
    uint8_t macAddress[6] = {};
    uint32_t ipAddress = 0; // bytes in text order
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    uint8_t dhcp = 0;
    uint32_t dnsServer = 0;
    char servicePassword[44] = {};
    char userPassword[44] = {};
    char livePassword[44] = {};
    char16_t ntpServer[128] = {};
    uint8_t ntpMode = 2;
    uint32_t setFlags = 0;

    bool isSet(uint32_t bit) const { return (setFlags & bit) != 0; }
    // Account 0 service, 1 user, 2 live.
    char* password(int account);
    const char* password(int account) const;
};

// The parameter bit of an account's password.
uint32_t passwordParam(int account);
bool isMarkerPassword(const char* text);

// The bits in which the two layers differ.
uint32_t compareConfigurations(const DeviceConfiguration& a, const DeviceConfiguration& b);
// True when every parameter of the mask is unset in both layers or set in both with equal values.
bool layersAgree(const DeviceConfiguration& first, const DeviceConfiguration& second, uint32_t mask);

} // namespace model
