// The pattern formatter: the letters, quoting, status codes and truncation; then, for all 13 locales, a table
// of dates and patterns formatted by ours and by ICU's SimpleDateFormat, which must agree.

#include "core/date_formatter.h"
#include "core/date_locale_data.h"
#include "support/icu_date_reference.h"
#include "ui/date_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::utf8;

constexpr int kFormatterEnUs = 2;
constexpr int kFormatterDeDe = 0;

struct Formatted {
    std::u16string text;
    int status;
};

Formatted format(int locale, const ui::DateFields& fields, std::u16string_view pattern, size_t capacity = 128,
                 bool millis = false) {
    std::u16string out(capacity, u'#');
    int status = 99;
    const size_t length = ui::detail::formatDateFieldsWith(ui::detail::kDateLocales[locale], fields,
                                                           out.data(), capacity, pattern, millis, status);
    EXPECT_EQ(out[length], u'\0');
    out.resize(length);
    return {out, status};
}

constexpr ui::DateFields kTuesdayAfternoon{2024, 3, 2, 5, 14, 7, 9, 45};
constexpr ui::DateFields kHalfPastMidnight{2024, 3, 2, 5, 0, 30, 0, 0};

TEST(DateFormatterTest, WritesTheLettersOfTheExamples) {
    const struct Case {
        int locale;
        ui::DateFields fields;
        const char16_t* pattern;
        const char16_t* expected;
        int status;
    } cases[] = {
        {kFormatterEnUs, kTuesdayAfternoon, u"E, MMM d, y h:mm a", u"Tue, Mar 5, 2024 2:07 pm", 0},
        {kFormatterEnUs, kHalfPastMidnight, u"h:mm a", u"12:30 am", 0},
        {kFormatterEnUs, kHalfPastMidnight, u"HH:mm", u"00:30", 0},
        {kFormatterEnUs, kHalfPastMidnight, u"k", u"24", 0},
        {kFormatterEnUs, kHalfPastMidnight, u"K", u"0", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"yy", u"24", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"y", u"2024", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"yyyyy", u"2024", 0},
        {kFormatterEnUs, {987, 1, 0, 1, 0, 0, 0, 0}, u"y|yy", u"0987|87", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"Y", u"2024", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"EEEE d MMMM", u"Tuesday 5 March", 0},
        {kFormatterEnUs, {2024, 3, 0, 10, 12, 0, 0, 0}, u"EEE h a", u"Sun 12 pm", 0},
        {kFormatterDeDe, kTuesdayAfternoon, u"EEEE, d. MMM y, HH:mm 'Uhr'",
         u"Dienstag, 5. März 2024, 14:07 Uhr", 0},
        {kFormatterDeDe, {2024, 9, 0, 1, 9, 0, 0, 0}, u"MMM h a", u"Sep. 9 vorm.", 0},
        // Literal text, and a letter the formatter does not know.
        {kFormatterEnUs, kTuesdayAfternoon, u"'at' HH", u"at 14", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"HH'", u"14", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"HH 'o", u"14 o", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"H''m", u"147", 0},
        {kFormatterEnUs, kTuesdayAfternoon, u"HH x mm", u"14  07", 4},
        {kFormatterEnUs, kTuesdayAfternoon, u"HH:mm zzzz x", u"14:07  ", 7},
        // Stand-alone letters write the stand-alone names and say so; the era writes nothing.
        {kFormatterEnUs, kTuesdayAfternoon, u"LLLL", u"March", ui::kFormatStandAloneLetter},
        {kFormatterEnUs, kTuesdayAfternoon, u"cccc", u"Tuesday", ui::kFormatStandAloneLetter},
        {kFormatterEnUs, kTuesdayAfternoon, u"y G", u"2024 ", ui::kFormatEraLetter},
        {kFormatterEnUs, kTuesdayAfternoon, u"x G", u" ", ui::kFormatEraLetter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.pattern));
        const Formatted result = format(c.locale, c.fields, c.pattern);
        EXPECT_EQ(utf8(result.text), utf8(c.expected));
        EXPECT_EQ(result.status, c.status);
    }
}

