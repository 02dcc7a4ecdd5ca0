#pragma once

#include <cstdint>

namespace utils {

// A four-character code as stored in files: the first character is the lowest byte, so the code's bytes
// in memory (little-endian) spell the text. fourCC("uuid") == 0x64697575.
constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

} // namespace utils
