// Tick conversions, Time64 wall-clock stamps and their formatting, NTP stamps and the stream clock.

#include "sys/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr uint64_t kClockDay = 90000ull * 86400;
// Seconds from 1900-01-01 to 2000-01-01.
constexpr uint64_t kNtpSecondsAt2000 = 3155673600ull;

// The precise wall clock in whole seconds. time() reads the kernel's coarse clock, which may still show the
// previous second when the precise clock (the one the code under test reads) has passed it, so only the
// precise clock brackets a reading exactly.
time_t clockTestUnixSecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

TEST(TimeTest, TickConversionsDoNotOverflowAfterLongUptimes) {
    const uint64_t f = sys::ticksFrequency();
    const uint64_t thirtyDays = 30ull * 86400 * f;
    struct Case {
        const char* label;
        uint64_t actual;
        uint64_t expected;
    } cases[] = {
        {"1 s in ms", sys::millisecondsToTicks(1000), f},
        {"1 s back to ms", sys::ticksToMilliseconds(f), 1000},
        {"1 s at 90 kHz", sys::ticksToClock90kHz(f), 90000},
        {"90000 units", sys::clock90kHzToTicks(90000), f},
        {"30 days at 90 kHz", sys::ticksToClock90kHz(thirtyDays), 30ull * 86400 * 90000},
        {"30 days in ms", sys::ticksToMilliseconds(thirtyDays), 30ull * 86400 * 1000},
        {"a year of ms", sys::millisecondsToTicks(365ull * 86400 * 1000), 365ull * 86400 * f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.label;
    }
    EXPECT_DOUBLE_EQ(sys::ticksToSeconds(f / 2), 0.5);
}

TEST(TimeTest, DeadlinesLieAheadOfTheCounter) {
    const uint64_t before = sys::ticksNow();
    const uint64_t deadline = sys::deadlineInMilliseconds(100);
    EXPECT_GE(deadline, before + sys::millisecondsToTicks(100));
    EXPECT_LE(deadline, sys::ticksNow() + sys::millisecondsToTicks(100));
}

TEST(TimeTest, SystemTimeCountsNinetyKilohertzSince2000) {
    const time_t unixBefore = clockTestUnixSecondsNow();
    const sys::Time64 now = sys::systemTime64Now();
    const time_t unixAfter = clockTestUnixSecondsNow();
    EXPECT_EQ(now % 9, 0u) << "100-microsecond resolution";
    const int64_t seconds = static_cast<int64_t>(now / 90000) + 946684800;
    EXPECT_GE(seconds, unixBefore);
    EXPECT_LE(seconds, unixAfter);
}

class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(TimeZoneTest, OffsetOfZonesWithoutDaylightSaving) {
    struct Case {
        const char* zone;
        int32_t offset;
    } cases[] = {{"IST-5:30", 19800}, {"UTC0", 0}, {"EST5", -18000}};
    for (const Case& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(sys::timeZoneOffsetSeconds(), c.offset) << c.zone;
    }
}

TEST_F(TimeZoneTest, LocalTimeIsUtcShiftedByTheOffset) {
    useZone("IST-5:30");
    // The local reading lies between two UTC readings, however long a loaded machine takes between them.
    const int64_t before = static_cast<int64_t>(sys::systemTime64Now());
    const int64_t local = static_cast<int64_t>(sys::localTime64Now());
    const int64_t after = static_cast<int64_t>(sys::systemTime64Now());
    constexpr int64_t kOffset = 19800LL * 90000;
    constexpr int64_t kRounding = 90; // a millisecond of clock granularity
    EXPECT_LE(local - after, kOffset + kRounding);
    EXPECT_GE(local - before, kOffset - kRounding);
}

TEST_F(TimeZoneTest, ZeroFormatsAsLocalNow) {
    useZone("IST-5:30");
    const auto format = [](time_t unix) {
        tm local{};
        localtime_r(&unix, &local);
        char text[64];
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
    };
    // However many second boundaries pass meanwhile, the text lies between the local times read just
    // before and just after it; in this fixed-width form (and a zone without daylight saving) text order is
    // time order.
    const std::string before = format(clockTestUnixSecondsNow());
    char actual[64];
    sys::formatTime64(0, actual, sizeof(actual), "%Y-%m-%d %H:%M:%S", false);
    const std::string after = format(clockTestUnixSecondsNow());
    EXPECT_EQ(std::strlen(actual), before.size()) << actual;
    EXPECT_GE(std::string(actual), before);
    EXPECT_LE(std::string(actual), after);
}

TEST(TimeTest, FormatsTime64) {
    struct Case {
        const char* label;
        sys::Time64 value;
        const char* pattern;
        bool withMilliseconds;
        const char* expected;
    } cases[] = {
        {"default pattern", kClockDay, nullptr, false, "02.Jan'00 00:00:00"},
        {"epoch plus one second", 90000, "%Y-%m-%d %H:%M:%S", false, "2000-01-01 00:00:01"},
        {"milliseconds", kClockDay + 7 * 90, "%H:%M:%S", true, "00:00:00.007"},
        {"day of week (Sunday 2000-01-02)", kClockDay, "%a %w", false, "Sun 0"},
        {"leap day", 59 * kClockDay + 13 * 3600 * 90000ull, "%d.%m.%Y %H", false, "29.02.2000 13"},
        {"only the low 51 bits count", (1ull << 51) + kClockDay, nullptr, false, "02.Jan'00 00:00:00"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        const size_t length =
            sys::formatTime64(c.value, buffer, sizeof(buffer), c.pattern, c.withMilliseconds);
        EXPECT_STREQ(buffer, c.expected) << c.label;
        EXPECT_EQ(length, std::string(c.expected).size()) << c.label;
    }
}

TEST(TimeTest, MillisecondsNeedRoomForFiveMoreCharacters) {
    const sys::DateTime dateTime{2000, 1, 6, 1, 12, 34, 56, 7};
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {13, "12:34:56.007"}, // 8 characters + ".007" + terminator
        {12, "12:34:56"},     // 4 free after the text: not enough
        {9, "12:34:56"},
        {8, ""}, // the pattern's output itself does not fit
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof(buffer));
        const size_t length = sys::dateTimeExtToString(dateTime, buffer, c.size, "%H:%M:%S", true);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        EXPECT_EQ(length, std::string(c.expected).size()) << "size " << c.size;
    }
}

