#include "sys/crash.h"

#include <cstdlib>
#include <string_view>
#include <sys/utsname.h>

namespace sys {

namespace {

// "6.1.0-18-amd64" -> 6 and 1; numbers above 254 do not fit and stay unknown.
bool readVersion(const char* release, std::uint8_t* major, std::uint8_t* minor) {
    char* end = nullptr;
    const unsigned long first = std::strtoul(release, &end, 10);
    if (end == release || *end != '.' || first >= kSystemVersionUnknown) {
        return false;
    }
    const char* second = end + 1;
    const unsigned long next = std::strtoul(second, &end, 10);
    if (end == second || next >= kSystemVersionUnknown) {
        return false;
    }
    *major = static_cast<std::uint8_t>(first);
    *minor = static_cast<std::uint8_t>(next);
    return true;
}

} // namespace

void getSystemInfo(SystemInfo* out) {
    *out = SystemInfo{};
    out->platform = kSystemPlatformLinux;
    out->architecture = kSystemArchitectureOther;
    utsname names{};
    if (::uname(&names) != 0) {
        return;
    }
    std::uint8_t major = kSystemVersionUnknown;
    std::uint8_t minor = kSystemVersionUnknown;
    if (readVersion(names.release, &major, &minor)) {
        out->osMajorVersion = major;
        out->osMinorVersion = minor;
    }
    const std::string_view machine = names.machine;
    if (machine == "x86_64") {
        out->architecture = kSystemArchitectureX64;
    }
}

} // namespace sys
