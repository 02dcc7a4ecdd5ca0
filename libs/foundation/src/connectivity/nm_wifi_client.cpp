#include "connectivity/nm_wifi_client.h"

#include "connectivity/wifi_mapping.h"
#include "utils/ip_address.h"

#include <arpa/inet.h>
#include <cstring>

namespace connectivity {

namespace {

constexpr char kNmIp4ConfigInterface[] = "org.freedesktop.NetworkManager.IP4Config";

constexpr char kActivateMethod[] = "AddAndActivateConnection2";

bool readVariantSsid(sd_bus_message* message, WifiAccessPoint& accessPoint) {
    char kind = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &kind, &contents) <= 0 || contents == nullptr ||
        std::strcmp(contents, "ay") != 0) {
        sd_bus_message_skip(message, "v");
        return false;
    }
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "ay") <= 0) {
        return false;
    }
    const void* bytes = nullptr;
    size_t size = 0;
    const bool read = sd_bus_message_read_array(message, 'y', &bytes, &size) >= 0;
    if (sd_bus_message_exit_container(message) < 0 || !read || size > kWifiMaxSsidLength) {
        return false;
    }
    if (size > 0) {
        std::memcpy(accessPoint.ssid, bytes, size);
    }
    accessPoint.ssidLength = static_cast<uint32_t>(size);
    return true;
}

bool readVariantBssid(sd_bus_message* message, uint8_t bssid[6]) {
    const char* text = nullptr;
    if (!readVariantBasic(message, 's', &text) || text == nullptr) {
        return false;
    }
    const size_t length = std::strlen(text);
    return length == 17 && net::parseMACAddress(text, static_cast<uint32_t>(length), bssid);
}

// One property of an access point; true when the message stays readable.
bool readAccessPointEntry(sd_bus_message* message, WifiAccessPoint& accessPoint, bool& haveSsid,
                          bool& haveBssid) {
    const char* name = nullptr;
    if (sd_bus_message_read_basic(message, 's', &name) <= 0 || name == nullptr) {
        return false;
    }
    if (std::strcmp(name, "Ssid") == 0) {
        haveSsid = readVariantSsid(message, accessPoint);
    } else if (std::strcmp(name, "HwAddress") == 0) {
        haveBssid = readVariantBssid(message, accessPoint.bssid);
    } else if (std::strcmp(name, "Strength") == 0) {
        readVariantBasic(message, 'y', &accessPoint.strength);
    } else if (std::strcmp(name, "Flags") == 0) {
        readVariantBasic(message, 'u', &accessPoint.flags);
    } else if (std::strcmp(name, "WpaFlags") == 0) {
        readVariantBasic(message, 'u', &accessPoint.wpaFlags);
    } else if (std::strcmp(name, "RsnFlags") == 0) {
        readVariantBasic(message, 'u', &accessPoint.rsnFlags);
    } else if (std::strcmp(name, "Frequency") == 0) {
        readVariantBasic(message, 'u', &accessPoint.frequencyMHz);
    } else if (std::strcmp(name, "MaxBitrate") == 0) {
        readVariantBasic(message, 'u', &accessPoint.maxBitrateKbps);
    } else if (std::strcmp(name, "Mode") == 0) {
        readVariantBasic(message, 'u', &accessPoint.mode);
    } else if (std::strcmp(name, "LastSeen") == 0) {
        readVariantBasic(message, 'i', &accessPoint.lastSeen);
    } else if (sd_bus_message_skip(message, "v") < 0) {
        return false;
    }
    return true;
}