TEST(TimeTest, CalendarConversion) {
    sys::DateTime dateTime{};
    ASSERT_TRUE(sys::time64ToDateTime(0, dateTime));
    EXPECT_EQ(dateTime.year, 2000);
    EXPECT_EQ(dateTime.month, 1);
    EXPECT_EQ(dateTime.day, 1);
    EXPECT_EQ(dateTime.dayOfWeek, 6) << "2000-01-01 was a Saturday";
    EXPECT_EQ(dateTime.milliseconds, 0);

    ASSERT_TRUE(sys::time64ToDateTime(kClockDay * 366 + 90000 * 3661 + 999 * 90, dateTime));
    EXPECT_EQ(dateTime.year, 2001);
    EXPECT_EQ(dateTime.hour, 1);
    EXPECT_EQ(dateTime.minute, 1);
    EXPECT_EQ(dateTime.second, 1);
    EXPECT_EQ(dateTime.milliseconds, 999);

    EXPECT_FALSE(sys::time64ToDateTime(UINT64_MAX, dateTime)) << "beyond the representable calendar";
}

TEST(TimeTest, NtpStamps) {
    struct Case {
        uint64_t ntp;
        sys::Time64 expected;
    } cases[] = {
        {kNtpSecondsAt2000 << 32, 0},
        {(kNtpSecondsAt2000 << 32) | 0x80000000u, 45000},
        {((kNtpSecondsAt2000 + 1) << 32) | 0xFFFFFFFFu, 180000}, // the fraction rounds up to the next second
        {((kNtpSecondsAt2000 + 86400) << 32), kClockDay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sys::ntpToTime64(c.ntp), c.expected) << std::hex << c.ntp;
    }
}

TEST(StreamClockTest, FirstStampIsDueNowAndLaterOnesFollowAtTheStreamRate) {
    sys::StreamClock clock;
    const uint64_t before = sys::ticksNow();
    const uint64_t first = clock.toTicks(1000);
    EXPECT_GE(first, before);
    EXPECT_LE(first, sys::ticksNow());
    EXPECT_EQ(clock.toTicks(1000 + 90000), first + sys::ticksFrequency());
    EXPECT_EQ(clock.toTicks(1000 - 9000), first - sys::ticksFrequency() / 10)
        << "late stamps lie in the past";
    clock.reset();
    EXPECT_FALSE(clock.started());
}

TEST(StreamClockTest, WrapAroundKeepsTicksIncreasing) {
    sys::StreamClock clock;
    const uint64_t beforeWrap = clock.toTicks(0xFFFFFFF0u);
    const uint64_t afterWrap = clock.toTicks(0x10u);
    EXPECT_EQ(afterWrap - beforeWrap, sys::clock90kHzToTicks(0x20));

    // Many wraps in steps of 2^28: the reference follows the stream and ticks never go back.
    sys::StreamClock longRun;
    uint32_t stamp = 0xF0000000u;
    uint64_t previous = longRun.toTicks(stamp);
    for (int step = 0; step < 100; ++step) {
        stamp += 0x10000000u;
        const uint64_t ticks = longRun.toTicks(stamp);
        const uint64_t advance = ticks - previous;
        EXPECT_NEAR(static_cast<double>(advance), static_cast<double>(sys::clock90kHzToTicks(0x10000000u)),
                    2.0)
            << "step " << step;
        previous = ticks;
    }
}

} // namespace