TEST(DateFormatterTest, StaysInsideTheBuffer) {
    const struct Case {
        size_t capacity;
        const char16_t* pattern;
        bool millis;
        const char16_t* expected;
    } cases[] = {
        {1, u"HH:mm", false, u""},
        {2, u"HH:mm", false, u":"}, // a number is written whole or not at all
        {3, u"HH:mm", false, u"14"},
        {5, u"HH:mm", false, u"14:"},
        {5, u"MMMM", false, u"Marc"}, // names are cut
        {9, u"HH:mm:ss", true, u"14:07:09"},
        {12, u"HH:mm:ss", true, u"14:07:09"},
        {13, u"HH:mm:ss", true, u"14:07:09.045"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.pattern) + " in " + std::to_string(c.capacity));
        EXPECT_EQ(utf8(format(kFormatterEnUs, kTuesdayAfternoon, c.pattern, c.capacity, c.millis).text),
                  utf8(c.expected));
    }
    int status = 0;
    char16_t none[1] = {u'#'};
    EXPECT_EQ(ui::detail::formatDateFieldsWith(ui::detail::kDateLocales[kFormatterEnUs], kTuesdayAfternoon,
                                               none, 0, u"HH", false, status),
              0u);
    EXPECT_EQ(none[0], u'#');
}

TEST(DateFormatterTest, PublicEntryPointsUseTheCurrentLocale) {
    ui::setDateLocale("en-US", false);
    ui::Time64 time = 0;
    ASSERT_TRUE(ui::time64FromDateFields(kTuesdayAfternoon, time));
    char16_t out[64];
    EXPECT_EQ(ui::formatTime64Localized(time, u"E, MMM d, y h:mm a", out, 64), 24u);
    EXPECT_EQ(std::u16string(out), u"Tue, Mar 5, 2024 2:07 pm");
    EXPECT_EQ(ui::formatTime64Localized(time, u"", out, 64), 0u);
    EXPECT_EQ(out[0], u'\0');
    int status = 1;
    EXPECT_EQ(ui::formatDateFields(kTuesdayAfternoon, out, 64, u"HH:mm", true, &status), 9u);
    EXPECT_EQ(std::u16string(out), u"14:07.045");
    EXPECT_EQ(status, ui::kFormatOk);
    ui::setDateLocale("de-DE", false);
    EXPECT_EQ(ui::formatDateFieldsLocalized(kTuesdayAfternoon, u"EEEE", out, 64), 8u);
    EXPECT_EQ(std::u16string(out), u"Dienstag");
}

// Dates from 1970 to 2100 with midnight, noon, the hours around them and leap days.
constexpr ui::DateFields kReferenceDates[] = {
    {1970, 1, 4, 1, 0, 0, 0, 0},   {1984, 7, 0, 15, 12, 0, 0, 0},   {1999, 12, 5, 31, 23, 59, 59, 999},
    {2000, 1, 6, 1, 0, 0, 0, 0},   {2000, 2, 2, 29, 11, 59, 30, 0}, {2012, 10, 1, 1, 1, 2, 3, 0},
    {2024, 2, 4, 29, 0, 30, 5, 0}, {2024, 3, 2, 5, 14, 7, 9, 45},   {2038, 1, 2, 19, 3, 14, 8, 0},
    {2061, 6, 3, 1, 12, 59, 0, 0}, {2099, 12, 4, 31, 13, 0, 0, 0},  {2100, 2, 0, 28, 23, 0, 0, 0},
    {2100, 3, 1, 1, 12, 30, 0, 0},
};

// Letters and runs with the same meaning in both formatters ("Y", one- and two-letter "c", three-letter
// numbers and five-letter names mean other things in ICU).
constexpr const char16_t* kReferencePatterns[] = {
    u"y-MM-dd HH:mm:ss",
    u"yy/M/d",
    u"d MMM yyyy",
    u"EEEE, d MMMM y",
    u"EEE h:mm a",
    u"hh:mm:ss a",
    u"K:mm a",
    u"KK 'h' a",
    u"k:mm",
    u"kk",
    u"H:m:s",
    u"LLL",
    u"LLLL y",
    u"ccc",
    u"cccc",
    u"MMMM",
    u"E d.M.",
    u"'Week' EEEE",
};

TEST(DateFormatterTest, AgreesWithIcuInEveryLocale) {
    for (const ui::detail::DateLocaleData& locale : ui::detail::kDateLocales) {
        for (const char16_t* pattern : kReferencePatterns) {
            for (const ui::DateFields& date : kReferenceDates) {
                SCOPED_TRACE(std::string(locale.code) + " " + utf8(pattern) + " on " +
                             std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
                             std::to_string(date.day) + " " + std::to_string(date.hour));
                std::u16string ours(96, u'\0');
                int status = 0;
                ours.resize(ui::detail::formatDateFieldsWith(locale, date, ours.data(), ours.size(), pattern,
                                                             false, status));
                EXPECT_EQ(utf8(ours), utf8(testing_support::icuFormat(locale.code, pattern, date)));
            }
        }
    }
}

} // namespace
