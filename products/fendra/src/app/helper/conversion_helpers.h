#pragma once
// Small stateless helpers of the application: the daylight-saving table sent to cameras, device time texts,
// random account passwords, scanned camera labels, MAC and IPv4 texts and ranges, the installation tool's
// network proposal and file names. Addresses are IPv4 values whose bytes are in text order (network order);
// comparisons convert them to host order first. Any thread.

#include "cfg/workflow_steps.h"
#include "utils/byte_order.h"

#include <cstdint>
#include <string>

namespace helper {

// {seconds since 2000-01-01 00:00 UTC, daylight-saving offset}
using DstEntry = cfg::DaylightSavingEntry;

struct DstTable {
    DstEntry entries[20];
    uint32_t count;
};

// Probes the local time zone (TZ) for up to 20 daylight-saving transitions, starting just before the most
// recent one; returns the count (0 in a zone without daylight saving).
uint32_t dstTransitionTable(DstTable& table);

// "MM/dd/yyyy HH:mm:ss" of seconds since 1970 in local time (TZ), the same in every language: the text of
// reports and exported projects. Cut to the capacity and terminated; returns the characters written, 0 for
// a time the calendar cannot show.
size_t formatDeviceTime(int64_t seconds, char* out, size_t capacity);

// size - 1 characters of the 86-character password alphabet and a terminator.
void generateRandomPassword(char* buffer, size_t size);
extern const char kPasswordAlphabet[87];

struct DeviceLabel {
    uint8_t mac[6] = {};
    char serialNumber[19] = {};
    char wlanPassphrase[21] = {};
};
DeviceLabel parseDeviceLabelCode(const char* text);
// A label's text as a scan delivers it; characters outside ASCII never belong to its fields.
DeviceLabel parseDeviceLabelCode(const std::u16string& text);
inline bool hasWlanPassphrase(const DeviceLabel& label) {
    return label.wlanPassphrase[0] != 0;
}
bool findEighteenDigitNumber(const char* text, size_t length, char (&out)[19]);
bool parseMacSuffix(const char* text, size_t length, uint8_t (&out)[3]);

bool isMacAddressSet(const uint8_t* mac);
bool parseMacAddressText(const char16_t* text, uint8_t (&mac)[6]);
bool parseMacAddressLoose(const char16_t* text, uint8_t (&mac)[6]);

// An address or mask kept in text order as a number to compare or mask: most significant byte first.
inline uint32_t ipv4HostOrder(uint32_t address) {
    return utils::loadBe32(&address);
}
inline uint32_t ipv4NetworkOrder(uint32_t host) {
    uint32_t address;
    utils::storeBe32(&address, host);
    return address;
}

std::u16string ipv4AddressToString(uint32_t address);
bool parseIpv4Address(const char16_t* text, uint32_t& address, int mode);
int compareIpv4Addresses(uint32_t a, uint32_t b);
bool isIpv4AddressInRange(uint32_t first, uint32_t last, uint32_t address, int mode);
uint32_t ipv4RangeSize(uint32_t first, uint32_t last);

struct InstallationToolNetwork {
    uint32_t network = 0;
    uint32_t broadcast = 0;
    uint32_t toolAddress = 0;
    uint32_t poolStart = 0;
    uint32_t poolEnd = 0;
};
InstallationToolNetwork proposeInstallationToolNetwork(uint32_t address, uint32_t mask, uint32_t rangeLower,
                                                       uint32_t rangeUpper);

// Appends "<MAC>_<line text>_<line>.jpg"; false for an all-zero MAC.
bool snapshotFileName(const uint8_t* mac, uint32_t line, std::string& name);

} // namespace helper
