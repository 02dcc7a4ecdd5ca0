#include "utils/utf8_bulk_decode.h"

#include "utils/assert.h"
#include "utils/cpu_features.h"

#include <array>
#include <bit>
#include <cstdint>

// x86-64: SSE2 always, SSSE3 chosen at run time.
#if defined(__x86_64__)
#include <immintrin.h>
#define KV_UTF8_BULK_X86 1
#endif

namespace utils::utf8_bulk {
namespace {

bool isContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at `text + progress.consumed` by plain tests and advances `progress`; false, with
// nothing written, when it is malformed or cut by `size`.
[[gnu::always_inline]] inline bool decodeOne(const unsigned char* text, std::size_t size, char16_t* out,
                                             Progress& progress) {
    const unsigned char* at = text + progress.consumed;
    const std::size_t available = size - progress.consumed;
    char16_t* const to = out + progress.produced;
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        to[0] = lead;
        progress.consumed += 1;
        progress.produced += 1;
        return true;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        if (available < 2 || !isContinuationByte(at[1])) {
            return false;
        }
        to[0] = static_cast<char16_t>(((lead & 0x1F) << 6) | (at[1] & 0x3F));
        progress.consumed += 2;
        progress.produced += 1;
        return true;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        if (available < 3 || !isContinuationByte(at[1]) || !isContinuationByte(at[2])) {
            return false;
        }
        const char32_t codePoint = ((lead & 0x0F) << 12) | ((at[1] & 0x3F) << 6) | (at[2] & 0x3F);
        if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        to[0] = static_cast<char16_t>(codePoint);
        progress.consumed += 3;
        progress.produced += 1;
        return true;
    }
    if (lead >= 0xF0 && lead < 0xF5) {
        if (available < 4 || !isContinuationByte(at[1]) || !isContinuationByte(at[2]) ||
            !isContinuationByte(at[3])) {
            return false;
        }
        const char32_t codePoint =
            ((lead & 0x07) << 18) | ((at[1] & 0x3F) << 12) | ((at[2] & 0x3F) << 6) | (at[3] & 0x3F);
        if (codePoint < 0x10000 || codePoint > 0x10FFFF) {
            return false;
        }
        const char32_t offset = codePoint - 0x10000;
        to[0] = static_cast<char16_t>(0xD800 + (offset >> 10));
        to[1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        progress.consumed += 4;
        progress.produced += 2;
        return true;
    }
    return false;
}

#if defined(KV_UTF8_BULK_X86)
// Sixteen ASCII bytes widened to units; false, writing nothing, when one of them is not ASCII.
inline bool widenSixteenAscii(const unsigned char* text, char16_t* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    if (_mm_movemask_epi8(bytes) != 0) {
        return false;
    }
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
}
#endif

Progress decodePortable(const unsigned char* text, std::size_t size, char16_t* out) {
    Progress progress{0, 0};
    while (progress.consumed < size) {
#if defined(KV_UTF8_BULK_X86)
        if (text[progress.consumed] < 0x80) {
            while (progress.consumed + 16 <= size &&
                   widenSixteenAscii(text + progress.consumed, out + progress.produced)) {
                progress.consumed += 16;
                progress.produced += 16;
            }
            while (progress.consumed < size && text[progress.consumed] < 0x80) {
                out[progress.produced++] = text[progress.consumed++];
            }
            if (progress.consumed == size) {
                break;
            }
        }
#endif
        if (!decodeOne(text, size, out, progress)) {
            break;
        }
    }
    return progress;
}

#if defined(KV_UTF8_BULK_X86)
// The block decode reads the text in sixteen-byte blocks at fixed steps, so that no block waits for the
// decode of the one before it. For every byte it builds the unit of the character that would end there (the
// byte itself, the one before it when it is a continuation byte, the one before that when both are), and
// keeps the units at the bytes where characters end, packed by a shuffle chosen from eight ends at a time.
// The last bytes of a block may begin a character that ends in the next one: the next block reaches back
// into this one for them.
struct LaneCompaction {
    std::array<std::array<std::uint8_t, 16>, 256> shuffles; // by a mask of eight lanes: the kept lanes first
    std::array<std::uint8_t, 256> counts;
};

constexpr LaneCompaction makeLaneCompaction() {
    LaneCompaction compaction{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned kept = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) == 0) {
                continue;
            }
            compaction.shuffles[mask][2 * kept] = static_cast<std::uint8_t>(2 * lane);
            compaction.shuffles[mask][2 * kept + 1] = static_cast<std::uint8_t>(2 * lane + 1);
            ++kept;
        }
        for (unsigned rest = 2 * kept; rest < 16; ++rest) {
            compaction.shuffles[mask][rest] = 0x80; // a shuffle index that gives zero
        }
        compaction.counts[mask] = static_cast<std::uint8_t>(kept);
    }
    return compaction;
}

alignas(16) constexpr LaneCompaction kUtf8BulkLaneCompaction = makeLaneCompaction();

