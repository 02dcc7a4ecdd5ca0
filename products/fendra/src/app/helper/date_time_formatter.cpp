#include "helper/date_time_formatter.h"

#include "ui/date_format.h"

#include <string_view>

namespace helper {

namespace {

// Appends text to out[at..] while room is left (one unit stays for the terminator).
size_t appendClippedDateText(char16_t* out, size_t capacity, size_t at, std::u16string_view text) {
    for (char16_t unit : text) {
        if (at + 1 >= capacity) {
            break;
        }
        out[at++] = unit;
    }
    return at;
}

} // namespace

DateTimeFormatter::DateTimeFormatter()
    : datePattern_(ui::acquireLocalizedDatePattern(u"MM/dd/yyyy")),
      timePattern_(ui::acquireLocalizedDatePattern(u"HH:mm:ss")) {}

DateTimeFormatter::~DateTimeFormatter() {
    ui::releaseLocalizedDatePattern(datePattern_);
    ui::releaseLocalizedDatePattern(timePattern_);
}

bool DateTimeFormatter::format(sys::Time64 time, char16_t* out, size_t capacity, int mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (out == nullptr || capacity == 0 || mode < DateAndTime || mode > DateOnly) {
        return true;
    }
    date_[0] = 0;
    time_[0] = 0;
    if (mode != TimeOnly && datePattern_ != nullptr) {
        (void)ui::formatTime64Localized(time, datePattern_, date_, kFieldCapacity);
    }
    if (mode != DateOnly && timePattern_ != nullptr) {
        (void)ui::formatTime64Localized(time, timePattern_, time_, kFieldCapacity);
    }
    size_t at = 0;
    if (mode != TimeOnly) {
        at = appendClippedDateText(out, capacity, at, date_);
    }
    if (mode == DateAndTime) {
        at = appendClippedDateText(out, capacity, at, u"  ");
    }
    if (mode != DateOnly) {
        at = appendClippedDateText(out, capacity, at, time_);
    }
    out[at] = 0;
    return true;
}

} // namespace helper
