#include "utils/utf8_bulk_decode.h"

#include "support/utf8_text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

namespace bulk_decode_test {

using testing_support::utf8Of;
using utils::utf8_bulk::Kernel;

struct Prefix {
    std::size_t bytes;
    std::u16string units;
};

// How far a bulk decode must get, by ICU: up to the first sequence that is ill-formed or cut by the end of
// the text, with ICU's units for the bytes before it.
Prefix wellFormedPrefix(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    for (int32_t next = 0; next < length;) {
        UChar32 codePoint;
        U8_NEXT(bytes, next, length, codePoint);
        if (codePoint < 0) {
            break;
        }
        end = next;
    }
    std::u16string units(static_cast<std::size_t>(end), u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &written, text.data(), end, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    units.resize(static_cast<std::size_t>(written));
    return {static_cast<std::size_t>(end), units};
}

std::vector<Kernel> supportedKernels() {
    std::vector<Kernel> kernels;
    for (Kernel kernel : {Kernel::kPortable, Kernel::kSsse3}) {
        if (utils::utf8_bulk::kernelSupported(kernel)) {
            kernels.push_back(kernel);
        }
    }
    return kernels;
}

const char* kernelName(Kernel kernel) {
    return kernel == Kernel::kPortable ? "portable" : "ssse3";
}

// Decodes with `kernel` into a buffer of exactly the room the contract promises (one unit per byte), so
// that the sanitizer sees any store past it, and checks the result against ICU.
void expectStopsWhereIcuDoes(Kernel kernel, const std::string& text, const std::string& what) {
    const Prefix expected = wellFormedPrefix(text);
    std::vector<char16_t> out(std::max<std::size_t>(text.size(), 1));
    const auto progress = utils::utf8_bulk::decode(
        kernel, reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
    ASSERT_EQ(progress.consumed, expected.bytes) << kernelName(kernel) << ": " << what;
    ASSERT_EQ(std::u16string(out.data(), progress.produced), expected.units)
        << kernelName(kernel) << ": " << what;
}

// Characters at the edges of every form, and words of the scripts real texts mix.
const std::vector<std::string> kWellFormedWords = {"a",
                                                   " ",
                                                   "camera ",
                                                   utf8Of(0x7F),
                                                   utf8Of(0x80),
                                                   utf8Of(0x7FF),
                                                   utf8Of(0x800),
                                                   utf8Of(0xD7FF),
                                                   utf8Of(0xE000),
                                                   utf8Of(0xFFFF),
                                                   utf8Of(0x10000),
                                                   utf8Of(0x10FFFF),
                                                   "é",
                                                   "Größe ",
                                                   "камера ",
                                                   "监控摄像机",
                                                   "カメラ ",
                                                   "\xF0\x9F\x93\xB7"};

// A well-formed text of `bytes` or a little more, the words drawn at random.
std::string wellFormedText(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        text += kWellFormedWords[random() % kWellFormedWords.size()];
    }
    return text;
}

} // namespace bulk_decode_test

using bulk_decode_test::Kernel;

// Every ill-formed form, at every byte position of a sixteen-byte block and across block boundaries, in text
// of every kind of character: the decode must stop exactly before it, having written exactly the units of
// what came before, so that the checked decode replaces it as the rules say.
TEST(Utf8BulkDecode, StopsExactlyBeforeEachIllFormedSequence) {
    const struct {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"C0 over-long", "\xC0\xAF"},
        {"C1 over-long", "\xC1\xBF"},
        {"E0 over-long", "\xE0\x80\x80"},
        {"E0 over-long, highest", "\xE0\x9F\xBF"},
        {"surrogate, lowest", "\xED\xA0\x80"},
        {"surrogate, highest", "\xED\xBF\xBF"},
        {"F0 over-long", "\xF0\x80\x80\x80"},
        {"F0 over-long, highest", "\xF0\x8F\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},
        {"FF", "\xFF"},
        {"stray continuation", "\x80"},
        {"stray continuation BF", "\xBF"},
        {"two-byte lead then a letter", "\xC3("},
        {"three-byte lead then a letter", "\xE2("},
        {"three-byte cut after two", "\xE2\x82("},
        {"four-byte cut after three", "\xF0\x9F\x98("},
        {"two-byte lead then a lead", "\xC3\xE2\x82\xAC"},
        {"continuation after a whole two-byte form", "\xC3\xA9\xA9"},
        {"continuation after a whole three-byte form", "\xE2\x82\xAC\x80"},
    };
    const std::string before = bulk_decode_test::wellFormedText(80, 1);
    const std::string after = bulk_decode_test::wellFormedText(40, 2);
    for (Kernel kernel : bulk_decode_test::supportedKernels()) {
        for (const auto& form : forms) {
            for (std::size_t at = 0; at <= before.size(); ++at) {
                // Only at character boundaries: elsewhere the text before would already be ill-formed.
                if (at < before.size() && (static_cast<unsigned char>(before[at]) & 0xC0) == 0x80) {
                    continue;
                }
                const std::string text = before.substr(0, at) + form.bytes + after;
                bulk_decode_test::expectStopsWhereIcuDoes(
                    kernel, text, std::string(form.name) + " at " + std::to_string(at));
            }
        }
    }
}

// A stretch may end inside a character (the text or the output room ends there): the decode must stop
// before it, for a stretch ending at every byte.
TEST(Utf8BulkDecode, StopsBeforeACharacterCutByTheEnd) {
    const std::string text = bulk_decode_test::wellFormedText(120, 3);
    for (Kernel kernel : bulk_decode_test::supportedKernels()) {
        for (std::size_t size = 0; size <= text.size(); ++size) {
            bulk_decode_test::expectStopsWhereIcuDoes(kernel, text.substr(0, size),
                                                      "cut at " + std::to_string(size));
        }
    }
}

// Long texts: well-formed ones of every form decoded whole; and texts with an ill-formed sequence now and
// then, where each kernel must agree with ICU about how far the text is well-formed.
TEST(Utf8BulkDecode, LongTextsAgreeWithIcu) {
    for (Kernel kernel : bulk_decode_test::supportedKernels()) {
        std::mt19937 random(4);
        std::string everyCodePoint;
        for (int i = 0; i < 6000; ++i) {
            const char32_t codePoint = static_cast<char32_t>(random() % 0x110000);
            if (codePoint < 0xD800 || codePoint > 0xDFFF) {
                everyCodePoint += testing_support::utf8Of(codePoint % (1u << (random() % 5 * 4 + 5)));
            }
        }
        bulk_decode_test::expectStopsWhereIcuDoes(kernel, everyCodePoint, "random code points");
        bulk_decode_test::expectStopsWhereIcuDoes(kernel, bulk_decode_test::wellFormedText(20000, 5),
                                                  "words");

        const std::string damage[] = {"\x80",         "\xC3",     "\xE2\x82", "\xED\xA0\x80",
                                      "\xE0\x9F\xBF", "\xF4\x90", "\xC1\x81"};
        for (std::uint32_t trial = 0; trial < 300; ++trial) {
            std::string text = bulk_decode_test::wellFormedText(40 + random() % 60, trial);
            text.insert(random() % text.size(), damage[random() % std::size(damage)]);
            bulk_decode_test::expectStopsWhereIcuDoes(kernel, text, "damaged text " + std::to_string(trial));
        }
    }
}