// The connection's name: the SSID's bytes taken one by one as characters (Latin-1), which gives valid
// text for any SSID. It only labels the connection; the SSID itself travels as bytes.
void connectionId(const uint8_t* ssid, uint32_t length, char* id, size_t size) {
    size_t out = 0;
    for (uint32_t i = 0; i < length && ssid[i] != 0 && out + 2 < size; ++i) {
        const uint8_t byte = ssid[i];
        if (byte < 0x80) {
            id[out++] = static_cast<char>(byte);
        } else {
            id[out++] = static_cast<char>(0xC0 | byte >> 6);
            id[out++] = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    id[out] = '\0';
}

int openSetting(sd_bus_message* message, const char* name) {
    int result = sd_bus_message_open_container(message, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}");
    if (result >= 0) {
        result = sd_bus_message_append_basic(message, 's', name);
    }
    if (result >= 0) {
        result = sd_bus_message_open_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    }
    return result;
}

int closeSetting(sd_bus_message* message) {
    const int result = sd_bus_message_close_container(message);
    return result >= 0 ? sd_bus_message_close_container(message) : result;
}

int appendSsid(sd_bus_message* message, const uint8_t* ssid, uint32_t length) {
    int result = sd_bus_message_open_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (result >= 0) {
        result = sd_bus_message_append_basic(message, 's', "ssid");
    }
    if (result >= 0) {
        result = sd_bus_message_open_container(message, SD_BUS_TYPE_VARIANT, "ay");
    }
    if (result >= 0) {
        result = sd_bus_message_append_array(message, 'y', ssid, length);
    }
    if (result >= 0) {
        result = sd_bus_message_close_container(message);
    }
    if (result >= 0) {
        result = sd_bus_message_close_container(message);
    }
    return result;
}

int appendConnectionSettings(sd_bus_message* message, const uint8_t* ssid, uint32_t ssidLength,
                             uint32_t bssType, const char* passphrase) {
    char id[2 * kWifiMaxSsidLength + 1];
    connectionId(ssid, ssidLength, id, sizeof(id));
    const char* mode = bssType == kBssTypeIndependent ? "adhoc" : "infrastructure";

    int result = sd_bus_message_open_container(message, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (result >= 0) {
        result = openSetting(message, "connection");
    }
    if (result >= 0) {
        result = sd_bus_message_append(message, "{sv}{sv}{sv}", "type", "s", "802-11-wireless", "id", "s", id,
                                       "autoconnect", "b", 0);
    }
    if (result >= 0) {
        result = closeSetting(message);
    }
    if (result >= 0) {
        result = openSetting(message, "802-11-wireless");
    }
    if (result >= 0) {
        result = appendSsid(message, ssid, ssidLength);
    }
    if (result >= 0) {
        result = sd_bus_message_append(message, "{sv}", "mode", "s", mode);
    }
    if (result >= 0) {
        result = closeSetting(message);
    }
    if (result >= 0) {
        result = openSetting(message, "802-11-wireless-security");
    }
    if (result >= 0) {
        result = sd_bus_message_append(message, "{sv}{sv}{sv}{sv}", "key-mgmt", "s", "wpa-psk", "psk", "s",
                                       passphrase, "proto", "as", 1, "rsn", "pairwise", "as", 1, "ccmp");
    }
    if (result >= 0) {
        result = closeSetting(message);
    }
    if (result >= 0) {
        result = sd_bus_message_close_container(message);
    }
    return result;
}

// The "address" of the first entry of an AddressData property (aa{sv}); the message stands before it.
bool readFirstAddressData(sd_bus_message* message, char* text, size_t size) {
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "a{sv}") <= 0 ||
        sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) {
        return false;
    }
    bool found = false;
    while (!found && sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read_basic(message, 's', &name) <= 0 || name == nullptr) {
            return false;
        }
        if (std::strcmp(name, "address") == 0) {
            const char* value = nullptr;
            if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "s") <= 0 ||
                sd_bus_message_read_basic(message, 's', &value) <= 0 || value == nullptr ||
                std::strlen(value) >= size) {
                return false;
            }
            std::memcpy(text, value, std::strlen(value) + 1);
            found = true;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return false;
        }
        sd_bus_message_exit_container(message);
    }
    return found;
}

} // namespace

