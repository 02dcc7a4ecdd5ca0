// Text conversion and case mapping over arbitrary bytes, read both as UTF-8 and as UTF-16 units.
#include "utils/string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Whatever the input, UTF-8 -> UTF-16 -> UTF-8 must give well-formed text that converts back unchanged,
// and counting (null output) must agree with writing.
void roundTrip(const char* text, std::size_t size) {
    int error = 0;
    const std::size_t unitBytes = utils::convertUtf8ToUtf16(text, size, nullptr, 0, &error);
    std::vector<char16_t> utf16(unitBytes / 2 + 1);
    require(utils::convertUtf8ToUtf16(text, size, utf16.data(), utf16.size() * 2, &error) == unitBytes);
    require(error == utils::kUnicodeOk);

    const std::size_t byteCount = utils::convertUtf16ToUtf8(utf16.data(), unitBytes, nullptr, 0, &error);
    std::vector<char> utf8(byteCount + 1);
    require(utils::convertUtf16ToUtf8(utf16.data(), unitBytes, utf8.data(), utf8.size(), &error) ==
            byteCount);
    require(error == utils::kUnicodeOk);

    std::vector<char16_t> again(utf16.size());
    require(utils::convertUtf8ToUtf16(utf8.data(), byteCount, again.data(), again.size() * 2, &error) ==
            unitBytes);
    require(std::memcmp(again.data(), utf16.data(), unitBytes) == 0);
}

void caseMapping(const char* text, std::size_t size) {
    using Operation = std::size_t (*)(const char*, std::size_t, char*, std::size_t, int, int*);
    for (Operation operation : {&utils::caseFoldUtf8, &utils::upperCaseUtf8}) {
        for (int locale = 0; locale <= 2; ++locale) {
            const std::size_t needed = operation(text, size, nullptr, 0, locale, nullptr);
            std::vector<char> out(needed + 1);
            require(operation(text, size, out.data(), out.size(), locale, nullptr) == needed);
            char small[7];
            require(operation(text, size, small, sizeof(small), locale, nullptr) <= sizeof(small));
        }
    }
}

void frontEnds(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> units(size / 2 + 1);
    if (size >= 2) {
        std::memcpy(units.data(), data, size / 2 * 2);
    }
    units[size / 2] = 0;
    char out[64];
    char16_t wide[32];
    utils::utf16ToUtf8(units.data(), out, sizeof(out));
    utils::utf16CaseFoldToUtf8(units.data(), out, sizeof(out));
    utils::utf16ToUpperUtf8(units.data(), out, sizeof(out));
    utils::maskUnsupportedUtf16(units.data(), wide, 32, u'?');
    double value = 0;
    (void)utils::parseDecimalNumber(units.data(), nullptr, &value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    if (size > 0) {
        roundTrip(text, size);
        caseMapping(text, size);
    }
    frontEnds(data, size);
    return 0;
}
