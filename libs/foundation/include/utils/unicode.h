#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 / UTF-16 conversion and full Unicode case mapping of UTF-8 text.
//
// The four operations take counted input (sizes in bytes, UTF-16 in native byte order), never stop at a
// NUL and never write a terminator: the text front-ends in utils/string.h do that. Each returns the number
// of bytes written, or, when `output` is null, the number of bytes that would be written (the output size is
// then ignored). Problems are reported through the optional error word; invalid input never stops a
// conversion, it turns into U+FFFD. All of them are pure functions and may be called from any thread.

namespace utils {

// Values written to the error word.
enum UnicodeError : int {
    kUnicodeOk = 0,
    kUnicodeInvalidData = -1,
    kUnicodeNoSpace = -3,
    kUnicodeOverlap = -4,
    kUnicodeInvalidLocale = -5,
};

// Language rules of case mapping.
enum CaseMappingLocale : int {
    kCaseMappingDefault = 0,
    kCaseMappingLithuanian = 1,
    kCaseMappingTurkic = 2, // Turkish and Azeri
};

// Unpaired surrogates become U+FFFD and report kUnicodeInvalidData; a high surrogate as the last unit ends
// the conversion. A character that does not fit completely is not written and stops with kUnicodeNoSpace.
std::size_t convertUtf16ToUtf8(const char16_t* input, std::size_t inputBytes, char* output,
                               std::size_t outputBytes, int* error = nullptr);

// Invalid sequences become U+FFFD without an error; code points above U+FFFF become surrogate pairs, and a
// pair is never split at the end of the output.
std::size_t convertUtf8ToUtf16(const char* input, std::size_t inputBytes, char16_t* output,
                               std::size_t outputBytes, int* error = nullptr);

// Whole-string forms of the two conversions. An unpaired surrogate, also one that ends the text, becomes
// U+FFFD; invalid UTF-8 becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);

// Full case folding (CaseFolding statuses C and F); with kCaseMappingTurkic, I folds to dotless i and
// I with dot above to i.
std::size_t caseFoldUtf8(const char* input, std::size_t inputBytes, char* output, std::size_t outputBytes,
                         int locale, int* error = nullptr);

// Full upper-casing (SpecialCasing, then UnicodeData) with the Turkic dotted-i rule and the Lithuanian
// removal of U+0307 after i, j and i with ogonek.
std::size_t upperCaseUtf8(const char* input, std::size_t inputBytes, char* output, std::size_t outputBytes,
                          int locale, int* error = nullptr);

// A locale name beginning with "lt_lt" gives kCaseMappingLithuanian, one beginning with "tr_tr" or "az_az"
// kCaseMappingTurkic, anything else kCaseMappingDefault (ASCII case and "-" versus "_" do not matter).
// Null takes the name from the environment's character-type locale (LC_ALL, LC_CTYPE, LANG).
int caseMappingLocaleFromName(const char* name);

// The process-wide case-mapping locale used by the text front-ends. It is taken from the environment on
// first use; the application sets it once at start-up, before other threads use it.
void setCaseMappingLocale(const char* name);
int caseMappingLocale();

} // namespace utils
