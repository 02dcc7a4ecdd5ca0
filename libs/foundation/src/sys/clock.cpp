#include "sys/clock.h"

#include "utils/profiler.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace sys {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
// Seconds from 1970-01-01 to 2000-01-01.
constexpr int64_t kUnixSecondsAt2000 = 946684800;
// Seconds from 1900-01-01 to 2000-01-01, in 90 kHz ticks.
constexpr uint64_t kNtpTicksAt2000 = 284010624000000;
// Largest Time64 whose instant stays inside the calendar the conversion supports (year 30827).
constexpr uint64_t kMaxConvertibleTime64 = (0x7FFFFFFFFFFFFFFFull - 125911584000000000ull) / 1000 * 9;
constexpr uint64_t kLow51Bits = (uint64_t{1} << 51) - 1;
constexpr const char* kDefaultPattern = "%d.%b'%y %H:%M:%S";

// Intermediate products overflow 64 bits after a few days of uptime at nanosecond ticks, so scale
// through 128 bits.
uint64_t scale(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(value) * multiplier / divisor);
}

int64_t realtimeHundredNanosecondsSince2000() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<int64_t>(now.tv_sec) - kUnixSecondsAt2000) * 10000000 + now.tv_nsec / 100;
}

// 100-ns units since 2000 as Time64 at 100-us resolution; instants before 2000 clamp to 0.
Time64 hundredNanosecondsToTime64(int64_t units) {
    return units <= 0 ? 0 : static_cast<uint64_t>(units) / 1000 * 9;
}

} // namespace

uint64_t ticksNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t ticksFrequency() {
    return kNanosecondsPerSecond;
}

uint64_t millisecondsToTicks(uint64_t milliseconds) {
    return scale(milliseconds, ticksFrequency(), 1000);
}

uint64_t ticksToMilliseconds(uint64_t ticks) {
    return scale(ticks, 1000, ticksFrequency());
}

uint64_t clock90kHzToTicks(uint64_t units) {
    return scale(units, ticksFrequency(), kTime64Rate);
}

uint64_t ticksToClock90kHz(uint64_t ticks) {
    return scale(ticks, kTime64Rate, ticksFrequency());
}

double ticksToSeconds(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(ticksFrequency());
}

uint64_t deadlineInMilliseconds(uint64_t milliseconds) {
    return ticksNow() + millisecondsToTicks(milliseconds);
}

Time64 systemTime64Now() {
    return hundredNanosecondsToTime64(realtimeHundredNanosecondsSince2000());
}

Time64 localTime64Now() {
    return hundredNanosecondsToTime64(realtimeHundredNanosecondsSince2000() +
                                      int64_t{timeZoneOffsetSeconds()} * 10000000);
}

int32_t timeZoneOffsetSeconds() {
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(local.tm_gmtoff);
}

bool time64ToDateTime(Time64 value, DateTime& out) {
    if (value > kMaxConvertibleTime64) {
        return false;
    }
    const time_t seconds = static_cast<time_t>(value / kTime64Rate) + kUnixSecondsAt2000;
    tm fields{};
    if (gmtime_r(&seconds, &fields) == nullptr) {
        return false;
    }
    out.year = fields.tm_year + 1900;
    out.month = fields.tm_mon + 1;
    out.dayOfWeek = fields.tm_wday;
    out.day = fields.tm_mday;
    out.hour = fields.tm_hour;
    out.minute = fields.tm_min;
    out.second = fields.tm_sec;
    out.milliseconds = static_cast<int32_t>(value / 90 % 1000);
    return true;
}

Time64 ntpToTime64(uint64_t ntp) {
    const uint64_t seconds = ntp >> 32;
    const uint64_t fraction = ntp & 0xFFFFFFFFu;
    return seconds * kTime64Rate + ((fraction * kTime64Rate + 0x80000000u) >> 32) - kNtpTicksAt2000;
}

size_t dateTimeExtToString(const DateTime& dateTime, char* buffer, size_t size, const char* pattern,
                           bool withMilliseconds) {
    KV_PROFILE_ZONE("sys::dateTimeExtToString");
    if (size == 0) {
        return 0;
    }
    tm fields{};
    fields.tm_year = dateTime.year - 1900;
    fields.tm_mon = dateTime.month - 1;
    fields.tm_wday = dateTime.dayOfWeek;
    fields.tm_mday = dateTime.day;
    fields.tm_hour = dateTime.hour;
    fields.tm_min = dateTime.minute;
    fields.tm_sec = dateTime.second;
    fields.tm_yday = 0;
    fields.tm_isdst = 0;
    size_t length = strftime(buffer, size, pattern, &fields);
    if (length == 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (withMilliseconds && length + 4 < size) {
        const int milliseconds = static_cast<int>(static_cast<unsigned>(dateTime.milliseconds) % 1000);
        length += static_cast<size_t>(std::snprintf(buffer + length, size - length, ".%03d", milliseconds));
    }
    buffer[length] = '\0';
    return length;
}

size_t formatTime64(Time64 value, char* buffer, size_t size, const char* pattern, bool withMilliseconds) {
    if (size == 0) {
        return 0;
    }
    const Time64 stamp = (value == 0 ? localTime64Now() : value) & kLow51Bits;
    DateTime dateTime{};
    if (!time64ToDateTime(stamp, dateTime)) {
        buffer[0] = '\0';
        return 0;
    }
    return dateTimeExtToString(dateTime, buffer, size, pattern ? pattern : kDefaultPattern, withMilliseconds);
}

void StreamClock::reset() {
    started_ = false;
    baseTicks_ = 0;
    reference_ = 0;
    rate_ = 1.0;
}

uint64_t StreamClock::toTicks(uint32_t timestamp) {
    constexpr int64_t kStep = int64_t{1} << 30;
    const double ticksPerUnit = static_cast<double>(ticksFrequency()) / static_cast<double>(kTime64Rate);
    if (!started_) {
        baseTicks_ = static_cast<int64_t>(ticksNow());
        reference_ = timestamp;
        rate_ = 1.0;
        started_ = true;
    }
    // The stamp is 32 bits wide: the difference modulo 2^32, read as signed, survives its wrap-around.
    int64_t delta = static_cast<int32_t>(timestamp - static_cast<uint32_t>(reference_));
    if (delta > kStep || delta < -kStep) {
        // Keep the reference near the newest stamp so that one more wrap cannot turn a forward step into
        // a backward one.
        const int64_t step = delta > 0 ? kStep : -kStep;
        baseTicks_ += static_cast<int64_t>(static_cast<double>(step) / rate_ * ticksPerUnit);
        reference_ += step;
        delta -= step;
    }
    const int64_t due = baseTicks_ + static_cast<int64_t>(static_cast<double>(delta) / rate_ * ticksPerUnit);
    return due < 0 ? 0 : static_cast<uint64_t>(due);
}

} // namespace sys
