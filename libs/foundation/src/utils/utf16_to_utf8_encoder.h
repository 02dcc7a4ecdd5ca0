#pragma once

#include <cstddef>

// The block encoders UTF-16 to UTF-8 conversion can run on. convertUtf16ToUtf8() uses the fastest one the
// CPU has; this header lets the tests run each of them on the same texts.

namespace utils {

enum class Utf16ToUtf8Encoder {
    Scalar, // character by character, on any CPU
    Sse2,   // ASCII packed, other blocks without a branch per character
    Ssse3,  // four characters per shuffle
};

// Whether this CPU can run `encoder`.
bool utf16ToUtf8EncoderSupported(Utf16ToUtf8Encoder encoder);

// convertUtf16ToUtf8() on the given encoder, which this CPU must support.
std::size_t convertUtf16ToUtf8With(Utf16ToUtf8Encoder encoder, const char16_t* input, std::size_t inputBytes,
                                   char* output, std::size_t outputBytes, int* error = nullptr);

} // namespace utils
