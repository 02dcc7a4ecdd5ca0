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
// Any odd, irregular non-zero constant would do; this one belongs to the published algorithm.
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

// One line of a block's mix, for lane I with rotation R: add a word, xor one lane into another, rotate,
// add the next lane. Lane indices wrap at 12; as template arguments they cost nothing at run time.
template<std::size_t I, int R>
[[gnu::always_inline]] inline void mixLine(const std::uint8_t* data, std::uint64_t* s) {
    s[I] += load64(data + 8 * I);
    s[(I + 2) % kNumVars] ^= s[(I + 10) % kNumVars];
    s[(I + 11) % kNumVars] ^= s[I];
    s[I] = rot(s[I], R);
    s[(I + 11) % kNumVars] += s[(I + 1) % kNumVars];
}

// One 96-byte block into the 12-word state.
[[gnu::always_inline]] inline void mix(const std::uint8_t* data, std::uint64_t* s) {
    mixLine<0, 11>(data, s);
    mixLine<1, 32>(data, s);
    mixLine<2, 43>(data, s);
    mixLine<3, 31>(data, s);
    mixLine<4, 17>(data, s);
    mixLine<5, 28>(data, s);
    mixLine<6, 39>(data, s);
    mixLine<7, 57>(data, s);
    mixLine<8, 55>(data, s);
    mixLine<9, 54>(data, s);
    mixLine<10, 22>(data, s);
    mixLine<11, 46>(data, s);
}

// Whole blocks into the state, which stays in registers meanwhile.
void mixBlocks(const std::uint8_t* data, std::size_t blocks, std::uint64_t* state) {
    std::uint64_t s[kNumVars];
    std::memcpy(s, state, sizeof s);
    for (; blocks > 0; --blocks, data += kBlockSize) {
        mix(data, s);
    }
    std::memcpy(state, s, sizeof s);
}

// Step I of the final mix: h[I-1] += h[I+1]; h[I+2] ^= h[I-1]; h[I+1] = rot(h[I+1], R).
template<std::size_t I, int R>
[[gnu::always_inline]] inline void endLine(std::uint64_t* h) {
    constexpr std::size_t prev = (I + kNumVars - 1) % kNumVars;
    constexpr std::size_t next = (I + 1) % kNumVars;
    h[prev] += h[next];
    h[(I + 2) % kNumVars] ^= h[prev];
    h[next] = rot(h[next], R);
}

void endPartial(std::uint64_t* h) {
    endLine<0, 44>(h);
    endLine<1, 15>(h);
    endLine<2, 34>(h);
    endLine<3, 21>(h);
    endLine<4, 38>(h);
    endLine<5, 33>(h);
    endLine<6, 10>(h);
    endLine<7, 13>(h);
    endLine<8, 38>(h);
    endLine<9, 53>(h);
    endLine<10, 42>(h);
    endLine<11, 54>(h);
}

void end(const std::uint8_t* data, std::uint64_t* h) {
    for (std::size_t i = 0; i < kNumVars; ++i) {
        h[i] += load64(data + 8 * i);
    }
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
            for (std::size_t i = 12; i < remainder; ++i) {
                d += static_cast<std::uint64_t>(p[i]) << (8 * (i - 8));
            }
        } else {
            for (std::size_t i = 8; i < remainder; ++i) {
                d += static_cast<std::uint64_t>(p[i]) << (8 * (i - 8));
            }
        }
        return;
    }
    if (remainder >= 4) {
        c += load32(p);
        for (std::size_t i = 4; i < remainder; ++i) {
            c += static_cast<std::uint64_t>(p[i]) << (8 * i);
        }
    } else {
        for (std::size_t i = 0; i < remainder; ++i) {
            c += static_cast<std::uint64_t>(p[i]) << (8 * i);
        }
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
    if (remainder != 0) {
        std::memcpy(block, tail, remainder);
    }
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
    mixBlocks(p, length / kBlockSize, h);
    p += (length / kBlockSize) * kBlockSize;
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
        if (length != 0) {
            std::memcpy(buffer + buffered, p, length);
        }
        state->length += length;
        state->remainder = static_cast<std::uint8_t>(buffered + length);
        return;
    }

    std::uint64_t h[kNumVars];
    if (state->length < kBufferSize) {
        seedLongState(h, state->state[0], state->state[1]);
    } else {
        std::memcpy(h, state->state, sizeof h);
    }
    state->length += length;

    if (buffered != 0) {
        const std::size_t prefix = kBufferSize - buffered;
        std::memcpy(buffer + buffered, p, prefix);
        mixBlocks(buffer, 2, h);
        p += prefix;
        length -= prefix;
    }

    mixBlocks(p, length / kBlockSize, h);
    p += (length / kBlockSize) * kBlockSize;
    const std::size_t remainder = length % kBlockSize;
    if (remainder != 0) {
        std::memcpy(buffer, p, remainder);
    }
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
        mixBlocks(buffer, 1, h);
        buffer += kBlockSize;
        remainder -= kBlockSize;
    }
    endWithRemainder(buffer, remainder, h);
    *hash1 = h[0];
    *hash2 = h[1];
}

} // namespace utils
