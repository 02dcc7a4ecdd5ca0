// D-Bus replies and signals come from system services that the program does not control. The readers
// that map them (access point properties, PropertiesChanged) get messages of any shape, built here from
// the input: each property picks a name and a value type, whatever the name expects.
#include "connectivity/nm_wifi_client.h"
#include "sys/dbus_connection.h"

#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A bus that is never connected: messages only need one that has been started.
sd_bus* startedBus() {
    static sd_bus* bus = [] {
        sd_bus* created = nullptr;
        int fds[2];
        if (sd_bus_new(&created) < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 ||
            sd_bus_set_fd(created, fds[0], fds[0]) < 0 || sd_bus_start(created) < 0) {
            std::abort();
        }
        return created;
    }();
    return bus;
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t number(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | byte();
        }
        return value;
    }
    std::string text() {
        const std::size_t length = byte() % 40;
        std::string out;
        while (out.size() < length && !empty()) {
            out += static_cast<char>(byte());
        }
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The value of the variant's type (signatureOf gives the same choice's signature).
int appendValue(sd_bus_message* message, std::uint8_t choice, Input& input) {
    switch (choice % 9) {
    case 0: {
        const std::string bytes = input.text();
        return sd_bus_message_append_array(message, 'y', bytes.data(), bytes.size());
    }
    case 1:
        return sd_bus_message_append(message, "s", input.text().c_str());
    case 2:
        return sd_bus_message_append(message, "y", static_cast<std::uint8_t>(input.byte()));
    case 3:
        return sd_bus_message_append(message, "u", static_cast<std::uint32_t>(input.number(4)));
    case 4:
        return sd_bus_message_append(message, "i", static_cast<std::int32_t>(input.number(4)));
    case 5:
        return sd_bus_message_append(message, "b", input.byte() & 1);
    case 6:
        return sd_bus_message_append(message, "x", static_cast<std::int64_t>(input.number(8)));
    case 7:
        return sd_bus_message_append(message, "as", 2, input.text().c_str(), input.text().c_str());
    default:
        return sd_bus_message_append(message, "o", "/org/freedesktop/NetworkManager/AccessPoint/7");
    }
}

const char* signatureOf(std::uint8_t choice) {
    static const char* const kSignatures[] = {"ay", "s", "y", "u", "i", "b", "x", "as", "o"};
    return kSignatures[choice % 9];
}

// interface name, then a{sv}; null when the input gives no message that can be built.
sd_bus_message* buildMessage(Input& input) {
    static const char* const kNames[] = {"Ssid",     "HwAddress", "Strength",  "Flags", "WpaFlags",
                                         "RsnFlags", "Mode",      "Frequency", "State", "Connectivity"};
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_signal(startedBus(), &message, "/org/freedesktop/NetworkManager",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged") < 0) {
        return nullptr;
    }
    const char* interface = (input.byte() & 1) != 0 ? connectivity::kNmInterface : "org.example.Other";
    bool ok = sd_bus_message_append(message, "s", interface) >= 0 &&
              sd_bus_message_open_container(message, 'a', "{sv}") >= 0;
    while (ok && !input.empty()) {
        const std::uint8_t nameChoice = input.byte();
        const std::string name = nameChoice < 200 ? kNames[nameChoice % 10] : input.text();
        const std::uint8_t typeChoice = input.byte();
        ok = sd_bus_message_open_container(message, 'e', "sv") >= 0 &&
             sd_bus_message_append(message, "s", name.c_str()) >= 0 &&
             sd_bus_message_open_container(message, 'v', signatureOf(typeChoice)) >= 0 &&
             appendValue(message, typeChoice, input) >= 0 && sd_bus_message_close_container(message) >= 0 &&
             sd_bus_message_close_container(message) >= 0;
    }
    ok = ok && sd_bus_message_close_container(message) >= 0 && sd_bus_message_seal(message, 1, 0) >= 0;
    if (!ok) {
        sd_bus_message_unref(message);
        return nullptr;
    }
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    sd_bus_message* message = buildMessage(input);
    if (message == nullptr) {
        return 0;
    }
    connectivity::WifiAccessPoint accessPoint;
    if (sd_bus_message_rewind(message, 1) >= 0 && sd_bus_message_skip(message, "s") >= 0 &&
        connectivity::parseAccessPointProperties(message, accessPoint) &&
        accessPoint.ssidLength > connectivity::kWifiMaxSsidLength) {
        std::abort();
    }
    if (sd_bus_message_rewind(message, 1) >= 0) {
        (void)connectivity::propertiesChangedNames(message, connectivity::kNmInterface,
                                                   {"Connectivity", "State"});
    }
    sd_bus_message_unref(message);
    return 0;
}
