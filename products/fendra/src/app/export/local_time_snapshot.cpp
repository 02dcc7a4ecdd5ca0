#include "export/local_time_snapshot.h"

#include <ctime>

namespace exporting {

void takeLocalTimeSnapshot(LocalTimeSnapshot& out) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    out.year = static_cast<uint16_t>(local.tm_year + 1900);
    out.month = static_cast<uint8_t>(local.tm_mon + 1);
    out.day = static_cast<uint8_t>(local.tm_mday);
    out.hour = static_cast<uint8_t>(local.tm_hour);
    out.minute = static_cast<uint8_t>(local.tm_min);
    out.second = static_cast<uint8_t>(local.tm_sec);
    out.utcOffset = static_cast<int32_t>(local.tm_gmtoff);
    out.unixTime = static_cast<int64_t>(now);
}

} // namespace exporting
