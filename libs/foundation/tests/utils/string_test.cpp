#include "utils/string.h"

#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace utils;
using testing_support::RecordingHeap;

namespace {

std::string repeated(char c, int count) {
    return std::string(static_cast<std::size_t>(count), c);
}

} // namespace

// ---- utils::String and utils::WString

TEST(String, OutgrowingTheInlineBufferTakesA32StepHeapBlockAndKeepsIt) {
    RecordingHeap heap;
    {
        char inlineBuffer[256];
        String text(inlineBuffer, 255, &heap);
        text.assign(repeated('x', 300).c_str());
        ASSERT_EQ(heap.requests.size(), 1u);
        EXPECT_EQ(heap.requests[0].size, 321u);
        EXPECT_EQ(heap.requests[0].alignment, 8u);
        EXPECT_EQ(text.capacity(), 320);
        EXPECT_EQ(text.length(), 300);
        EXPECT_FALSE(text.isInline());

        text.assign("short text");
        EXPECT_FALSE(text.isInline()) << "a string that grew onto the heap stays there";
        EXPECT_STREQ(text.c_str(), "short text");
        EXPECT_EQ(heap.requests.size(), 1u);
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(String, AppendGrowsAndCopiesOldText) {
    RecordingHeap heap;
    char inlineBuffer[5];
    String text("abc", inlineBuffer, 4, &heap);
    text.append("de");
    EXPECT_EQ(text.capacity(), 32);
    EXPECT_STREQ(text.c_str(), "abcde");
    text.append(repeated('f', 28).c_str()); // 33 characters: the next step
    EXPECT_EQ(text.capacity(), 64);
    EXPECT_EQ(text.c_str(), "abcde" + repeated('f', 28));
    EXPECT_EQ(heap.live, 1) << "the outgrown block was given back";
}

// The appended text lies in the block that growth gives back: it must be read before the block is freed.
TEST(String, AppendingItsOwnTextWhileGrowing) {
    char inlineBuffer[9];
    String text(repeated('a', 20).c_str(), inlineBuffer, 8);
    text.append("bcdefghijkl");
    text.append(text);
    EXPECT_EQ(std::string(text.c_str()),
              repeated('a', 20) + "bcdefghijkl" + repeated('a', 20) + "bcdefghijkl");
    EXPECT_EQ(text.capacity(), 64);
}

TEST(String, AppendsThatChangeNothing) {
    InlineString<16> text("ab");
    text.append('\0');
    text.append(static_cast<const char*>(nullptr));
    text.append("", 5);
    text.append("xyz", 0);
    text.append("\0yz", 3);
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(text.length(), 2);
}

TEST(String, Erase) {
    struct Case {
        int first;
        int last;
        const char* expected;
    } cases[] = {
        {2, -1, "ab"}, {2, 4, "abef"}, {-3, 2, "cdef"}, {1, 99, "a"}, {4, 2, "abcdef"}, {9, -1, "abcdef"},
    };
    for (const auto& c : cases) {
        InlineString<16> text("abcdef");
        text.erase(c.first, c.last);
        EXPECT_STREQ(text.c_str(), c.expected) << c.first << ".." << c.last;
        EXPECT_EQ(text.length(), static_cast<int>(std::string(c.expected).size()));
    }
}

TEST(String, ResizeKeepsTextAndBufferSizeAllowsInPlaceWrites) {
    InlineString<4> text("abc");
    EXPECT_EQ(text.bufferSize(), 5);
    text.resize(40);
    EXPECT_EQ(text.length(), 40);
    EXPECT_EQ(text.capacity(), 64);
    EXPECT_EQ(std::string(text.c_str(), 3), "abc");
    EXPECT_EQ(text.c_str()[40], '\0');
    text.resize(1);
    EXPECT_STREQ(text.c_str(), "a");
    EXPECT_EQ(text.clear(), text.c_str());
    EXPECT_TRUE(text.empty());
}

TEST(String, CompareRanksShorterFirstThenUnsignedUnits) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"b", "aa", -1}, {"aa", "b", 1}, {"ab", "ab", 0}, {"ab", "ac", -1}, {"\xC3", "a", 1},
    };
    for (const auto& c : cases) {
        InlineString<8> a(c.a);
        InlineString<8> b(c.b);
        EXPECT_EQ(a.compare(b), c.expected) << c.a << " vs " << c.b;
    }
    InlineWString<8> high(u"\xFF00");
    InlineWString<8> low(u"a");
    EXPECT_EQ(high.compare(low), 1);
}

