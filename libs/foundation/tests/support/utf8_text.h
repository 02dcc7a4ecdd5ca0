#pragma once

#include <unicode/utf8.h>

#include <cstddef>
#include <string>

namespace testing_support {

// A code point's UTF-8 bytes, by ICU (surrogates too, for building ill-formed texts).
inline std::string utf8Of(char32_t codePoint) {
    char out[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(out, length, codePoint);
    return std::string(out, static_cast<std::size_t>(length));
}

} // namespace testing_support
