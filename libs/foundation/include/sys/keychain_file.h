#pragma once

#include "sys/keychain.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The keychain file "zmkc", version 1 (all integers u32 little-endian):
//   0   magic "zmkc"
//   4   version 1
//   8   entry count
//   12  offset of the first entry (16)
//   16  entries: key hash, key length, key bytes, protected value length, protected value bytes
// Bytes behind the last counted entry are ignored.

namespace sys {

inline constexpr std::uint32_t kKeychainVersion = 1;
inline constexpr std::uint32_t kKeychainHeaderSize = 16;

struct KeychainEntry {
    std::uint8_t key[MAX_KEY_LENGTH];
    std::uint32_t keyLength = 0;
    // 32-bit SpookyHash V2 of the key bytes, seed 0.
    std::uint32_t keyHash = 0;
    std::uint8_t protectedValue[MAX_ENCRYTPED_DATA_SIZE];
    std::uint32_t protectedLength = 0;
};

// Appends the entries of the file up to the first one that is incomplete or over the limits. False (and
// nothing appended) when the header is not "zmkc" version 1. Key hashes are recomputed from the key bytes.
// `complete` (when given) tells whether every counted entry was read.
[[nodiscard]] bool parseKeychainFile(const std::uint8_t* data, std::size_t size,
                                     std::vector<KeychainEntry>& entries, bool* complete = nullptr);

std::vector<std::uint8_t> serializeKeychainFile(const KeychainEntry* entries, std::size_t count);

} // namespace sys
