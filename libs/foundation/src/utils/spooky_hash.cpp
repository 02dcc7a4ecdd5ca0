#include "utils/spooky_hash.h"

#include <bit>
#include <cstring>

// Words are loaded with memcpy, which reads unaligned input safely and, on the little-endian targets we
// build for, gives the little-endian value the stored hashes were computed with.
static_assert(std::endian::native == std::endian::little, "stored hash values assume little-endian reads");

namespace utils {

namespace {

constexpr std::size_t kNumVars = 12;
constexpr std::size_t kBlockSize = kNumVars * 8;
constexpr std::size_t kBufferSize = 2 * kBlockSize;
// Any odd, irregular non-zero constant would do; this one is part of the published algorithm.
constexpr std::uint64_t kConst = 0xDEADBEEFDEADBEEFull;

inline std::uint64_t rot(std::uint64_t x, int k) {
    return std::rotl(x, k);
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One 96-byte block into the 12-word state.
void mix(const std::uint8_t* data, std::uint64_t* s) {
    // Each line: add a word, xor one lane into another, rotate, add the next lane. Lane indices wrap at 12.
    static constexpr int kRotations[kNumVars] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
    for (std::size_t i = 0; i < kNumVars; ++i) {
        s[i] += load64(data + 8 * i);
        s[(i + 2) % kNumVars] ^= s[(i + 10) % kNumVars];
        s[(i + 11) % kNumVars] ^= s[i];
        s[i] = rot(s[i], kRotations[i]);
        s[(i + 11) % kNumVars] += s[(i + 1) % kNumVars];
    }
}

void endPartial(std::uint64_t* h) {
    static constexpr int kRotations[kNumVars] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
    for (std::size_t i = 0; i < kNumVars; ++i) {
        // Step i: h[i-1] += h[i+1]; h[i+2] ^= h[i-1]; h[i+1] = rot(h[i+1], r[i]).
        const std::size_t prev = (i + kNumVars - 1) % kNumVars;
        const std::size_t next = (i + 1) % kNumVars;
        h[prev] += h[next];
        h[(i + 2) % kNumVars] ^= h[prev];
        h[next] = rot(h[next], kRotations[i]);
    }
}

void end(const std::uint8_t* data, std::uint64_t* h) {
    for (std::size_t i = 0; i < kNumVars; ++i)
        h[i] += load64(data + 8 * i);
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

// clang-format off
// Each line of a round: rotate one word, add its neighbour, xor it into the word two places on.
void shortMix(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3) {
    h2 = rot(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot(h1, 36); h1 += h2; h3 ^= h1;
}

void shortEnd(std::uint64_t& h0, std::uint64_t& h1, std::uint64_t& h2, std::uint64_t& h3) {
    h3 ^= h2; h2 = rot(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 63); h1 += h0;
}
// clang-format on

// The tail of fewer than 16 bytes goes into c (bytes 0-7) and d (bytes 8-14); an empty tail adds the
// constant to both.
void addShortTail(const std::uint8_t* p, std::size_t remainder, std::uint64_t& c, std::uint64_t& d) {
    if (remainder == 0) {
        c += kConst;
        d += kConst;
        return;
    }
    if (remainder >= 8) {
        c += load64(p);
        if (remainder >= 12) {
            d += load32(p + 8);
            for (std::size_t i = 12; i < remainder; ++i)
                d += static_cast<std::uint64_t>(p[i]) << (8 * (i - 8));
        } else {
            for (std::size_t i = 8; i < remainder; ++i)
                d += static_cast<std::uint64_t>(p[i]) << (8 * (i - 8));
        }
        return;
    }
    if (remainder >= 4) {
        c += load32(p);
        for (std::size_t i = 4; i < remainder; ++i)
            c += static_cast<std::uint64_t>(p[i]) << (8 * i);
    } else {
        for (std::size_t i = 0; i < remainder; ++i)
            c += static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
}

// Messages below kBufferSize bytes: a four-word state, 32 bytes per round.
void hashShort(const std::uint8_t* p, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2) {
    std::size_t remainder = length % 32;
    std::uint64_t a = *hash1;
    std::uint64_t b = *hash2;
    std::uint64_t c = kConst;
    std::uint64_t d = kConst;

    if (length > 15) {
        const std::uint8_t* endOfRounds = p + (length / 32) * 32;
        for (; p < endOfRounds; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    d += static_cast<std::uint64_t>(length) << 56;
    addShortTail(p, remainder, c, d);
    shortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void seedLongState(std::uint64_t* h, std::uint64_t seed1, std::uint64_t seed2) {
    for (std::size_t i = 0; i < kNumVars; i += 3) {
        h[i] = seed1;
        h[i + 1] = seed2;
        h[i + 2] = kConst;
    }
}

// The last partial block: zero-padded, with its length in the block's last byte.
void endWithRemainder(const std::uint8_t* tail, std::size_t remainder, std::uint64_t* h) {
    std::uint8_t block[kBlockSize] = {};
    if (remainder != 0)
        std::memcpy(block, tail, remainder);
    block[kBlockSize - 1] = static_cast<std::uint8_t>(remainder);
    end(block, h);
}

} // namespace

void spookyHash128(const void* bytes, std::size_t length, std::uint64_t* hash1, std::uint64_t* hash2) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (length < kBufferSize) {
        hashShort(p, length, hash1, hash2);
        return;
    }
    std::uint64_t h[kNumVars];
    seedLongState(h, *hash1, *hash2);
    const std::uint8_t* blocksEnd = p + (length / kBlockSize) * kBlockSize;
    for (; p < blocksEnd; p += kBlockSize)
        mix(p, h);
    endWithRemainder(p, length % kBlockSize, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

std::uint64_t spookyHash64(const void* bytes, std::size_t length, std::uint64_t seed) {
    std::uint64_t hash1 = seed;
    std::uint64_t hash2 = seed;
    spookyHash128(bytes, length, &hash1, &hash2);
    return hash1;
}

std::uint32_t spookyHash32(const void* bytes, std::size_t length, std::uint32_t seed) {
    std::uint64_t hash1 = seed;
    std::uint64_t hash2 = seed;
    spookyHash128(bytes, length, &hash1, &hash2);
    return static_cast<std::uint32_t>(hash1);
}

void spookyHashInit(SpookyHashState* state, std::uint64_t seed1, std::uint64_t seed2) {
    state->length = 0;
    state->remainder = 0;
    state->state[0] = seed1;
    state->state[1] = seed2;
}

void spookyHashUpdate(SpookyHashState* state, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    auto* buffer = reinterpret_cast<std::uint8_t*>(state->data);
    const std::size_t buffered = state->remainder;

    // Everything still fits the buffer: the short path may yet be taken at the end.
    if (length + buffered < kBufferSize) {
        if (length != 0)
            std::memcpy(buffer + buffered, p, length);
        state->length += length;
        state->remainder = static_cast<std::uint8_t>(buffered + length);
        return;
    }

    std::uint64_t h[kNumVars];
    if (state->length < kBufferSize)
        seedLongState(h, state->state[0], state->state[1]);
    else
        std::memcpy(h, state->state, sizeof h);
    state->length += length;

    if (buffered != 0) {
        const std::size_t prefix = kBufferSize - buffered;
        std::memcpy(buffer + buffered, p, prefix);
        mix(buffer, h);
        mix(buffer + kBlockSize, h);
        p += prefix;
        length -= prefix;
    }

    const std::uint8_t* blocksEnd = p + (length / kBlockSize) * kBlockSize;
    for (; p < blocksEnd; p += kBlockSize)
        mix(p, h);
    const std::size_t remainder = length % kBlockSize;
    if (remainder != 0)
        std::memcpy(buffer, p, remainder);
    state->remainder = static_cast<std::uint8_t>(remainder);
    std::memcpy(state->state, h, sizeof h);
}

void spookyHashFinal(const SpookyHashState* state, std::uint64_t* hash1, std::uint64_t* hash2) {
    const auto* buffer = reinterpret_cast<const std::uint8_t*>(state->data);
    if (state->length < kBufferSize) {
        *hash1 = state->state[0];
        *hash2 = state->state[1];
        hashShort(buffer, static_cast<std::size_t>(state->length), hash1, hash2);
        return;
    }

    std::uint64_t h[kNumVars];
    std::memcpy(h, state->state, sizeof h);
    std::size_t remainder = state->remainder;
    if (remainder >= kBlockSize) {
        mix(buffer, h);
        buffer += kBlockSize;
        remainder -= kBlockSize;
    }
    endWithRemainder(buffer, remainder, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

} // namespace utils
