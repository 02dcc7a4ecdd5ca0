#include "utils/unicode.h"
#include "utils/utf16_to_utf8_encoder.h"

#include "support/utf8_text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace utils;

namespace {

std::u16string toUtf16(const std::string& bytes, int* error = nullptr) {
    std::u16string out(bytes.size() + 2, u'\0');
    const std::size_t written =
        convertUtf8ToUtf16(bytes.data(), bytes.size(), out.data(), out.size() * 2, error);
    out.resize(written / 2);
    return out;
}

std::string toUtf8(const std::u16string& units, int* error = nullptr) {
    std::string out(units.size() * 3 + 4, '\0');
    const std::size_t written =
        convertUtf16ToUtf8(units.data(), units.size() * 2, out.data(), out.size(), error);
    out.resize(written);
    return out;
}

using CaseOperation = std::size_t (*)(const char*, std::size_t, char*, std::size_t, int, int*);

std::string mapCase(CaseOperation operation, const std::string& text, int locale, int* error = nullptr) {
    std::string out(text.size() * 4 + 8, '\0');
    out.resize(operation(text.data(), text.size(), out.data(), out.size(), locale, error));
    return out;
}

// The UTF-16 to UTF-8 encoders this CPU runs, each tested on the same texts.
std::vector<std::pair<Utf16ToUtf8Encoder, const char*>> utf16ToUtf8Encoders() {
    std::vector<std::pair<Utf16ToUtf8Encoder, const char*>> encoders;
    for (const auto& encoder :
         {std::pair{Utf16ToUtf8Encoder::Scalar, "scalar"}, std::pair{Utf16ToUtf8Encoder::Sse2, "SSE2"},
          std::pair{Utf16ToUtf8Encoder::Ssse3, "SSSE3"}}) {
        if (utf16ToUtf8EncoderSupported(encoder.first)) {
            encoders.push_back(encoder);
        }
    }
    return encoders;
}

std::string icuUtf8(const std::u16string& text) {
    std::string out(text.size() * 3, '\0');
    int32_t bytes = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &bytes, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

// Converts `text` into exactly `room` bytes (so that the sanitizer sees any store past them; one byte when
// there is no room, a null output asking for the length only): the result must be the longest prefix of whole
// characters of `expected` that fits, with kUnicodeNoSpace when it is not all of it, else `fullError`.
::testing::AssertionResult convertsToPrefix(Utf16ToUtf8Encoder encoder, const std::u16string& text,
                                            const std::string& expected, std::size_t room, int fullError) {
    std::vector<char> out(std::max<std::size_t>(room, 1));
    int error = 99;
    const std::size_t written =
        convertUtf16ToUtf8With(encoder, text.data(), text.size() * 2, out.data(), room, &error);
    if (written > expected.size() || std::string(out.data(), written) != expected.substr(0, written)) {
        return ::testing::AssertionFailure() << "room " << room << ": wrong bytes in the first " << written;
    }
    if (written == expected.size()) {
        return error == fullError ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "room " << room << ": error " << error;
    }
    std::size_t next = written + 1;
    while (next < expected.size() && (static_cast<unsigned char>(expected[next]) & 0xC0) == 0x80) {
        ++next;
    }
    if ((static_cast<unsigned char>(expected[written]) & 0xC0) == 0x80 || next <= room) {
        return ::testing::AssertionFailure()
               << "room " << room << ": stopped inside or before a character that "
               << "fits, at " << written << " of " << expected.size();
    }
    if (error != kUnicodeNoSpace) {
        return ::testing::AssertionFailure() << "room " << room << ": error " << error;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Each bad sequence must become exactly one U+FFFD and consume exactly the bytes the rules say, so that a
// decoder that swallows the byte after a broken sequence, or accepts over-long forms, is caught.
TEST(Utf8Decoding, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"missing continuation consumes only the lead", "\xC3\x28", u"\uFFFD("},
        {"over-long three-byte form", "\xE0\x80\x80", u"\uFFFD"},
        {"over-long two-byte form", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"stray continuation",
         "\x80"
         "A",
         u"\uFFFDA"},
        {"FE and FF", "\xFE\xFF", u"\uFFFD\uFFFD"},
        {"five-byte form consumed whole",
         "\xF8\x88\x80\x80\x80"
         "A",
         u"\uFFFDA"},
        {"six-byte form consumed whole",
         "\xFC\x84\x80\x80\x80\x80"
         "A",
         u"\uFFFDA"},
        {"five-byte lead without continuation",
         "\xF8"
         "A",
         u"\uFFFDA"},
        {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
        {"broken after two bytes", "\xE2\x82(", u"\uFFFD("},
        {"valid mixed text", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
    };
    for (const auto& c : cases) {
        int error = 99;
        EXPECT_EQ(toUtf16(c.bytes, &error), c.expected) << c.name;
        EXPECT_EQ(error, kUnicodeOk) << c.name;
    }
}

TEST(Utf16Encoding, SurrogatesAndErrors) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string expected;
        int error;
    } cases[] = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", kUnicodeOk},
        {"high then letter",
         u"\xD83D"
         u"A",
         "\xEF\xBF\xBD"
         "A",
         kUnicodeInvalidData},
        {"lone low",
         u"\xDE00"
         u"A",
         "\xEF\xBF\xBD"
         "A",
         kUnicodeInvalidData},
        {"high as last unit", u"A\xD83D", "A\xEF\xBF\xBD", kUnicodeInvalidData},
        {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", kUnicodeOk},
    };
    for (const auto& c : cases) {
        int error = 99;
        EXPECT_EQ(toUtf8(c.units, &error), c.expected) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// A character that does not fit must not be written partially: callers cut texts at the returned length.
TEST(WholeStrings, ConvertBothWaysWithReplacementsForBrokenInput) {
    EXPECT_EQ(utils::toUtf8(u""), "");
    EXPECT_EQ(utils::toUtf8(u"Gate 1"), "Gate 1");
    // Two- and three-byte characters and a surrogate pair.
    EXPECT_EQ(utils::toUtf8(u"Stra\u00dfe \u65e5 \U0001F600"), "Stra\xc3\x9f"
                                                               "e \xe6\x97\xa5 \xf0\x9f\x98\x80");
    // Unpaired surrogates, one of them ending the text, are replaced rather than dropped.
    const char16_t loneLow[] = {u'a', 0xDC00, u'b', 0};
    const char16_t endingHigh[] = {u'a', 0xD800, 0};
    EXPECT_EQ(utils::toUtf8(loneLow), "a\xef\xbf\xbd"
                                      "b");
    EXPECT_EQ(utils::toUtf8(endingHigh), "a\xef\xbf\xbd");

    EXPECT_EQ(utils::toUtf16("Stra\xc3\x9f"
                             "e \xf0\x9f\x98\x80"),
              u"Stra\u00dfe \U0001F600");
    EXPECT_EQ(utils::toUtf16("a\xff"
                             "b"),
              u"a\uFFFD"
              "b");
    EXPECT_EQ(utils::toUtf16(""), u"");
}

TEST(UnicodeBuffers, StopAtCharacterBoundaryWhenOutputIsFull) {
    int error = 0;
    char bytes[4] = {'x', 'x', 'x', 'x'};
    const std::u16string euro = u"a\u20AC";
    EXPECT_EQ(convertUtf16ToUtf8(euro.data(), euro.size() * 2, bytes, 3, &error), 1u);
    EXPECT_EQ(error, kUnicodeNoSpace);
    EXPECT_EQ(bytes[1], 'x');

    char16_t units[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(convertUtf8ToUtf16("a\xF0\x9F\x98\x80", 5, units, 4, &error), 2u);
    EXPECT_EQ(error, kUnicodeNoSpace);
    EXPECT_EQ(units[1], u'x');

    char folded[3];
    EXPECT_EQ(caseFoldUtf8("a\xC3\x9F", 3, folded, 2, kCaseMappingDefault, &error), 1u)
        << "ss must not split";
    EXPECT_EQ(error, kUnicodeNoSpace);
}

// Long texts go through the bulk path in stretches; what it gives must be ICU's conversion exactly,
// including replacements for malformed input met in the middle of a stretch, and for every output size
// the longest whole-character prefix of the full result.
TEST(UnicodeBuffers, LongTextsMatchIcuForEveryOutputSize) {
    // Malformed input only where ICU replaces the same way: cut sequences and a stray continuation byte.
    const std::string fragments[] = {"camera 12 north gate ",
                                     "Größe caméra ",
                                     "камера ",
                                     "监控摄像机",
                                     "\xF0\x9F\x93\xB7",
                                     "\xC3 ",
                                     "\xE2\x82 ",
                                     "\xF0\x9F\x93 ",
                                     "\x80",
                                     "0123456789abcdef0123",
                                     "é"};
    std::string text;
    for (unsigned i = 0; i < 600; ++i) {
        text += fragments[(i * 2654435761u >> 7) % std::size(fragments)];
    }
    std::u16string expected(text.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8WithSub(expected.data(), static_cast<int32_t>(expected.size()), &units, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    expected.resize(static_cast<std::size_t>(units));
    EXPECT_EQ(toUtf16(text), expected);

    const std::string expectedUtf8 = icuUtf8(expected);
    EXPECT_EQ(toUtf8(expected), expectedUtf8);

    // Every size near the end, where the bulk stretches end at the room rather than at the text.
    for (std::size_t room = 0; room <= expected.size() + 1;
         room += room + 40 >= expected.size() ? 1 : 1 + room / 50) {
        std::vector<char16_t> out(std::max<std::size_t>(room, 1));
        const std::size_t written = convertUtf8ToUtf16(text.data(), text.size(), out.data(), room * 2);
        ASSERT_EQ(std::u16string(out.data(), written / 2), expected.substr(0, written / 2)) << room;
        ASSERT_GE(written / 2 + 2, std::min(room, expected.size())) << room;
    }
    for (const auto& [encoder, name] : utf16ToUtf8Encoders()) {
        for (std::size_t room = 0; room <= expectedUtf8.size() + 1; room += 1 + room / 50) {
            ASSERT_TRUE(convertsToPrefix(encoder, expected, expectedUtf8, room, kUnicodeOk)) << name;
        }
    }
}

// Unpaired surrogates anywhere in a long text, inside blocks of otherwise plain characters of every length,
// become U+FFFD as in ICU, for every output size near the end of the text.
TEST(UnicodeBuffers, LongUtf16WithUnpairedSurrogatesMatchesIcu) {
    const std::u16string fragments[] = {u"camera 12 ",
                                        u"Größe ",
                                        u"камера ",
                                        u"监控摄像机",
                                        u"\U0001F4F7",
                                        std::u16string(1, u'\xD83D') + u"x",
                                        std::u16string(1, u'\xDC00'),
                                        u"abcdefgh",
                                        u"\u07FF\u0800\u00E9\u0100 \u0800\u07FF\u0430"};
    std::u16string text;
    for (unsigned i = 0; i < 400; ++i) {
        text += fragments[(i * 2654435761u >> 7) % std::size(fragments)];
    }
    const std::string expected = icuUtf8(text);
    for (const auto& [encoder, name] : utf16ToUtf8Encoders()) {
        for (std::size_t room = expected.size() - 40; room <= expected.size() + 1; ++room) {
            ASSERT_TRUE(convertsToPrefix(encoder, text, expected, room, kUnicodeInvalidData)) << name;
        }
    }
}

// The block encoders choose each unit's length by masks and compact the bytes per half block: every mix of
// one-, two- and three-byte units in four lanes, with the values at each length's limits, and surrogates (in
// pairs, unpaired, a pair across the halves or past the block) at every position of a block, for every
// output size, so that outputs also end inside a block, and where a stretch starts with three-byte units.
TEST(UnicodeBuffers, EveryBlockMixMatchesIcu) {
    const char16_t byLength[3][5] = {{0x00, 0x41, 0x7F, 0x20, 0x7E},
                                     {0x80, 0x3A9, 0x7FF, 0xE9, 0x100},
                                     {0x800, 0x4E2D, 0xD7FF, 0xE000, 0xFFFF}};
    // Three-byte units from the start of a stretch leave the block stores the least room to spare.
    std::u16string text(24, u'\u6444');
    for (unsigned mix = 0; mix < 81; ++mix) {
        for (unsigned lane = 0, rest = mix; lane < 4; ++lane, rest /= 3) {
            text += byLength[rest % 3][(mix + lane) % 5];
        }
    }
    const std::u16string surrogates[] = {u"\U0001F4F7", u"\U00010000", u"\U0010FFFF",
                                         std::u16string(1, u'\xDBFF'), std::u16string(1, u'\xDC00')};
    for (unsigned at = 0; at < 9; ++at) {
        for (const std::u16string& surrogate : surrogates) {
            std::u16string block =
                u"\u4E2D\u3042\u0800\uFFFF\uD7FF\uE000\u30AB\uFF21\u9999\u00E9a\u07FFz\u0080 0123";
            block.insert(at, surrogate);
            text += block;
        }
    }
    const std::string expected = icuUtf8(text);
    for (const auto& [encoder, name] : utf16ToUtf8Encoders()) {
        for (std::size_t room = 0; room <= expected.size() + 1; ++room) {
            ASSERT_TRUE(convertsToPrefix(encoder, text, expected, room, kUnicodeInvalidData)) << name;
        }
    }
}

TEST(UnicodeBuffers, NullOutputCountsWithoutWriting) {
    int error = 99;
    EXPECT_EQ(convertUtf8ToUtf16("a\xF0\x9F\x98\x80", 5, nullptr, 0, &error), 6u);
    EXPECT_EQ(error, kUnicodeOk);
    const std::u16string text = u"\u00E9\xD800";
    EXPECT_EQ(convertUtf16ToUtf8(text.data(), 4, nullptr, 0, &error), 5u);
    EXPECT_EQ(error, kUnicodeInvalidData);
    EXPECT_EQ(upperCaseUtf8("\xC3\x9F", 2, nullptr, 0, kCaseMappingDefault, &error), 2u);
}

TEST(UnicodeParameters, ChecksInTheirOrder) {
    char buffer[16] = {};
    char16_t wide[8] = {};
    int error = 0;

    EXPECT_EQ(convertUtf8ToUtf16(nullptr, 4, wide, sizeof(wide), &error), 0u);
    EXPECT_EQ(error, kUnicodeInvalidData);

    // Less than one character of input writes U+FFFD when it fits, and reports invalid data either way.
    EXPECT_EQ(convertUtf8ToUtf16("", 0, wide, sizeof(wide), &error), 2u);
    EXPECT_EQ(error, kUnicodeInvalidData);
    EXPECT_EQ(wide[0], u'\uFFFD');
    EXPECT_EQ(caseFoldUtf8("", 0, buffer, sizeof(buffer), kCaseMappingDefault, &error), 3u);
    EXPECT_EQ(std::string(buffer, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(error, kUnicodeInvalidData);
    EXPECT_EQ(convertUtf16ToUtf8(u"A", 1, buffer, 2, &error), 0u);
    EXPECT_EQ(error, kUnicodeNoSpace);

    EXPECT_EQ(convertUtf8ToUtf16("abc", 3, wide, 0, &error), 0u);
    EXPECT_EQ(error, kUnicodeNoSpace);

    char text[16] = "abcdefgh";
    EXPECT_EQ(caseFoldUtf8(text, 8, text, 8, kCaseMappingDefault, &error), 0u);
    EXPECT_EQ(error, kUnicodeOverlap);
    EXPECT_EQ(caseFoldUtf8(text, 4, text + 2, 8, kCaseMappingDefault, &error), 0u);
    EXPECT_EQ(error, kUnicodeOverlap);
    EXPECT_EQ(caseFoldUtf8(text, 4, text + 4, 4, kCaseMappingDefault, &error), 4u)
        << "adjacent is not overlap";
    EXPECT_EQ(error, kUnicodeOk);

    EXPECT_EQ(upperCaseUtf8("abc", 3, buffer, sizeof(buffer), 3, &error), 0u);
    EXPECT_EQ(error, kUnicodeInvalidLocale);
    EXPECT_EQ(caseFoldUtf8("abc", 3, buffer, sizeof(buffer), -1, &error), 0u);
    EXPECT_EQ(error, kUnicodeInvalidLocale);
}

TEST(CaseMapping, LanguageRulesAndSpecialCases) {
    struct Case {
        const char* name;
        CaseOperation operation;
        int locale;
        std::string input;
        std::string expected;
    } cases[] = {
        {"Turkic fold of I with dot", caseFoldUtf8, kCaseMappingTurkic, "\xC4\xB0", "i"},
        {"default fold of I with dot", caseFoldUtf8, kCaseMappingDefault, "\xC4\xB0", "i\xCC\x87"},
        {"Turkic fold of I", caseFoldUtf8, kCaseMappingTurkic, "I", "\xC4\xB1"},
        {"Lithuanian fold of I", caseFoldUtf8, kCaseMappingLithuanian, "I", "i"},
        {"full fold of sharp s", caseFoldUtf8, kCaseMappingDefault,
         "Stra\xC3\x9F"
         "E",
         "strasse"},
        {"fold of ligature ffi", caseFoldUtf8, kCaseMappingDefault, "\xEF\xAC\x83", "ffi"},
        {"fold of Greek sigma", caseFoldUtf8, kCaseMappingDefault, "\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},
        {"Turkic upper of i", upperCaseUtf8, kCaseMappingTurkic, "i", "\xC4\xB0"},
        {"default upper of i", upperCaseUtf8, kCaseMappingDefault, "i", "I"},
        {"Turkic upper of dotless i", upperCaseUtf8, kCaseMappingTurkic, "\xC4\xB1", "I"},
        {"upper of sharp s", upperCaseUtf8, kCaseMappingDefault, "\xC3\x9F", "SS"},
        {"upper of n with apostrophe", upperCaseUtf8, kCaseMappingDefault, "\xC5\x89", "\xCA\xBCN"},
        {"upper of title-case DZ", upperCaseUtf8, kCaseMappingDefault, "\xC7\x85", "\xC7\x84"},
        {"Lithuanian i with dot above", upperCaseUtf8, kCaseMappingLithuanian, "i\xCC\x87", "I"},
        {"Lithuanian marks reordered, dot removed", upperCaseUtf8, kCaseMappingLithuanian,
         "j\xCC\x87\xCC\xA3x", "J\xCC\xA3X"},
        {"Lithuanian i with ogonek", upperCaseUtf8, kCaseMappingLithuanian, "\xC4\xAF\xCC\x87", "\xC4\xAE"},
        {"default keeps the dot above", upperCaseUtf8, kCaseMappingDefault, "i\xCC\x87", "I\xCC\x87"},
        {"invalid byte", upperCaseUtf8, kCaseMappingDefault, "a\x80", "A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        int error = 99;
        EXPECT_EQ(mapCase(c.operation, c.input, c.locale, &error), c.expected) << c.name;
        EXPECT_EQ(error, kUnicodeOk) << c.name;
    }
}

// The generated tables against an independent implementation of the same Unicode version, code point by
// code point: catches a generator that drops entries, mixes up C/F/S/T statuses or takes conditional
// SpecialCasing lines.
TEST(CaseMapping, TablesAgreeWithReferenceForEveryCodePoint) {
    int mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, cp);
        UChar mapped[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t foldLength =
            u_strFoldCase(mapped, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        const std::u16string referenceFold(reinterpret_cast<char16_t*>(mapped), foldLength);
        status = U_ZERO_ERROR;
        const int32_t upperLength = u_strToUpper(mapped, 8, source, sourceLength, "", &status);
        const std::u16string referenceUpper(reinterpret_cast<char16_t*>(mapped), upperLength);

        const std::string text = testing_support::utf8Of(cp);
        if (toUtf16(mapCase(caseFoldUtf8, text, kCaseMappingDefault)) != referenceFold) {
            ADD_FAILURE() << "fold of U+" << std::hex << static_cast<unsigned>(cp);
            ++mismatches;
        }
        if (toUtf16(mapCase(upperCaseUtf8, text, kCaseMappingDefault)) != referenceUpper) {
            ADD_FAILURE() << "upper of U+" << std::hex << static_cast<unsigned>(cp);
            ++mismatches;
        }
    }
}

TEST(CaseMappingLocale, FromName) {
    struct Case {
        const char* name;
        int expected;
    } cases[] = {
        {"TR-tr.UTF-8", kCaseMappingTurkic}, {"az_AZ", kCaseMappingTurkic},
        {"lt-LT", kCaseMappingLithuanian},   {"lt_lt.utf8", kCaseMappingLithuanian},
        {"tr", kCaseMappingDefault},         {"en_US.UTF-8", kCaseMappingDefault},
        {"", kCaseMappingDefault},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseMappingLocaleFromName(c.name), c.expected) << c.name;
    }
}

TEST(CaseMappingLocale, NullTakesTheEnvironmentAndSetsTheProcessLocale) {
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("LC_ALL", "tr_TR.UTF-8", 1);
    EXPECT_EQ(caseMappingLocaleFromName(nullptr), kCaseMappingTurkic);
    setCaseMappingLocale(nullptr);
    EXPECT_EQ(caseMappingLocale(), kCaseMappingTurkic);
    setCaseMappingLocale("lt_LT");
    EXPECT_EQ(caseMappingLocale(), kCaseMappingLithuanian);
    if (saved != nullptr) {
        setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    setCaseMappingLocale("C");
    EXPECT_EQ(caseMappingLocale(), kCaseMappingDefault);
}
