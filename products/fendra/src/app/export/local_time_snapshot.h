#pragma once
// The local time as the reports and the camera clock synchronisation take it. Any thread.

#include <cstdint>

namespace exporting {

struct LocalTimeSnapshot {
    uint16_t year;
    uint8_t month; // 1 to 12
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int32_t utcOffset; // seconds of local time ahead of UTC
    int64_t now;       // seconds since 1970-01-01 UTC
};
static_assert(sizeof(LocalTimeSnapshot) == 24);

void takeLocalTimeSnapshot(LocalTimeSnapshot& out);

} // namespace exporting
