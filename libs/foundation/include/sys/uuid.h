#pragma once

#include <cstdint>

// 16-byte identifiers. The all-zero value stands for "no identifier". The text form has 36 characters in
// the grouping 8-4-4-4-12: the bytes in memory order, two hexadecimal digits each.

namespace sys {

struct uuid_t {
    std::uint64_t half[2];
};

// Size of a buffer that receives the text form: 36 characters and a terminator.
inline constexpr int kUUIDTextSize = 37;

// Fills the identifier from the operating system's random source (a version 4 identifier). False when
// the source fails; the identifier is then all zero.
bool generateUUID(uuid_t* uuid);
bool compareUUID(const uuid_t& a, const uuid_t& b);
bool isValidUUID(const uuid_t& uuid);
// Takes hexadecimal digits from at most the first 36 characters after an optional opening brace
// (stopping at a terminator), skips every other character and fills the bytes in order, high nibble
// first; at most 32 digits are taken and bytes that receive no digit keep their value.
void parseUUID(uuid_t* uuid, const char* text);
// Writes the text form and a terminator into a buffer of kUUIDTextSize bytes; letters are lower case when
// lowerCase is non-zero, upper case otherwise.
void formatUUID(char* buffer, const uuid_t& uuid, int lowerCase);

inline bool operator==(const uuid_t& a, const uuid_t& b) {
    return compareUUID(a, b);
}

} // namespace sys
