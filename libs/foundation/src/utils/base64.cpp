#include "utils/base64.h"

#include "utils/assert.h"

namespace utils {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// -1 for characters outside the alphabet.
int decodeCharacter(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::uint64_t base64EncodeTail(const std::uint8_t* input, std::uint64_t inputSize, char* output) {
    KV_CHECK(inputSize <= 3);
    const std::uint32_t b0 = input[0];
    const std::uint32_t b1 = inputSize > 1 ? input[1] : 0;
    const std::uint32_t b2 = inputSize > 2 ? input[2] : 0;
    const std::uint32_t group = b0 << 16 | b1 << 8 | b2;
    output[0] = kAlphabet[(group >> 18) & 0x3F];
    output[1] = kAlphabet[(group >> 12) & 0x3F];
    output[2] = inputSize > 1 ? kAlphabet[(group >> 6) & 0x3F] : kPad;
    output[3] = inputSize > 2 ? kAlphabet[group & 0x3F] : kPad;
    return 4;
}

std::uint64_t base64Encode(const void* data, std::uint64_t size, char* output, std::uint64_t capacity) {
    const std::uint64_t outputSize = (size + 2) / 3 * 4;
    if (capacity <= outputSize) {
        return 0;
    }
    const auto* input = static_cast<const std::uint8_t*>(data);
    char* outputIter = output;
    std::uint64_t left = size;
    while (left > 3) {
        outputIter += base64EncodeTail(input, 3, outputIter);
        input += 3;
        left -= 3;
    }
    if (left != 0) {
        outputIter += base64EncodeTail(input, left, outputIter);
    }
    KV_CHECK(outputSize == static_cast<std::uint64_t>(outputIter - output));
    return outputSize;
}

std::uint64_t base64Decode(const char* text, std::uint64_t length, void* output, std::uint64_t capacity) {
    if (length % 4 != 0 || capacity < 3 * (length / 4)) {
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(output);
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; i < length; i += 4) {
        // The first character of a group is taken as it is; an invalid one counts as 0.
        int values[4];
        for (int k = 0; k < 4; ++k) {
            values[k] = decodeCharacter(text[i + static_cast<std::uint64_t>(k)]);
        }
        const std::uint32_t v0 = values[0] < 0 ? 0 : static_cast<std::uint32_t>(values[0]);
        const std::uint32_t v1 = values[1] < 0 ? 0 : static_cast<std::uint32_t>(values[1]);
        const std::uint32_t v2 = values[2] < 0 ? 0 : static_cast<std::uint32_t>(values[2]);
        const std::uint32_t v3 = values[3] < 0 ? 0 : static_cast<std::uint32_t>(values[3]);
        if (values[1] >= 0) {
            out[written++] = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
        }
        if (values[2] >= 0) {
            out[written++] = static_cast<std::uint8_t>((v1 & 0x0F) << 4 | v2 >> 2);
        }
        if (values[3] >= 0) {
            out[written++] = static_cast<std::uint8_t>((v2 & 0x03) << 6 | v3);
        }
    }
    return written;
}

} // namespace utils
