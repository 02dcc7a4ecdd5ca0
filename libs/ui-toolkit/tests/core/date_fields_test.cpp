// Time64 to calendar fields and back, across 2000, the 51-bit window and leap days, checked against the C
// library's calendar; strftime formatting.

#include "ui/date_format.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>

namespace {

constexpr int64_t kTicksPerSecond = 90000;
constexpr int64_t kUnixSecondsAt2000 = 946684800;

ui::Time64 ticks(int64_t value) {
    return static_cast<ui::Time64>(value);
}

ui::DateFields fieldsOf(ui::Time64 time) {
    ui::DateFields fields;
    EXPECT_TRUE(ui::time64ToDateFields(time, fields));
    return fields;
}

struct Expected {
    int year, month, day, dayOfWeek, hour, minute, second, milliseconds;
};

void expectFields(const ui::DateFields& f, const Expected& e) {
    EXPECT_EQ(f.year, e.year);
    EXPECT_EQ(f.month, e.month);
    EXPECT_EQ(f.day, e.day);
    EXPECT_EQ(f.dayOfWeek, e.dayOfWeek);
    EXPECT_EQ(f.hour, e.hour);
    EXPECT_EQ(f.minute, e.minute);
    EXPECT_EQ(f.second, e.second);
    EXPECT_EQ(f.milliseconds, e.milliseconds);
}

TEST(Time64FieldsTest, ConvertsTheEdgesOfTheScale) {
    constexpr int64_t day = 86400 * kTicksPerSecond;
    const struct Case {
        const char* label;
        ui::Time64 time;
        Expected expected;
    } cases[] = {
        {"origin", 0, {2000, 1, 1, 6, 0, 0, 0, 0}},
        {"one second is 90000 ticks", 90000, {2000, 1, 1, 6, 0, 0, 1, 0}},
        {"one millisecond is 90 ticks", 90, {2000, 1, 1, 6, 0, 0, 0, 1}},
        {"leap day 2000", ticks(59 * day + 12 * 3600 * kTicksPerSecond), {2000, 2, 29, 2, 12, 0, 0, 0}},
        // Before 2000 the stamp is a two's-complement count; masking it to 51 bits would give year 2792.
        {"one tick before 2000", ticks(-1), {1999, 12, 31, 5, 23, 59, 59, 999}},
        {"one second before 2000", ticks(-kTicksPerSecond), {1999, 12, 31, 5, 23, 59, 59, 0}},
        {"unix epoch", ticks(-kUnixSecondsAt2000 * kTicksPerSecond), {1970, 1, 1, 4, 0, 0, 0, 0}},
        {"bits above bit 50 are ignored", (ui::Time64{1} << 55) | 90000, {2000, 1, 1, 6, 0, 0, 1, 0}},
        {"top bit alone is ignored", (ui::Time64{1} << 63) | 90, {2000, 1, 1, 6, 0, 0, 0, 1}},
        {"largest 51-bit value", (ui::Time64{1} << 51) - 1, {2792, 11, 7, 6, 7, 25, 29, 836}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectFields(fieldsOf(c.time), c.expected);
    }
}

// Every instant from 1970 to 2100 converts as the C library's calendar does, and back.
TEST(Time64FieldsTest, AgreesWithTheCLibraryFrom1970To2100) {
    std::mt19937_64 random(22);
    const int64_t first = -kUnixSecondsAt2000;
    const int64_t last = 4102444800 - kUnixSecondsAt2000; // 2100-01-01
    std::uniform_int_distribution<int64_t> seconds(first, last + 366 * 86400);
    for (int i = 0; i < 20000; ++i) {
        const int64_t s = seconds(random);
        const int64_t sub = static_cast<int64_t>(random() % kTicksPerSecond);
        const ui::Time64 time = ticks(s * kTicksPerSecond + sub);
        const time_t unix = static_cast<time_t>(s + kUnixSecondsAt2000);
        tm reference{};
        ASSERT_NE(gmtime_r(&unix, &reference), nullptr);
        const ui::DateFields f = fieldsOf(time);
        ASSERT_EQ(f.year, reference.tm_year + 1900) << s;
        ASSERT_EQ(f.month, reference.tm_mon + 1) << s;
        ASSERT_EQ(f.day, reference.tm_mday) << s;
        ASSERT_EQ(f.dayOfWeek, reference.tm_wday) << s;
        ASSERT_EQ(f.hour, reference.tm_hour) << s;
        ASSERT_EQ(f.minute, reference.tm_min) << s;
        ASSERT_EQ(f.second, reference.tm_sec) << s;
        ASSERT_EQ(f.milliseconds, sub / 90) << s;
        ui::Time64 back = 0;
        ASSERT_TRUE(ui::time64FromDateFields(f, back));
        ASSERT_EQ(back, time - static_cast<ui::Time64>(sub % 90)) << s;
    }
}

TEST(Time64FieldsTest, RefusesFieldsOutsideTheCalendar) {
    const ui::DateFields cases[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},   // no leap day in 2023
        {2100, 2, 0, 29, 0, 0, 0, 0},   // nor in 2100
        {2024, 13, 0, 1, 0, 0, 0, 0},   // month
        {2024, 1, 0, 1, 24, 0, 0, 0},   // hour
        {2024, 1, 0, 1, 0, 0, 0, 1000}, // milliseconds
        {1500, 1, 0, 1, 0, 0, 0, 0},    // before the scale
        {2800, 1, 0, 1, 0, 0, 0, 0},    // after it
    };
    for (const ui::DateFields& f : cases) {
        ui::Time64 time = 0;
        EXPECT_FALSE(ui::time64FromDateFields(f, time)) << f.year << "-" << f.month << "-" << f.day;
    }
    ui::Time64 time = 0;
    EXPECT_TRUE(ui::time64FromDateFields({2024, 2, 0, 29, 0, 0, 0, 0}, time));
}

TEST(Time64FieldsTest, CurrentUtcTimeFollowsTheSystemClock) {
    // The precise clock, not time(): the coarse clock time() reads may still show the previous second
    // when the precise one has passed it.
    const auto secondsSince2000 = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) - kUnixSecondsAt2000;
    };
    const int64_t before = secondsSince2000();
    const ui::Time64 now = ui::currentTime64(false);
    const int64_t after = secondsSince2000();
    EXPECT_GE(static_cast<int64_t>(now), before * kTicksPerSecond);
    EXPECT_LT(static_cast<int64_t>(now), (after + 1) * kTicksPerSecond);
}

TEST(Time64FieldsTest, StrftimeFormattingWithMilliseconds) {
    ui::DateFields f{2024, 3, 2, 5, 14, 7, 9, 45};
    ui::Time64 time = 0;
    ASSERT_TRUE(ui::time64FromDateFields(f, time));
    char buffer[64];
    EXPECT_EQ(ui::formatTime64Strftime(time, buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", true), 23u);
    EXPECT_STREQ(buffer, "2024-03-05 14:07:09.045");
    // No room for the milliseconds: the text stays without them.
    char small[21];
    EXPECT_EQ(ui::formatTime64Strftime(time, small, sizeof small, "%Y-%m-%d %H:%M:%S", true), 19u);
    EXPECT_STREQ(small, "2024-03-05 14:07:09");
    // Before 2000 too.
    EXPECT_EQ(
        ui::formatTime64Strftime(ticks(-kTicksPerSecond), buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", false),
        19u);
    EXPECT_STREQ(buffer, "1999-12-31 23:59:59");
    EXPECT_EQ(ui::formatTime64Strftime(time, buffer, sizeof buffer, nullptr, false), 0u);
    EXPECT_STREQ(buffer, "");
}

} // namespace
