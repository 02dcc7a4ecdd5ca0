#pragma once
// Prints a device record's connection and configuration states as their numbers, for test messages and
// for the values googletest shows when a comparison fails.

#include "model/device_states.h"

#include <cstdint>
#include <ostream>

namespace model {

inline std::ostream& operator<<(std::ostream& out, EDeviceConnectionState state) {
    return out << static_cast<std::uint32_t>(state);
}

inline std::ostream& operator<<(std::ostream& out, EDeviceConfigurationState state) {
    return out << static_cast<std::uint32_t>(state);
}

} // namespace model
