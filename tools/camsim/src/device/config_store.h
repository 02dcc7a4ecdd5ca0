// The camera's configuration: payload bytes per command number and numeric argument, with the values a new
// camera of the simulated kind answers with. Not thread-safe; the camera guards it with its own lock.
#pragma once

#include "camsim/camera.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace camsim {

class ConfigStore {
public:
    explicit ConfigStore(const CameraOptions& options);

    // The value stored for exactly this numeric argument, else the one stored for numeric 0.
    std::optional<Bytes> get(uint16_t command, uint16_t numeric) const;
    void set(uint16_t command, uint16_t numeric, Bytes value);
    bool contains(uint16_t command) const;

    // Encodings used by the protocol's payloads.
    // Texts travel without terminator; the payload length ends them.
    static Bytes text(const std::string& s);
    static Bytes utf16(const std::string& ascii); // UTF-16 code units in network order
    static Bytes u32(uint32_t v);
    static Bytes octet(uint8_t v) { return Bytes{v}; }
    static std::string textOf(const Bytes& b); // up to the first terminator

    // Texts and codes derived from the options.
    static std::string firmwareText(uint32_t version);
    static std::string hardwareText(uint8_t deviceType);
    static std::string serialNumberText(uint8_t deviceType, uint32_t firmware); // 17 characters

private:
    void fillDefaults(const CameraOptions& options);

    std::map<std::pair<uint16_t, uint16_t>, Bytes> values_;
};

} // namespace camsim