// What a block needs of the block before it: its bytes, their kinds, payloads and continuation marks. All
// zero after a character boundary.
struct BlockCarry {
    __m128i bytes;
    __m128i kinds;
    __m128i payload;
    __m128i continuation;
};

// One block taken apart: the units of the characters ending at each byte, where characters start and end,
// and where the text is not well-formed UTF-8 or holds a four-byte character (which the block decode leaves
// to the plain tests).
struct DecodedBlock {
    __m128i lowUnits;  // bytes 0..7
    __m128i highUnits; // bytes 8..15
    unsigned starts;
    unsigned needsContinuationAfter; // the last bytes ask for a continuation byte in the next block
    unsigned unusual;
    BlockCarry carry;
};

__attribute__((target("ssse3"))) inline DecodedBlock decodeBlock(__m128i bytes, const BlockCarry& before) {
    const auto byteSet = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i highNibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), byteSet(0x0F));
    // By high nibble: ASCII keeps seven bits, continuation bytes six, two- and three-byte leads five and
    // four; F (four-byte and invalid leads) is never decoded here.
    const __m128i payloadMasks = _mm_setr_epi8(0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F,
                                               0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x00);
    // By high nibble: 1 when a continuation byte must follow, 2 when a second one must, 4 for F.
    const __m128i leadKinds = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 4);
    const __m128i kinds = _mm_shuffle_epi8(leadKinds, highNibbles);
    const __m128i payload = _mm_and_si128(bytes, _mm_shuffle_epi8(payloadMasks, highNibbles));
    const __m128i continuation = _mm_cmpeq_epi8(_mm_and_si128(bytes, byteSet(0xC0)), byteSet(0x80));

    // The byte before each byte, and the one before that, reaching into the block before.
    const __m128i kindsBefore = _mm_alignr_epi8(kinds, before.kinds, 15);
    const __m128i kindsTwoBefore = _mm_alignr_epi8(kinds, before.kinds, 14);
    const __m128i required =
        _mm_or_si128(_mm_and_si128(kindsBefore, byteSet(1)), _mm_and_si128(kindsTwoBefore, byteSet(2)));
    const __m128i misplaced = _mm_xor_si128(_mm_cmpgt_epi8(required, zero), continuation);
    // Over-long two-byte forms (C0, C1), over-long three-byte forms (E0 then 80..9F) and surrogates (ED then
    // A0..BF); signed comparisons, so 80..9F are the bytes below A0 that are not ASCII.
    const __m128i bytesBefore = _mm_alignr_epi8(bytes, before.bytes, 15);
    const __m128i overlongTwo = _mm_cmpeq_epi8(_mm_and_si128(bytes, byteSet(0xFE)), byteSet(0xC0));
    const __m128i overlongThree =
        _mm_and_si128(_mm_cmpeq_epi8(bytesBefore, byteSet(0xE0)), _mm_cmplt_epi8(bytes, byteSet(0xA0)));
    const __m128i surrogate =
        _mm_and_si128(_mm_cmpeq_epi8(bytesBefore, byteSet(0xED)), _mm_cmpgt_epi8(bytes, byteSet(0x9F)));
    const __m128i fourByteLead = _mm_cmpeq_epi8(kinds, byteSet(4));
    const __m128i unusual = _mm_or_si128(_mm_or_si128(misplaced, overlongTwo),
                                         _mm_or_si128(_mm_or_si128(overlongThree, surrogate), fourByteLead));

    // A character ending at a continuation byte takes the payload before it, and the one before that when
    // that is a continuation byte too.
    const __m128i continuationBefore = _mm_alignr_epi8(continuation, before.continuation, 15);
    const __m128i middle = _mm_and_si128(_mm_alignr_epi8(payload, before.payload, 15), continuation);
    const __m128i first = _mm_and_si128(_mm_alignr_epi8(payload, before.payload, 14),
                                        _mm_and_si128(continuation, continuationBefore));
    const __m128i lowPairs = _mm_unpacklo_epi8(payload, middle);
    const __m128i highPairs = _mm_unpackhi_epi8(payload, middle);
    const auto units = [&](__m128i pairs, __m128i firstBytes) {
        const __m128i last = _mm_and_si128(pairs, _mm_set1_epi16(0x007F));
        const __m128i shiftedMiddle = _mm_and_si128(_mm_srli_epi16(pairs, 2), _mm_set1_epi16(0x0FC0));
        return _mm_or_si128(_mm_or_si128(last, shiftedMiddle), _mm_slli_epi16(firstBytes, 12));
    };

    const unsigned needsOne = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(kinds, 7)));
    const unsigned needsTwo = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(kinds, 6)));
    return {units(lowPairs, _mm_unpacklo_epi8(first, zero)),
            units(highPairs, _mm_unpackhi_epi8(first, zero)),
            ~static_cast<unsigned>(_mm_movemask_epi8(continuation)) & 0xFFFF,
            (needsOne >> 15 | needsTwo >> 14) & 1,
            static_cast<unsigned>(_mm_movemask_epi8(unusual)),
            {bytes, kinds, payload, continuation}};
}

