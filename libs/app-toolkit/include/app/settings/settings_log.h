#pragma once

#include "sys/log.h"

#include <string>

namespace app {

// One warning line about a settings file.
inline void logSettingsWarning(const char* text) {
    const std::string line = std::string(text) + "\n";
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
}

} // namespace app
