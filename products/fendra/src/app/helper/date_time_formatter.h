#pragma once
// Date and time texts of the device list in the current language: the locale's patterns for "MM/dd/yyyy"
// and "HH:mm:ss" are taken from the shared pattern cache while the formatter lives.
//
// Thread: main thread only (the pattern cache has no lock).

#include "sys/clock.h"
#include "sys/thread_checker.h"

#include <cstddef>

namespace helper {

class DateTimeFormatter {
public:
    enum Mode : int { DateAndTime = 0, TimeOnly = 1, DateOnly = 2 };

    DateTimeFormatter();
    ~DateTimeFormatter();
    DateTimeFormatter(const DateTimeFormatter&) = delete;
    DateTimeFormatter& operator=(const DateTimeFormatter&) = delete;

    // Writes the time stamp (90 kHz ticks since 2000-01-01) as date and time joined by two blanks, the
    // time or the date, cut to the capacity and terminated; any other mode writes nothing.
    bool format(sys::Time64 time, char16_t* out, size_t capacity, int mode);

private:
    static constexpr size_t kFieldCapacity = 64;

    const char16_t* datePattern_;
    const char16_t* timePattern_;
    char16_t date_[kFieldCapacity] = {};
    char16_t time_[kFieldCapacity] = {};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace helper
