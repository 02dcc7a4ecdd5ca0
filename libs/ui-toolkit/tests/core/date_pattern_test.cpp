// Skeleton field masks, the skeleton-to-pattern converter with the examples of en-US and de-DE, the built
// patterns of all 13 locales formatted by ours and by ICU, and the reference-counted pattern cache.

#include "core/date_formatter.h"
#include "core/date_locale_data.h"
#include "core/date_pattern_builder.h"
#include "support/icu_date_reference.h"
#include "ui/date_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::utf8;

constexpr int kPatternEnUs = 2;
constexpr int kPatternDeDe = 0;

std::u16string build(int locale, bool use24Hour, std::u16string_view skeleton, size_t capacity = 48) {
    std::u16string out(capacity, u'#');
    size_t length = capacity;
    const bool built = ui::detail::buildDatePattern(ui::detail::kDateLocales[locale], use24Hour, skeleton,
                                                    out.data(), length);
    EXPECT_EQ(built, length > 0);
    EXPECT_EQ(out[length], u'\0');
    out.resize(length);
    return out;
}

TEST(DateSkeletonTest, FieldMasks) {
    using namespace ui;
    const struct Case {
        const char16_t* skeleton;
        uint32_t mask;
    } cases[] = {
        {u"MM/dd/yyyy", kFieldNumericMonth | kFieldDay | kFieldYear},
        {u"yy", kFieldTwoDigitYear},
        {u"MMM LLLL", kFieldShortMonth | kFieldFullMonth},
        {u"EEE cccc", kFieldShortWeekday | kFieldFullWeekday},
        {u"h:mm a", kFieldHourh | kFieldMinute | kFieldDayPeriod},
        {u"K H k s j", kFieldHourK | kFieldHourH | kFieldHourk | kFieldSecond | kFieldLocaleHour},
        {u"'day' d", kFieldDay},
        {u"yyyy QQQ", 0},
        {u"G", 0},
        {u"y G", kFieldYear},
        {u"xyz", kFieldYear},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skeletonFieldMask(c.skeleton), c.mask) << utf8(c.skeleton);
    }
}

TEST(DatePatternBuilderTest, ChoosesTheLocalesPatterns) {
    const struct Case {
        int locale;
        bool use24Hour;
        const char16_t* skeleton;
        const char16_t* pattern;
    } cases[] = {
        {kPatternEnUs, false, u"MM/dd/yyyy", u"M/d/y"},
        {kPatternEnUs, false, u"HH:mm", u"h:mm a"},
        {kPatternEnUs, true, u"HH:mm", u"HH:mm"},
        {kPatternEnUs, true, u"hh:mm a", u"HH:mm"},
        {kPatternEnUs, false, u"MM/yy", u"M/y"},
        {kPatternEnUs, true, u"dd.MM.yyyy - HH:mm:ss", u"M/d/y HH:mm:ss"},
        {kPatternEnUs, false, u"dd.MM.yyyy - HH:mm:ss", u"M/d/y h:mm:ss a"},
        {kPatternEnUs, false, u"yyyy", u"yyyy"},
        {kPatternEnUs, false, u"MMM yyyy", u"MMM y"},
        {kPatternEnUs, false, u"EEE, MMM d, yyyy", u"E, MMM d, y"},
        {kPatternEnUs, false, u"j:mm", u"h:mm a"},
        {kPatternEnUs, true, u"j:mm", u"HH:mm"},
        {kPatternDeDe, true, u"d HH", u"d HH 'Uhr'"},
        {kPatternDeDe, true, u"MM/dd/yyyy", u"d.M.y"},
        {kPatternDeDe, false, u"HH:mm", u"h:mm a"},
        // A quarter, or an era without a year, leaves the skeleton as it is.
        {kPatternEnUs, false, u"QQQ yyyy", u"QQQ yyyy"},
        {kPatternEnUs, false, u"G MMM", u"G MMM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ui::detail::kDateLocales[c.locale].code) + " " + utf8(c.skeleton) +
                     (c.use24Hour ? " 24h" : " 12h"));
        EXPECT_EQ(utf8(build(c.locale, c.use24Hour, c.skeleton)), utf8(c.pattern));
    }
}

