#include "cfg/scan_reply.h"

#include "utils/ip_address.h"

#include "utils/string.h"
#include <rapidxml/rapidxml.hpp>

#include <voqplus/stream.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace cfg {

namespace {

using Node = rapidxml::xml_node<char>;

constexpr size_t kSerialNumberLength = 17;

// The text of the first data child, empty when there is none.
const char* textOf(const Node* element) {
    for (const Node* child = element->first_node(); child != nullptr; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata) {
            return child->value();
        }
    }
    return "";
}

// Element names are compared without regard to ASCII letter case.
const Node* child(const Node* parent, const char* name) {
    return parent->first_node(name, std::strlen(name), false);
}

void scanCopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

// Hexadecimal octets of a capabilities answer; false for a character that is not a hexadecimal digit or a
// list that cannot be read.
bool readHexCapabilities(const char* text, video::DeviceCapabilities& capabilities) {
    const size_t count = std::strlen(text) / 2;
    uint8_t bytes[kMaxScanDescription / 2];
    for (size_t i = 0; i < count; ++i) {
        const int high = utils::hexDigitValue(text[2 * i]);
        const int low = utils::hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    voqplus::VoqInputStream stream(bytes, count);
    return video::readDeviceCapabilities(stream, capabilities, 0);
}

void readSerialNumber(const char* text, DiscoveredDevice& out) {
    if (std::strlen(text) != kSerialNumberLength) {
        return;
    }
    char device[9] = {};
    char firmware[9] = {};
    std::memcpy(device, text, 8);
    std::memcpy(firmware, text + 9, 8);
    uint8_t type = 0;
    if (video::parseDeviceTypeCode(device, type)) {
        out.deviceType = type;
    }
    uint32_t version = 0;
    if (video::parseFirmwareVersion(firmware, version)) {
        out.firmwareVersion = version;
    }
}

// Six fields of one or two hexadecimal digits joined by '-' (what "%02X-%02X-..." accepts, without sscanf's
// cost); the MAC is kept only when all six are there.
void readMac(const char* text, uint8_t mac[utils::kMacAddressSize]) {
    uint8_t parsed[6];
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        int value = utils::hexDigitValue(*p);
        if (value < 0) {
            return;
        }
        ++p;
        if (utils::hexDigitValue(*p) >= 0) {
            value = value << 4 | utils::hexDigitValue(*p);
            ++p;
        }
        parsed[i] = static_cast<uint8_t>(value);
        if (i < 5 && *p++ != '-') {
            return;
        }
    }
    std::memcpy(mac, parsed, utils::kMacAddressSize);
}

enum Field {
    kDeviceTypeGui,
    kFriendlyName,
    kUnitName,
    kSerialNumber,
    kPhysAddress,
    kUnitIpAddress,
    kUnitSubnetMask,
    kUnitGatewayIp,
    kVoqPort,
    kHttpPort,
    kHttpsPort,
    kDhcp,
    kDeviceCapabilities,
    kBcJpeg,
    kFieldCount,
};

constexpr const char* kFieldNames[kFieldCount] = {
    "deviceTypeGUI", "friendlyName",   "unitName",           "serialNumber", "physAddress",
    "unitIPAddress", "unitSubnetMask", "unitGatewayIp",      "VOQPort",      "HTTPPort",
    "HTTPSPort",     "dhcp",           "deviceCapabilities", "BcJpeg",
};

// The first child element of each known name, in one pass over the device's children.
void findFields(const Node* device, const Node* (&fields)[kFieldCount]) {
    for (const Node* e = device->first_node(); e != nullptr; e = e->next_sibling()) {
        if (e->type() != rapidxml::node_element) {
            continue;
        }
        for (int f = 0; f < kFieldCount; ++f) {
            if (fields[f] == nullptr && std::strlen(kFieldNames[f]) == e->name_size() &&
                strncasecmp(e->name(), kFieldNames[f], e->name_size()) == 0) {
                fields[f] = e;
                break;
            }
        }
    }
}

void readOptionalAddress(const Node* e, uint8_t out[4]) {
    if (e != nullptr && !net::parseIPv4Address(textOf(e), out, net::kIPv4HostAddress)) {
        std::memset(out, 0, 4);
    }
}