bool parseAccessPointProperties(sd_bus_message* message, WifiAccessPoint& accessPoint) {
    std::memset(&accessPoint, 0, sizeof(accessPoint));
    accessPoint.lastSeen = -1;
    accessPoint.mode = nm::kModeInfrastructure;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) {
        return false;
    }
    bool haveSsid = false;
    bool haveBssid = false;
    int entered = 0;
    while ((entered = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        if (!readAccessPointEntry(message, accessPoint, haveSsid, haveBssid)) {
            return false;
        }
        if (sd_bus_message_exit_container(message) < 0) {
            return false;
        }
    }
    if (entered < 0 || sd_bus_message_exit_container(message) < 0) {
        return false;
    }
    return haveSsid && haveBssid;
}

bool NmWifiClient::open(const char* address) {
    bus_ = openBus(address);
    return bus_ != nullptr;
}

void NmWifiClient::discardUnsolicited() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

bool NmWifiClient::findWifiDevice(char* devicePath, size_t pathSize, char* interfaceName, size_t nameSize) {
    sys::ScopedLock lock(mutex_);
    BusError error;
    BusMessage reply;
    const int called = sd_bus_call_method(bus_, kNmService, kNmPath, kNmInterface, "GetDevices", error.get(),
                                          reply.out(), "");
    discardUnsolicited();
    if (called < 0 || sd_bus_message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "o") <= 0) {
        return false;
    }
    const char* path = nullptr;
    while (sd_bus_message_read_basic(reply.get(), 'o', &path) > 0) {
        uint32_t type = 0;
        if (!getBasicProperty(bus_, path, kNmDeviceInterface, "DeviceType", 'u', &type) ||
            type != nm::kDeviceTypeWifi || std::strlen(path) >= pathSize) {
            continue;
        }
        if (!getTextProperty(bus_, path, kNmDeviceInterface, "Interface", 's', interfaceName, nameSize)) {
            interfaceName[0] = '\0';
        }
        std::memcpy(devicePath, path, std::strlen(path) + 1);
        return true;
    }
    return false;
}

bool NmWifiClient::readAccessPoint(const char* path, WifiAccessPoint& accessPoint) {
    BusError error;
    BusMessage reply;
    if (sd_bus_call_method(bus_, kNmService, path, kPropertiesInterface, "GetAll", error.get(), reply.out(),
                           "s", kNmAccessPointInterface) < 0) {
        return false;
    }
    return parseAccessPointProperties(reply.get(), accessPoint);
}

bool NmWifiClient::readAccessPoints(const char* devicePath, utils::Array<WifiAccessPoint>& accessPoints) {
    sys::ScopedLock lock(mutex_);
    BusError error;
    BusMessage reply;
    const int called = sd_bus_call_method(bus_, kNmService, devicePath, kNmWirelessInterface,
                                          "GetAllAccessPoints", error.get(), reply.out(), "");
    discardUnsolicited();
    if (called < 0 || sd_bus_message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "o") <= 0) {
        return false;
    }
    const char* path = nullptr;
    while (sd_bus_message_read_basic(reply.get(), 'o', &path) > 0) {
        WifiAccessPoint accessPoint;
        // An access point that vanished since the list was made, or that describes itself badly, is left out.
        if (readAccessPoint(path, accessPoint) && accessPoints.pushBack(accessPoint) == nullptr) {
            return false;
        }
    }
    discardUnsolicited();
    return true;
}

bool NmWifiClient::readActiveAccessPoint(const char* devicePath, WifiAccessPoint& accessPoint) {
    sys::ScopedLock lock(mutex_);
    char active[kMaxObjectPath];
    char specific[kMaxObjectPath];
    const bool found = getTextProperty(bus_, devicePath, kNmDeviceInterface, "ActiveConnection", 'o', active,
                                       sizeof(active)) &&
                       std::strcmp(active, "/") != 0 &&
                       getTextProperty(bus_, active, kNmActiveConnectionInterface, "SpecificObject", 'o',
                                       specific, sizeof(specific)) &&
                       std::strcmp(specific, "/") != 0 && readAccessPoint(specific, accessPoint);
    discardUnsolicited();
    return found;
}

