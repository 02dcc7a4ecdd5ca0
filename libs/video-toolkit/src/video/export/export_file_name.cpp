// The base name of an export's files, built from the camera's name (outside text) and the export's times.
#include "sys/clock.h"
#include "utils/unicode.h"
#include "video/export/local_export_manager.h"

#include <cstdio>
#include <cstring>

namespace video {

namespace exportfilename {

constexpr uint32_t kNameBytes = 255;

// Characters that file systems, shells or players refuse in a file name, and every control character.
bool isRefused(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|;,", c) != nullptr;
}

// Cuts the text to at most `limit` bytes without splitting a UTF-8 sequence.
void cutUtf8(char* text, uint32_t limit) {
    uint32_t length = uint32_t(std::strlen(text));
    if (length <= limit) {
        return;
    }
    length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    text[length] = '\0';
}

void formatTime(uint32_t seconds, char* out, size_t capacity) {
    sys::DateTime t{};
    if (!sys::time64ToDateTime(uint64_t(seconds) * sys::kTime64Rate, t)) {
        t = sys::DateTime{2000, 1, 0, 1, 0, 0, 0, 0};
    }
    std::snprintf(out, capacity, "%04d-%02d-%02dT%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

} // namespace exportfilename

void buildExportFileBaseName(const char16_t* deviceName, bool live, uint32_t startTime, uint32_t endTime,
                             char* out, uint32_t capacity) {
    if (capacity == 0) {
        return;
    }
    char name[exportfilename::kNameBytes + 1] = {};
    if (deviceName != nullptr && deviceName[0] != 0) {
        size_t units = 0;
        while (deviceName[units] != 0) {
            ++units;
        }
        const size_t written =
            utils::convertUtf16ToUtf8(deviceName, units * sizeof(char16_t), name, exportfilename::kNameBytes);
        name[written < exportfilename::kNameBytes ? written : exportfilename::kNameBytes] = '\0';
    }
    for (char* c = name; *c != '\0'; ++c) {
        if (exportfilename::isRefused(static_cast<unsigned char>(*c))) {
            *c = '-';
        }
    }
    char start[32];
    char end[32];
    exportfilename::formatTime(startTime, start, sizeof start);
    exportfilename::formatTime(endTime, end, sizeof end);
    char times[64];
    if (live) {
        std::snprintf(times, sizeof times, "live_%s", start);
    } else {
        std::snprintf(times, sizeof times, "%s_%s", start, end);
    }
    // The time text always survives the cut, so the name is never empty, "." or "..".
    const uint32_t limit =
        capacity - 1 < exportfilename::kNameBytes ? capacity - 1 : exportfilename::kNameBytes;
    const uint32_t timeBytes = uint32_t(std::strlen(times)) + 1;
    if (limit > timeBytes) {
        exportfilename::cutUtf8(name, limit - timeBytes);
    } else {
        name[0] = '\0';
    }
    char full[exportfilename::kNameBytes * 2 + 2];
    std::snprintf(full, sizeof full, "%s_%s", name, times);
    exportfilename::cutUtf8(full, limit);
    std::memcpy(out, full, std::strlen(full) + 1);
}

} // namespace video