uint16_t readPort(const Node* e) {
    return e != nullptr ? static_cast<uint16_t>(std::atoi(textOf(e))) : 0;
}

bool fillRecord(const Node* device, DiscoveredDevice& out) {
    const Node* f[kFieldCount] = {};
    findFields(device, f);
    if (f[kDeviceTypeGui] != nullptr) {
        scanCopyText(out.displayName, sizeof out.displayName, textOf(f[kDeviceTypeGui]));
    } else if (f[kFriendlyName] != nullptr) {
        scanCopyText(out.displayName, sizeof out.displayName, textOf(f[kFriendlyName]));
    }
    if (f[kUnitName] != nullptr) {
        scanCopyText(out.unitName, sizeof out.unitName, textOf(f[kUnitName]));
    }
    if (f[kSerialNumber] != nullptr) {
        readSerialNumber(textOf(f[kSerialNumber]), out);
    }
    if (f[kPhysAddress] != nullptr) {
        readMac(textOf(f[kPhysAddress]), out.mac);
    }
    if (f[kUnitIpAddress] != nullptr &&
        !net::parseIPv4Address(textOf(f[kUnitIpAddress]), out.ipv4, net::kIPv4HostAddress)) {
        return false;
    }
    readOptionalAddress(f[kUnitSubnetMask], out.subnetMask);
    readOptionalAddress(f[kUnitGatewayIp], out.gateway);
    out.voqPort = readPort(f[kVoqPort]);
    out.httpPort = readPort(f[kHttpPort]);
    out.httpsPort = readPort(f[kHttpsPort]);
    if (f[kDhcp] != nullptr) {
        out.dhcp = textOf(f[kDhcp])[0] == '0' ? 0 : 1;
    }
    if (f[kDeviceCapabilities] == nullptr ||
        !readHexCapabilities(textOf(f[kDeviceCapabilities]), out.capabilities)) {
        out.capabilities = video::DeviceCapabilities{};
        video::applyDeviceTypeDefaults(out.deviceType, out.capabilities);
        video::applyFirmwareFeatures(out.deviceType, out.firmwareVersion, out.capabilities);
    }
    if (f[kBcJpeg] != nullptr) {
        out.thumbnailOverScan = std::atoi(textOf(f[kBcJpeg])) == 1 ? 1 : 0;
    }
    return true;
}

void zero(DiscoveredDevice& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// Parses the NUL-terminated text in `buffer`, which the parser changes in place.
bool parseInPlace(char* buffer, DiscoveredDevice& out) {
    char* start = buffer;
    if (static_cast<unsigned char>(start[0]) == 0xEF && static_cast<unsigned char>(start[1]) == 0xBB &&
        static_cast<unsigned char>(start[2]) == 0xBF) {
        start += 3;
    }
    zero(out);
    try {
        rapidxml::xml_document<char> document;
        document.parse<0>(start);
        const Node* root = child(&document, "root");
        const Node* device = root != nullptr ? child(root, "device") : nullptr;
        return device != nullptr && fillRecord(device, out);
    } catch (const rapidxml::parse_error&) {
        return false;
    }
}

} // namespace

bool parseScanDescription(const char* text, size_t length, DiscoveredDevice& out) {
    char buffer[kMaxScanDescription + 1];
    const size_t kept = length < kMaxScanDescription ? length : kMaxScanDescription;
    if (text != nullptr && kept != 0) {
        std::memcpy(buffer, text, kept);
    }
    buffer[kept] = 0;
    return parseInPlace(buffer, out);
}

ScanReplyKind parseScanReply(voqplus::VoqInputStream& payload, DiscoveredDevice& out,
                             uint8_t mac[utils::kMacAddressSize]) {
    const size_t size = payload.remaining();
    uint32_t word = 0;
    if (!payload.readULong(word)) {
        return ScanReplyKind::Dropped;
    }
    if (word == kBinaryScanReplyMagic) {
        if (size >= 14) {
            payload.skip(4);
            payload.read(mac, utils::kMacAddressSize);
        }
        return ScanReplyKind::Binary;
    }
    payload.setPosition(payload.position() - 4);
    char text[kMaxScanDescription] = {};
    payload.readString(text, sizeof text);
    return parseScanDescription(text, std::strlen(text), out) ? ScanReplyKind::Description
                                                              : ScanReplyKind::Dropped;
}

} // namespace cfg