TEST(DatePatternBuilderTest, StaysInsideTheBuffer) {
    EXPECT_EQ(utf8(build(kPatternEnUs, true, u"dd.MM.yyyy - HH:mm:ss", 8)), "M/d/y H");
    EXPECT_EQ(utf8(build(kPatternEnUs, true, u"yyyy", 3)), "yy");
    size_t capacity = 0;
    char16_t none[1] = {u'#'};
    EXPECT_FALSE(
        ui::detail::buildDatePattern(ui::detail::kDateLocales[kPatternEnUs], true, u"HH:mm", none, capacity));
    EXPECT_EQ(none[0], u'#');
}

// Every locale's pattern for common skeletons, in both hour modes, formats as ICU formats the same pattern.
TEST(DatePatternBuilderTest, BuiltPatternsFormatAsIcuDoes) {
    constexpr const char16_t* kSkeletons[] = {
        u"MM/dd/yyyy",
        u"HH:mm",
        u"hh:mm a",
        u"MMM d",
        u"EEE, MMM d, yyyy",
        u"dd.MM.yyyy - HH:mm:ss",
        u"MMMM yyyy",
        u"d HH",
        u"E HH:mm:ss",
        u"MM/yy",
        u"mm:ss",
        u"EEEE d MMMM",
        u"j:mm",
        u"MMM yyyy",
        u"E d",
        u"dd.MM. HH:mm",
    };
    constexpr ui::DateFields kDates[] = {
        {1970, 1, 4, 1, 0, 0, 0, 0},
        {2000, 2, 2, 29, 12, 0, 0, 0},
        {2024, 3, 2, 5, 14, 7, 9, 0},
        {2100, 12, 5, 31, 23, 59, 59, 0},
    };
    for (int locale = 0; locale < ui::kDateLocaleCount; ++locale) {
        const ui::detail::DateLocaleData& data = ui::detail::kDateLocales[locale];
        for (bool use24Hour : {false, true}) {
            for (const char16_t* skeleton : kSkeletons) {
                const std::u16string pattern = build(locale, use24Hour, skeleton);
                SCOPED_TRACE(std::string(data.code) + " " + utf8(skeleton) + " -> " + utf8(pattern));
                ASSERT_FALSE(pattern.empty());
                for (const ui::DateFields& date : kDates) {
                    std::u16string ours(96, u'\0');
                    int status = 0;
                    ours.resize(ui::detail::formatDateFieldsWith(data, date, ours.data(), ours.size(),
                                                                 pattern, false, status));
                    EXPECT_EQ(utf8(ours), utf8(testing_support::icuFormat(data.code, pattern, date)));
                }
            }
        }
    }
}

TEST(DatePatternCacheTest, SharesOnePatternPerSkeletonUntilTheLastRelease) {
    ui::setDateLocale("en-US", false);
    const size_t before = ui::localizedDatePatternCount();
    const char16_t* first = ui::acquireLocalizedDatePattern(u"MM/dd/yyyy");
    const char16_t* second = ui::acquireLocalizedDatePattern(u"MM/dd/yyyy");
    const char16_t* other = ui::acquireLocalizedDatePattern(u"HH:mm");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::u16string(first), u"M/d/y");
    EXPECT_EQ(std::u16string(other), u"h:mm a");
    EXPECT_EQ(ui::localizedDatePatternCount(), before + 2);
    // A later change of locale does not rebuild a cached pattern.
    ui::setDateLocale("de-DE", false);
    EXPECT_EQ(ui::acquireLocalizedDatePattern(u"MM/dd/yyyy"), first);
    EXPECT_EQ(std::u16string(first), u"M/d/y");
    ui::releaseLocalizedDatePattern(first);
    ui::releaseLocalizedDatePattern(first);
    EXPECT_EQ(ui::localizedDatePatternCount(), before + 2);
    ui::releaseLocalizedDatePattern(second);
    EXPECT_EQ(ui::localizedDatePatternCount(), before + 1);
    // Unknown pointers and null are ignored.
    const char16_t unknown[] = u"HH:mm";
    ui::releaseLocalizedDatePattern(unknown);
    ui::releaseLocalizedDatePattern(nullptr);
    EXPECT_EQ(ui::localizedDatePatternCount(), before + 1);
    ui::releaseLocalizedDatePattern(other);
    EXPECT_EQ(ui::localizedDatePatternCount(), before);
    // A skeleton that builds nothing is cached as the empty pattern.
    const char16_t* empty = ui::acquireLocalizedDatePattern(u"");
    EXPECT_EQ(std::u16string(empty), u"");
    ui::releaseLocalizedDatePattern(empty);
    EXPECT_EQ(ui::localizedDatePatternCount(), before);
}

} // namespace
