#include "utils/wformat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

using utils::formatWideString;
using utils::wideFormat;

namespace {

// Formats into a generous buffer and checks that the result matches the text written.
template<typename... Args>
std::u16string format(const char16_t* fmt, Args... args) {
    char16_t out[256];
    const int length = wideFormat(out, 256, fmt, args...);
    EXPECT_EQ(length, static_cast<int>(std::u16string(out).size())) << std::u16string(fmt).size();
    return out;
}

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

} // namespace

TEST(WideFormat, Integers) {
    struct Case {
        std::u16string actual;
        const char* expected;
    } cases[] = {
        {format(u"%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000"},
        {format(u"%'d", 1234567), "1,234,567"},
        {format(u"%'d|%'d", -123, 1000), "-123|1,000"},
        {format(u"%#x|%#X|%#x", 255, 255, 0), "0xff|0XFF|0"},
        {format(u"%#o|%#o|%o", 8, 0, 8), "010|0|10"},
        {format(u"%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42), "   42|42   |-0042|+42| 42"},
        {format(u"%.3d|%.0d|%08.3d|%#08x", 7, 0, 7, 255), "007||     007|0x0000ff"},
        {format(u"%*d|%-*d|%.*d", 4, 1, -4, 2, -1, 3), "   1|2   |3"},
        {format(u"%hd|%hu|%hhd", 70000, 70000, 65535), "4464|4464|-1"},
        {format(u"%lld|%llu|%zu|%jd", INT64_MIN, UINT64_MAX, std::size_t{5}, std::intmax_t{-5}),
         "-9223372036854775808|18446744073709551615|5|-5"},
        {format(u"%ld", 123456789L), "123456789"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(narrow(cases[i].actual), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(format(u"%c%c|%-5c|", u'\u20AC', u'x', u'y'), u"\u20ACx|y|") << "%c ignores width and flags";
}

TEST(WideFormat, TextsPointersAndSpecials) {
    EXPECT_EQ(format(u"[%s|%5s|%-5s|%.2s]", u"ab", u"ab", u"ab", u"abcdef"), u"[ab|   ab|ab   |ab]");
    EXPECT_EQ(format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(format(u"%8p", static_cast<void*>(nullptr)), u"   (nil)");
    EXPECT_EQ(format(u"%p", reinterpret_cast<void*>(0xBEEF)), u"0xbeef");
    EXPECT_EQ(format(u"100%% %q%d", 5), u"100% 5") << "an unknown conversion writes nothing";
    EXPECT_EQ(format(u"tail %"), u"tail ");

    // "%n" stores nothing and takes no argument: the pointer after it is the next conversion's.
    short small = -1;
    int normal = -1;
    long long wide = -1;
    EXPECT_EQ(format(u"ab%hncd%nefg%lln", &small, &normal, &wide), u"abcdefg");
    EXPECT_EQ(small, -1);
    EXPECT_EQ(normal, -1);
    EXPECT_EQ(wide, -1);
    EXPECT_EQ(format(u"100% nie %d", 7), u"100ie 7") << "a translated \"% n\" reads no argument";
    char16_t label[16];
    EXPECT_EQ(formatWideString(label, 16, u"%d% n", 42), 2);
    EXPECT_EQ(std::u16string(label), u"42");
}

TEST(WideFormat, FloatingPoint) {
    struct Case {
        std::u16string actual;
        const char* expected;
    } cases[] = {
        {format(u"%f|%.2f|%.0f|%#.0f", 3.14159, 2.675, 2.5, 2.0), "3.141590|2.67|3|2."},
        {format(u"%08.3f|%-8.1f|%+.1f", -3.14159, 1.25, 1.0), "-003.142|1.3     |+1.0"},
        {format(u"%.1f|%.2f", 9.96, 0.125), "10.0|0.13"},
        {format(u"%'.1f", 1234567.25), "1,234,567.3"},
        {format(u"%e|%.2E|%e", 1500.0, 0.000123456, 0.0), "1.500000e+03|1.23E-04|0.000000e+00"},
        {format(u"%.2e|%e", 9.999, 1e-300), "1.00e+01|1.000000e-300"},
        {format(u"%g|%g|%#g|%g", 0.0001, 1234567.0, 1.0, 100000.0), "0.0001|1.23457e+06|1.00000|100000"},
        {format(u"%g|%.0g|%G|%g", 0.00001, 15.0, 1e-10, 0.5), "1e-05|2e+01|1E-10|0.5"},
        {format(u"%.25f", 0.5), "0.5000000000000000000"},
        {format(u"%f|%5F|%-5f|%+f", INFINITY, -INFINITY, NAN, INFINITY), "inf| -INF|nan  |+inf"},
        {format(u"%a|%A", 0.5, 1.5), "0.500000|1.500000"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(narrow(cases[i].actual), cases[i].expected) << "case " << i;
    }
}

TEST(WideFormat, CapacityCutsButCountsTheWholeOutput) {
    char16_t out[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(wideFormat(out, 5, u"%d", 123456), 6);
    EXPECT_EQ(std::u16string(out), u"1234");
    EXPECT_EQ(out[5], u'x');

    EXPECT_EQ(formatWideString(nullptr, 0, u"%s=%d", u"key", 10), 6);
    EXPECT_EQ(wideFormat(out, 0, u"abc"), 3);
    EXPECT_EQ(out[0], u'1') << "capacity 0 writes nothing";
    EXPECT_EQ(wideFormat(out, 1, u"abc"), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(wideFormat(out, 3, u"%10d", 5), 10);
    EXPECT_EQ(std::u16string(out), u"  ");
}

TEST(WideFormat, FailuresReturnMinusOneWithErrno) {
    char16_t out[32];
    struct Case {
        const char* name;
        std::function<int()> run;
        int error;
        const char16_t* written;
    } cases[] = {
        {"value of 2^64 for f", [&] { return wideFormat(out, 32, u"ab%f|", 18446744073709551616.0); },
         EOVERFLOW, u"ab"},
        {"width beyond int", [&] { return wideFormat(out, 32, u"x%3000000000d", 1); }, EOVERFLOW, u"x"},
        {"precision beyond int", [&] { return wideFormat(out, 32, u"%.9999999999d", 1); }, EOVERFLOW, u""},
        {"width of INT_MIN", [&] { return wideFormat(out, 32, u"%*d", INT_MIN, 1); }, EOVERFLOW, u""},
        {"output reaching 2^31 - 1", [&] { return wideFormat(out, 32, u"%2147483646d|", 1); }, ERANGE,
         nullptr},
        {"null format", [&] { return wideFormat(out, 32, nullptr); }, EINVAL, u""},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(c.run(), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        if (c.written != nullptr) {
            EXPECT_EQ(std::u16string(out), c.written) << c.name << ": output up to the failing conversion";
        }
    }
    EXPECT_EQ(wideFormat(out, 32, u"%f", 1e19), 27);
    EXPECT_EQ(wideFormat(out, 32, u"%2147483645d", 1), 2147483645) << "long output is counted, not written";
}