// Stores the units of the lanes in `ends` (a mask of eight) one after the other; returns their count. All
// eight lanes are stored: the caller's room covers them.
__attribute__((target("ssse3"))) inline unsigned storeLaneUnits(__m128i units, unsigned ends, char16_t* out) {
    const auto& shuffle = kUtf8BulkLaneCompaction.shuffles[ends];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_shuffle_epi8(units, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.data()))));
    return kUtf8BulkLaneCompaction.counts[ends];
}

// Stores the units of the characters ending at the bytes in `ends` (a mask of sixteen); returns their count.
// Sixteen units are stored: the caller's room covers them.
__attribute__((target("ssse3"))) inline unsigned storeEndingUnits(const DecodedBlock& block, unsigned ends,
                                                                  char16_t* out) {
    const unsigned low = storeLaneUnits(block.lowUnits, ends & 0xFF, out);
    return low + storeLaneUnits(block.highUnits, ends >> 8, out + low);
}

// Widens the ASCII blocks from `block` on, while a byte follows them; returns where they end.
__attribute__((target("ssse3"))) inline std::size_t
widenAsciiBlocks(const unsigned char* text, std::size_t size, std::size_t block, char16_t* out) {
    const std::size_t first = block;
    while (block + 16 < size && widenSixteenAscii(text + block, out + (block - first))) {
        block += 16;
    }
    return block;
}

// Blocks whose characters all have one to three bytes are decoded without a branch per character, so that
// text changing script every few characters runs as fast as text in one script. From a block with anything
// else the plain tests take over up to the first unusual byte, and stop at a malformed character.
__attribute__((target("ssse3"))) Progress decodeSsse3(const unsigned char* text, std::size_t size,
                                                      char16_t* out) {
    Progress progress{0, 0}; // `consumed`: where the first character not yet written starts
    const BlockCarry boundary{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                              _mm_setzero_si128()};
    BlockCarry carry = boundary;
    std::size_t block = 0;
    // The byte after a block tells whether its last character ends in it.
    while (block + 16 < size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + block));
        char16_t* const to = out + progress.produced;
        if (_mm_movemask_epi8(bytes) == 0 && progress.consumed == block) {
            block = widenAsciiBlocks(text, size, block, out + progress.produced);
            progress.produced += block - progress.consumed;
            progress.consumed = block;
            carry = boundary;
            continue;
        }
        const DecodedBlock decoded = decodeBlock(bytes, carry);
        const unsigned nextStarts = isContinuationByte(text[block + 16]) ? 0 : 1;
        const unsigned ends = decoded.starts >> 1 | nextStarts << 15;
        const unsigned unusual = decoded.unusual | (decoded.needsContinuationAfter & nextStarts) << 16;
        if (unusual == 0) {
            progress.produced += storeEndingUnits(decoded, ends, to);
            progress.consumed = nextStarts != 0
                                    ? block + 16
                                    : block + static_cast<unsigned>(std::bit_width(decoded.starts)) - 1;
            block += 16;
            carry = decoded.carry;
            continue;
        }
        // The characters that end two bytes or more before the first unusual one are whole and checked;
        // the plain tests go on from there to past that byte.
        const unsigned firstUnusual = static_cast<unsigned>(std::countr_zero(unusual));
        if (const unsigned whole = ends & ((1u << firstUnusual) - 1) >> 1; whole != 0) {
            progress.produced += storeEndingUnits(decoded, whole, to);
            progress.consumed = block + static_cast<unsigned>(std::bit_width(whole));
        }
        while (progress.consumed <= block + firstUnusual) {
            if (!decodeOne(text, size, out, progress)) {
                return progress;
            }
        }
        block = progress.consumed;
        carry = boundary;
    }
    while (progress.consumed < size && decodeOne(text, size, out, progress)) {
    }
    return progress;
}
#endif

using DecodeFunction = Progress (*)(const unsigned char*, std::size_t, char16_t*);

DecodeFunction kernelFunction(Kernel kernel) {
    switch (kernel) {
    case Kernel::kPortable:
        return decodePortable;
    case Kernel::kSsse3:
#if defined(KV_UTF8_BULK_X86)
        return decodeSsse3;
#else
        break;
#endif
    }
    return nullptr;
}

DecodeFunction bestKernel() {
    return kernelSupported(Kernel::kSsse3) ? kernelFunction(Kernel::kSsse3) : decodePortable;
}

} // namespace

bool kernelSupported(Kernel kernel) {
    switch (kernel) {
    case Kernel::kPortable:
        return true;
    case Kernel::kSsse3:
#if defined(KV_UTF8_BULK_X86)
        return cpuHasSsse3();
#else
        return false;
#endif
    }
    return false;
}

Progress decode(const unsigned char* text, std::size_t size, char16_t* out) {
    static const DecodeFunction function = bestKernel();
    return function(text, size, out);
}

Progress decode(Kernel kernel, const unsigned char* text, std::size_t size, char16_t* out) {
    KV_CHECK(kernelSupported(kernel));
    return kernelFunction(kernel)(text, size, out);
}

} // namespace utils::utf8_bulk
