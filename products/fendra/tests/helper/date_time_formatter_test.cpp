// Date and time texts of the device list in the chosen date locale.

#include "helper/date_time_formatter.h"

#include "ui/date_format.h"

#include <gtest/gtest.h>

#include <string>

namespace helper {
namespace {

// Chooses a date locale and 24-hour clock for one test and restores the previous choice.
class DateLocale {
public:
    DateLocale(const char* name, bool force24Hour)
        : index_(ui::getDateLocale()), use24Hour_(ui::getUse24Hour()) {
        ui::setDateLocale(name, force24Hour);
    }
    ~DateLocale() {
        ui::setDateLocaleIndex(index_);
        ui::setUse24Hour(use24Hour_);
    }

private:
    int index_;
    bool use24Hour_;
};

sys::Time64 at(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
    ui::DateFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    sys::Time64 time = 0;
    EXPECT_TRUE(ui::time64FromDateFields(fields, time));
    return time;
}

TEST(DateTimeFormatter, ModesInTheChosenLocale) {
    DateLocale locale("de-DE", true);
    DateTimeFormatter formatter;
    const sys::Time64 time = at(2024, 3, 5, 14, 7, 9);
    struct Case {
        int mode;
        size_t capacity;
        std::u16string expected;
    };
    const Case cases[] = {
        {DateTimeFormatter::DateAndTime, 64, u"5.3.2024  14:07:09"},
        {DateTimeFormatter::TimeOnly, 64, u"14:07:09"},
        {DateTimeFormatter::DateOnly, 64, u"5.3.2024"},
        // Cut to the room given, always terminated.
        {DateTimeFormatter::DateAndTime, 10, u"5.3.2024 "},
        {DateTimeFormatter::DateOnly, 1, u""},
    };
    for (const Case& c : cases) {
        char16_t out[64] = {u'#'};
        EXPECT_TRUE(formatter.format(time, out, c.capacity, c.mode));
        EXPECT_EQ(std::u16string(out), c.expected) << c.mode << " " << c.capacity;
    }
    char16_t untouched[8] = {u'#', 0};
    EXPECT_TRUE(formatter.format(time, untouched, 8, 3));
    EXPECT_EQ(std::u16string(untouched), u"#") << "an unknown mode writes nothing";
}

} // namespace
} // namespace helper
