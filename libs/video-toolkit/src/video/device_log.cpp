#include "device_log.h"

#include "sys/log.h"
#include "video/network_access.h"

#include <cstdio>

namespace video {

void logDeviceProblem(const char* url, const char* what, uint32_t code, uint32_t value) {
    char shown[512];
    stripUrlCredentials(url, shown, sizeof shown);
    char text[768];
    const int length =
        std::snprintf(text, sizeof text, "device %s %s (code 0x%08X, value %u)\n", shown, what, code, value);
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text, static_cast<uint64_t>(length));
    }
}

} // namespace video