bool NmWifiClient::readRadioSwitches(bool& softwareOn, bool& hardwareOn) {
    sys::ScopedLock lock(mutex_);
    int software = 0;
    int hardware = 0;
    const bool read =
        getBasicProperty(bus_, kNmPath, kNmInterface, "WirelessEnabled", 'b', &software) &&
        getBasicProperty(bus_, kNmPath, kNmInterface, "WirelessHardwareEnabled", 'b', &hardware);
    discardUnsolicited();
    softwareOn = software != 0;
    hardwareOn = hardware != 0;
    return read;
}

bool NmWifiClient::readDeviceState(const char* devicePath, uint32_t& state) {
    sys::ScopedLock lock(mutex_);
    const bool read = getBasicProperty(bus_, devicePath, kNmDeviceInterface, "State", 'u', &state);
    discardUnsolicited();
    return read;
}

bool NmWifiClient::readIpv4Config(const char* devicePath, uint8_t address[4], uint8_t gateway[4]) {
    sys::ScopedLock lock(mutex_);
    char config[kMaxObjectPath];
    char gatewayText[INET_ADDRSTRLEN] = {};
    char addressText[INET_ADDRSTRLEN] = {};
    bool read =
        getTextProperty(bus_, devicePath, kNmDeviceInterface, "Ip4Config", 'o', config, sizeof(config)) &&
        std::strcmp(config, "/") != 0 &&
        getTextProperty(bus_, config, kNmIp4ConfigInterface, "Gateway", 's', gatewayText,
                        sizeof(gatewayText));
    if (read) {
        BusError error;
        BusMessage reply;
        read = sd_bus_get_property(bus_, kNmService, config, kNmIp4ConfigInterface, "AddressData",
                                   error.get(), reply.out(), "aa{sv}") >= 0 &&
               readFirstAddressData(reply.get(), addressText, sizeof(addressText));
    }
    discardUnsolicited();
    return read && inet_pton(AF_INET, addressText, address) == 1 &&
           inet_pton(AF_INET, gatewayText, gateway) == 1;
}

bool NmWifiClient::requestScan(const char* devicePath) {
    sys::ScopedLock lock(mutex_);
    BusError error;
    const int called = sd_bus_call_method(bus_, kNmService, devicePath, kNmWirelessInterface, "RequestScan",
                                          error.get(), nullptr, "a{sv}", 0);
    discardUnsolicited();
    return called >= 0;
}

bool NmWifiClient::activateWpa2Psk(const char* devicePath, const uint8_t* ssid, uint32_t ssidLength,
                                   uint32_t bssType, const char* passphrase) {
    sys::ScopedLock lock(mutex_);
    BusMessage call;
    if (sd_bus_message_new_method_call(bus_, call.out(), kNmService, kNmPath, kNmInterface, kActivateMethod) <
        0) {
        return false;
    }
    // The passphrase is wiped from the message's memory when the message goes away.
    sd_bus_message_sensitive(call.get());
    int result = appendConnectionSettings(call.get(), ssid, ssidLength, bssType, passphrase);
    // The system picks the access point of the network, as it does for a network joined by name.
    if (result >= 0) {
        result = sd_bus_message_append(call.get(), "oo", devicePath, "/");
    }
    if (result >= 0) {
        result = sd_bus_message_append(call.get(), "a{sv}", 1, "persist", "s", "volatile");
    }
    if (result < 0) {
        return false;
    }
    BusError error;
    BusMessage reply;
    result = sd_bus_call(bus_, call.get(), 0, error.get(), reply.out());
    discardUnsolicited();
    return result >= 0;
}

bool NmWifiClient::disconnectDevice(const char* devicePath) {
    sys::ScopedLock lock(mutex_);
    BusError error;
    const int called = sd_bus_call_method(bus_, kNmService, devicePath, kNmDeviceInterface, "Disconnect",
                                          error.get(), nullptr, "");
    discardUnsolicited();
    return called >= 0;
}

} // namespace connectivity
