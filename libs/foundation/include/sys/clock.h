#pragma once

// Two clocks: the monotonic high-resolution counter ("ticks") for intervals, deadlines and frame timing,
// and Time64 wall-clock stamps (90 kHz ticks since 2000-01-01 00:00, the rate of video time stamps).

#include <cstddef>
#include <cstdint>

namespace sys {

// 90 kHz ticks since 2000-01-01 00:00; 1 tick = 1/90000 s.
using Time64 = uint64_t;

inline constexpr uint64_t kTime64Rate = 90000;

struct DateTime {
    int32_t year;
    int32_t month;     // 1 to 12
    int32_t dayOfWeek; // 0 = Sunday
    int32_t day;       // 1 to 31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t milliseconds;
};

// The high-resolution counter: monotonic, never adjusted, counting from an arbitrary origin.
uint64_t ticksNow();
// Ticks per second of ticksNow.
uint64_t ticksFrequency();

// Where a queue reads the time, in ticks: ticksNow() unless a test gives a clock of its own.
struct TickClock {
    uint64_t (*now)(void* context) = nullptr;
    void* context = nullptr;

    bool isOwn() const { return now != nullptr; }
    uint64_t ticks() const { return now != nullptr ? now(context) : ticksNow(); }
};

uint64_t millisecondsToTicks(uint64_t milliseconds);
uint64_t ticksToMilliseconds(uint64_t ticks);
uint64_t clock90kHzToTicks(uint64_t units);
uint64_t ticksToClock90kHz(uint64_t ticks);
double ticksToSeconds(uint64_t ticks);

// The counter value milliseconds from now: the due time of timed tasks.
uint64_t deadlineInMilliseconds(uint64_t milliseconds);

// UTC now, at 100-microsecond resolution (always a multiple of 9).
Time64 systemTime64Now();
// Local wall-clock now in the same scale.
Time64 localTime64Now();
// The local offset from UTC in seconds (east positive) at this moment, daylight saving included.
int32_t timeZoneOffsetSeconds();

// Splits a Time64 into calendar fields (no time-zone conversion). False when the value lies beyond the
// representable calendar.
bool time64ToDateTime(Time64 value, DateTime& out);

// A 64-bit NTP stamp (seconds since 1900 in the high half, binary fraction in the low half) as Time64.
Time64 ntpToTime64(uint64_t ntp);

// Formats with a strftime pattern; with withMilliseconds, appends ".mmm" when there is room for it.
// Returns the length written (0 and the empty text when the pattern's output does not fit).
size_t dateTimeExtToString(const DateTime& dateTime, char* buffer, size_t size, const char* pattern,
                           bool withMilliseconds);

// Formats a Time64 (0 = local now); pattern null means "%d.%b'%y %H:%M:%S". Only the low 51 bits of the
// value count. Returns the length; 0 and the empty text when the value cannot be converted.
size_t formatTime64(Time64 value, char* buffer, size_t size, const char* pattern, bool withMilliseconds);

// Maps a stream's 32-bit 90 kHz time stamps onto the tick counter. The first stamp seen is due now;
// later ones follow at the stream's rate, across wrap-arounds of the 32-bit stamp. One stream, one thread.
class StreamClock {
public:
    void reset();
    // The tick counter value at which the stream instant `timestamp` is due.
    uint64_t toTicks(uint32_t timestamp);

    bool started() const { return started_; }

private:
    int64_t baseTicks_ = 0;
    int64_t reference_ = 0;
    double rate_ = 1.0;
    bool started_ = false;
};

} // namespace sys
