#pragma once

#include <cstdint>

// Base64 with the standard alphabet and '=' padding. Neither function writes a terminator.

namespace utils {

// Returns the encoded length 4 * ceil(size / 3), or 0 when the capacity is not larger than that.
std::uint64_t base64Encode(const void* data, std::uint64_t size, char* output, std::uint64_t capacity);
// Encodes the last 1 to 3 bytes of an input into 4 characters; returns 4.
std::uint64_t base64EncodeTail(const std::uint8_t* input, std::uint64_t inputSize, char* output);

// Each group of 4 characters gives up to 3 bytes. A character outside the alphabet ('=' included) in the
// second, third or fourth place of a group drops the group's first, second or third byte. Returns the
// bytes written, or 0 when the length is not a multiple of 4 or the capacity is below 3 * length / 4.
std::uint64_t base64Decode(const char* text, std::uint64_t length, void* output, std::uint64_t capacity);

} // namespace utils