TEST(String, CopiesHaveTheirOwnBuffers) {
    RecordingHeap heap;
    {
        InlineString<4> original(repeated('y', 10).c_str(), &heap);
        InlineString<4> copy(original);
        EXPECT_NE(copy.c_str(), original.c_str());
        EXPECT_EQ(copy.heap(), &heap);
        original.assign("z");
        EXPECT_EQ(copy.c_str(), repeated('y', 10));
        InlineWString<2> wide(u"abcdef");
        InlineWString<2> other;
        other = wide;
        EXPECT_EQ(std::u16string(other.c_str()), u"abcdef");
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(String, InPlaceStringsAreDestroyedThroughTheirHeap) {
    RecordingHeap heap;
    alignas(String) unsigned char storage[sizeof(String)];
    char inlineBuffer[4];
    auto* text = new (storage) String(repeated('q', 20).c_str(), inlineBuffer, 3, &heap);
    EXPECT_EQ(heap.live, 1);
    destroyInlineBufferString(text);
    EXPECT_EQ(heap.live, 0);

    auto* array = static_cast<WString*>(heap.allocate(2 * sizeof(WString), alignof(WString)));
    char16_t buffers[2][4];
    new (&array[0]) WString(u"a long wide text", buffers[0], 3, &heap);
    new (&array[1]) WString(u"ab", buffers[1], 3, &heap);
    destroyStringArray(array, 2, &heap);
    EXPECT_EQ(heap.live, 0);
}

// ---- Conversion front-ends

TEST(TextConversion, Utf16ToUtf8IsAllOrNothing) {
    char out[8] = "xxxxxxx";
    EXPECT_EQ(utf16ToUtf8(u"ab\xD83D", out, sizeof(out)), 0) << "lone high surrogate";
    EXPECT_STREQ(out, "");
    EXPECT_EQ(utf16ToUtf8(u"abc\u20AC", out, 6), 0) << "one byte too small";
    EXPECT_STREQ(out, "");
    EXPECT_EQ(utf16ToUtf8(u"abc\u20AC", out, 7), 6);
    EXPECT_STREQ(out, "abc\xE2\x82\xAC");
    EXPECT_EQ(utf16ToUtf8N(u"abcdef", 2, out, sizeof(out)), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(utf16ToUtf8(u"", out, sizeof(out)), 0);
}

TEST(TextConversion, Utf8ToUtf16ReplacesAndCutsAtCharacterBoundary) {
    char16_t out[8];
    EXPECT_TRUE(utf8ToUtf16("a\xC3(b", out, 8));
    EXPECT_EQ(std::u16string(out), u"a\uFFFD(b");
    EXPECT_TRUE(utf8ToUtf16("ab\xF0\x9F\x98\x80", out, 4));
    EXPECT_EQ(std::u16string(out), u"ab") << "the pair does not fit in the last unit";
    EXPECT_FALSE(utf8ToUtf16("", out, 8));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(utf8ToWide("abc", out, 1));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(utf8ToUtf16N("abcdef", 3, out, 8), 3);
    EXPECT_EQ(std::u16string(out), u"abc");
}

TEST(TextConversion, AsciiAndWide) {
    char16_t wide[4];
    EXPECT_TRUE(asciiToWide("ab\xE9xyz", wide, 4));
    EXPECT_EQ(std::u16string(wide), u"ab\u00E9");
    EXPECT_FALSE(asciiToWide("", wide, 4));
    char narrow[8];
    EXPECT_TRUE(wideToAscii(u"a\u00E9\u20ACb", narrow, 8));
    EXPECT_STREQ(narrow, "a??b");
    EXPECT_TRUE(wideToAscii(u"abcdef", narrow, 3));
    EXPECT_STREQ(narrow, "ab");
}

TEST(TextConversion, CaseFoldingIsLimitedToTheInputLength) {
    setCaseMappingLocale("C");
    char out[32];
    EXPECT_EQ(utf8CaseFold("Stra\xC3\x9F"
                           "e",
                           out, sizeof(out)),
              7);
    EXPECT_STREQ(out, "strasse");
    EXPECT_EQ(utf8CaseFold("\xC3\x9F", out, sizeof(out)), 2) << "ss fits the two bytes of the sharp s";
    EXPECT_STREQ(out, "ss");
    EXPECT_EQ(utf8CaseFold("A\xC4\xB0", out, sizeof(out)), 1) << "i + U+0307 would be longer than the input";
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(utf8CaseFold("ABCDEF", out, 4), 3);
    EXPECT_STREQ(out, "abc");

    EXPECT_EQ(utf16CaseFoldToUtf8(u"\u00C9T\u00C9", out, sizeof(out)), 5);
    EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(utf16CaseFoldToUtf8(u"A\xDC00", out, sizeof(out)), 0) << "unconvertible input";
    EXPECT_STREQ(out, "");

    std::u16string longText(300, u'\u00C4'); // beyond the inline scratch memory
    std::string folded(700, '\0');
    EXPECT_EQ(utf16CaseFoldToUtf8(longText.c_str(), folded.data(), 701), 600);
    EXPECT_EQ(folded.substr(0, 2), "\xC3\xA4");
}

TEST(TextConversion, UpperCaseUsesTheProcessLocale) {
    char out[16];
    setCaseMappingLocale("tr_TR");
    EXPECT_EQ(utf16ToUpperUtf8(u"istanbul", out, sizeof(out)), 9);
    EXPECT_STREQ(out, "\xC4\xB0STANBUL");
    setCaseMappingLocale("C");
    EXPECT_EQ(utf16ToUpperUtf8(u"stra\u00DFe", out, sizeof(out)), 7) << "upper-casing may lengthen";
    EXPECT_STREQ(out, "STRASSE");
    EXPECT_EQ(utf16ToUpperUtf8(u"abc\u00DF", out, 5), 3);
    EXPECT_STREQ(out, "ABC");
}

TEST(TextConversion, MaskUnsupportedKeepsUnitOffsets) {
    const std::u16string text = u"a\U0001F600b\uFE0Fc\u200Dd\xD800"
                                u"e";
    char16_t out[16];
    EXPECT_EQ(maskUnsupportedUtf16(text.c_str(), out, 16, u'?'), 10);
    EXPECT_EQ(std::u16string(out), u"a??b?c?d?e");
    EXPECT_EQ(maskUnsupportedUtf16(text.c_str(), nullptr, 0, u'?'), 10);
    EXPECT_EQ(maskUnsupportedUtf16(text.c_str(), out, 3, u'?'), 1) << "a pair is not split";
    EXPECT_EQ(std::u16string(out), u"a");

    std::u16string inPlace = text;
    EXPECT_EQ(maskUnsupportedUtf16(inPlace.data(), inPlace.data(), 1, u'?'), 10);
    EXPECT_EQ(inPlace, u"a??b?c?d?e");
}

// ---- Text helpers

TEST(TextHelpers, CopyAndSearch) {
    char out[4];
    EXPECT_EQ(copyString(out, 4, "abcdef"), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(copyString(out, 1, "abc"), 0);
    EXPECT_STREQ(out, "");

    EXPECT_EQ(strlenNullSafe(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(findSubstring("hello world", "o w"), 4);
    EXPECT_EQ(findSubstring("hello", ""), -1);
    EXPECT_EQ(findSubstring("hello", "xyz"), -1);
}

TEST(TextHelpersDeathTest, CopyIntoNoBufferIsFatal) {
    setenv("KV_ASSERT_DIALOG", "0", 1);
    char out[1];
    EXPECT_DEATH(copyString(out, 0, "abc"), "Condition \"dstSize > 0\" failed!");
}

TEST(TextHelpers, Comparisons) {
    EXPECT_EQ(utils::strcmp("a\xE9", "a\x41"), 1) << "bytes compare unsigned";
    EXPECT_EQ(compareStrings("a\xE9", "a\x41"), 0xE9 - 0x41);
    EXPECT_EQ(compareStringsSigned("a\xE9", "a\x41"), -0x17 - 0x41);
    EXPECT_EQ(compareStrings("abc", "ab"), 'c');
    EXPECT_EQ(compareWideStrings(u"\xFF00", u"a"), 1);
    EXPECT_EQ(compareStrings(u"ab", u"ad"), -2);
    EXPECT_EQ(utils::strcmp("same", "same"), 0);
}

TEST(TextHelpers, CodePoints) {
    const char* text = "a\xC3\xA9\xE2\x82\xAC"
                       "b";
    EXPECT_EQ(utf8CodePointCount(text, text + 7), 4);
    EXPECT_EQ(utf8CodePointCount(text, text + 2), 2) << "a cut sequence still counts its lead";
    EXPECT_EQ(utf8CodePointCount(text, nullptr), 4);
    EXPECT_EQ(utf8CodePointCount("", nullptr), 0);
    EXPECT_EQ(utf8Advance(text, 0), text);
    EXPECT_EQ(utf8Advance(text, 2), text + 3);
    EXPECT_EQ(utf8Advance(text, 3), text + 6);
    EXPECT_EQ(utf8Advance(text, 9), text + 7);
}

TEST(TextHelpers, FormatMacAddress) {
    const std::uint8_t bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    char16_t out[kMacAddressTextSize];
    formatMacAddress(bytes, out);
    EXPECT_EQ(std::u16string(out), u"00-1A-2B-3C-4D-5E");
}

TEST(TextHelpers, ParseDecimalNumber) {
    struct Case {
        const char16_t* text;
        bool accepted;
        double value;
    } cases[] = {
        {u"-12,5", true, -12.5}, {u"1.5e3", true, 1500}, {u"1e", true, 1},
        {u"", true, 0},          {u"+7", true, 7},       {u".25", true, 0.25},
        {u"2e-3", true, 0.002},  {u"-0.5e+1", true, -5}, {u"99999999999999999999", true, 1e20},
        {u"1.2.3", false, 0},    {u"e5", false, 0},      {u"1e-20", false, 0},
        {u"1-2", false, 0},      {u" 1", false, 0},      {u"1E5", false, 0},
        {u"1e5.0", false, 0},    {u"1e2e3", false, 0},   {u"0.12345678901234567890", false, 0},
    };
    for (const auto& c : cases) {
        double value = 42;
        EXPECT_EQ(parseDecimalNumber(c.text, nullptr, &value), c.accepted) << std::u16string(c.text).size();
        EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-12)
            << "case with length " << std::u16string(c.text).size();
    }

    const char16_t* text = u"12.5 and more";
    double value = 0;
    EXPECT_TRUE(parseDecimalNumber(text, text + 4, &value));
    EXPECT_EQ(value, 12.5);
    EXPECT_FALSE(parseDecimalNumber(text, text, &value)) << "last must be after first";
    EXPECT_FALSE(parseDecimalNumber(nullptr, nullptr, &value));
}
