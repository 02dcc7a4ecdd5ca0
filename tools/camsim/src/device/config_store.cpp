#include "device/config_store.h"

#include "device/commands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace camsim {

using namespace cmd;

namespace {

// The managing recorder's record: its address first, the bytes in text order, then zeros to 24 bytes.
Bytes configManagingRecord(const std::string& recorder) {
    Bytes record(24, 0);
    in_addr address{};
    if (!recorder.empty() && inet_pton(AF_INET, recorder.c_str(), &address) == 1) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&address.s_addr);
        std::copy(bytes, bytes + 4, record.begin());
    }
    return record;
}

} // namespace

ConfigStore::ConfigStore(const CameraOptions& options) {
    fillDefaults(options);
}

std::optional<Bytes> ConfigStore::get(uint16_t command, uint16_t numeric) const {
    auto it = values_.find({command, numeric});
    if (it == values_.end()) {
        it = values_.find({command, 0});
    }
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ConfigStore::set(uint16_t command, uint16_t numeric, Bytes value) {
    values_[{command, numeric}] = std::move(value);
}

bool ConfigStore::contains(uint16_t command) const {
    auto it = values_.lower_bound({command, 0});
    return it != values_.end() && it->first.first == command;
}

Bytes ConfigStore::text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes ConfigStore::utf16(const std::string& ascii) {
    Bytes b;
    for (unsigned char c : ascii) {
        b.push_back(0);
        b.push_back(c);
    }
    return b;
}

Bytes ConfigStore::u32(uint32_t v) {
    return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                 static_cast<uint8_t>(v)};
}

std::string ConfigStore::textOf(const Bytes& b) {
    std::string s;
    for (uint8_t c : b) {
        if (c == 0) {
            break;
        }
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// The eight digits are read back as: build = 100 * d3 + 10 * d0 + d1, major = d4 d5, minor = d6 d7.
std::string ConfigStore::firmwareText(uint32_t version) {
    const unsigned major = (version >> 24) % 100;
    const unsigned minor = ((version >> 16) & 0xFF) % 100;
    const unsigned build = (version & 0xFFFF) % 1000;
    char out[9];
    std::snprintf(out, sizeof out, "%u%u0%u%02u%02u", build / 10 % 10, build % 10, build / 100, major, minor);
    return out;
}

// The device type is read from characters 5 and 6 as a hexadecimal byte.
std::string ConfigStore::hardwareText(uint8_t deviceType) {
    char out[9];
    std::snprintf(out, sizeof out, "F000%02X8A", deviceType);
    return out;
}

std::string ConfigStore::serialNumberText(uint8_t deviceType, uint32_t firmware) {
    return hardwareText(deviceType) + "." + firmwareText(firmware);
}

void ConfigStore::fillDefaults(const CameraOptions& o) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(o.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    set(CONF_IP, 0,
        Bytes{static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
              static_cast<uint8_t>(d)});
    set(CONF_IP_STR, 0, text(o.address));
    set(CONF_SUBNET_STR, 0, text(o.subnetMask));
    set(CONF_GATEWAY_IP_STR, 0, text(o.gateway));
    set(CONF_DNS_SERVER_IP_STRING, 0, text(o.gateway));
    set(CONF_DHCP_VAL, 0, octet(o.dhcp ? 1 : 0));
    set(CONF_MAC_ADDRESS, 0, Bytes(o.mac.begin(), o.mac.end()));
    set(CONF_UNIT_NAME, 0, utf16(o.unitName));
    for (size_t line = 1; line <= o.lines.size(); ++line) {
        set(CONF_CAMNAME, static_cast<uint16_t>(line), utf16("Camera " + std::to_string(line)));
        set(CONF_CAMERA_CALIBRATION, static_cast<uint16_t>(line), Bytes{});
    }
    set(CONF_CAMNAME, 0, utf16("Camera 1"));
    set(CONF_HARDWARE_VERSION, 0, text(hardwareText(o.deviceType)));
    set(CONF_SOFTWARE_VERSION, 0, text(firmwareText(o.firmwareVersion)));
    set(CONF_PRODUCT_NAME, 0, text(o.productName));
    set(CONF_COMMERCIAL_TYPE_NUMBER, 0, text(o.commercialTypeNumber));
    set(CONF_UNNAMED_0B06, 0, text(""));

    // Eighteen decimal digits (values 0 to 9), made from the MAC so that every camera differs.
    Bytes serial(18, 0);
    uint64_t n = 0;
    for (uint8_t byte : o.mac) {
        n = n << 8 | byte;
    }
    for (int i = 17; i >= 0; --i) {
        serial[static_cast<size_t>(i)] = static_cast<uint8_t>(n % 10);
        n /= 10;
    }
    set(CONF_SERIAL_NUMBER, 0, serial);

    set(CONF_RELAY_OUTPUT_STATE, 0, octet(0));
    set(CONF_NTP_SERVER_IP_STR, 0, text(""));
    set(CONF_NTP_SYNC_MODE, 0, u32(0));
    set(CONF_UTC_ZONEOFFSET, 0, u32(0));
    set(CONF_DAY_LIGHT_SAVE_TIME_TABLE, 0, Bytes{});
    set(CONF_HD_MGR_START, 0, octet(0));
    set(CONF_HD_MGR_START_SECONDARY, 0, octet(0));
    set(CONF_MANAGING_QTN, 0, configManagingRecord(o.managingRecorder));
    set(CONF_WLAN_OPERATING_MODE, 0, octet(0));
    set(CONF_VIPROC_ALARM, 0, Bytes{});
    set(CONF_OLV_COUNTER_VALUES, 0, Bytes{});
    set(CONF_TCP_BANDWIDTH_CHECK_RESULT, 0, Bytes(8, 0));
    set(CONF_NBR_OF_ACCOUNTS, 0, u32(0));
    set(CONF_STREAM_EXCLUSIVE_CHECK, 0, octet(0));
    set(CONF_CONFIG_SEALING_ENABLED, 0, octet(0));
    set(CONF_CONFIG_SEALING_STATUS, 0, Bytes(16, 0));
    set(CONF_ACCESS_PROTECTION_ENFORCEMENT, 0, octet(1));

    // Mounting: entries {length, tag}; tag 0 means "not set".
    const Bytes notSet{0, 4, 0, 0};
    set(CONF_CAMERA_POSITION, 0, notSet);
    set(CONF_CAMERA_ORIENTATION, 0, notSet);
    set(CONF_CAMERA_POSITION_OPTIONS, 0, Bytes(4, 0));
    set(CONF_CAMERA_SURROUNDING, 0, Bytes{});
    set(CONF_CAMERA_SURROUNDING_OPTIONS, 0, Bytes(4, 0));
    // A lens of 2 x 45 degrees: not a fisheye.
    const std::string curve = "simulated;45";
    Bytes lens{static_cast<uint8_t>((curve.size() + 4) >> 8), static_cast<uint8_t>(curve.size() + 4), 0, 1};
    lens.insert(lens.end(), curve.begin(), curve.end());
    set(CONF_CAMERA_LENS_CURVE, 0, lens);

    // Virtual lines: u16 reserved, u16 entry size, then {line, virtual line, padding} per line.
    Bytes virtualLines{0, 0, 0, 8};
    for (size_t line = 1; line <= o.lines.size(); ++line) {
        virtualLines.insert(virtualLines.end(),
                            {0, static_cast<uint8_t>(line), 0, static_cast<uint8_t>(line), 0, 0, 0, 0});
    }
    set(CONF_VIRTUAL_LINES, 0, virtualLines);
}

} // namespace camsim
