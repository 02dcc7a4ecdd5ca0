#pragma once

#include "utils/log.h"

#include <cstring>

namespace app {

// One warning line about a settings file.
inline void logSettingsWarning(const char* text) {
    sys::logger().log(sys::LogLevel::Warning, text, std::strlen(text));
}

} // namespace app
