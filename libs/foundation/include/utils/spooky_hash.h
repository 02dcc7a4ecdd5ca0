#pragma once

#include <cstddef>
#include <cstdint>

// SpookyHash V2, the published 128-bit non-cryptographic hash. Its values are stored in files (keychain key
// hashes, asset bundle indexes), so every result must equal the published algorithm's bit for bit: input
// words are read little-endian whatever the alignment of the bytes.

namespace utils {

// State of an incremental hash: spookyHashInit, any number of spookyHashUpdate calls, spookyHashFinal.
struct SpookyHashState {
    // Bytes not yet mixed: up to two blocks of 12 words.
    std::uint64_t data[2 * 12];
    std::uint64_t state[12];
    std::uint64_t length;
    std::uint8_t remainder;
};

// Low 32 bits of the first half, both halves seeded with `seed`.
std::uint32_t spookyHash32(const void* bytes, std::size_t length, std::uint32_t seed);
// The first half, both halves seeded with `seed`.
std::uint64_t spookyHash64(const void* bytes, std::size_t length, std::uint64_t seed);
// In: the two seeds. Out: the two halves.
void spookyHash128(const void* bytes, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2);

void spookyHashInit(SpookyHashState* state, std::uint64_t seed1, std::uint64_t seed2);
void spookyHashUpdate(SpookyHashState* state, const void* bytes, std::size_t length);
// Gives the same halves as spookyHash128 over everything passed to spookyHashUpdate. The state is left as
// it was, so more bytes may follow.
void spookyHashFinal(const SpookyHashState* state, std::uint64_t* hash1, std::uint64_t* hash2);

} // namespace utils
