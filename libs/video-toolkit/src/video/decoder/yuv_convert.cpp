#include "video/decoder/frame_transfer.h"

#include "utils/profiler.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_HAVE_X86 1
#endif

namespace video {
namespace {

#ifdef KV_HAVE_X86
// 16 output pairs per step (two 16-byte stores).
void interleaveSse2(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t columns, uint8_t offset) {
    const __m128i bias = _mm_set1_epi8(static_cast<char>(offset));
    uint32_t x = 0;
    for (; x + 16 <= columns; x += 16) {
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
        const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x),
                         _mm_add_epi8(_mm_unpacklo_epi8(cb, cr), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16),
                         _mm_add_epi8(_mm_unpackhi_epi8(cb, cr), bias));
    }
    for (; x + 8 <= columns; x += 8) {
        const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x));
        const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x),
                         _mm_add_epi8(_mm_unpacklo_epi8(cb, cr), bias));
    }
}

// 32 output pairs per step; unpack works within 128-bit lanes, so the inputs are pre-permuted.
__attribute__((target("avx2"))) void interleaveAvx2(const uint8_t* u, const uint8_t* v, uint8_t* out,
                                                    uint32_t columns, uint8_t offset) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(offset));
    uint32_t x = 0;
    for (; x + 32 <= columns; x += 32) {
        const __m256i cb =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x)), 0xD8);
        const __m256i cr =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                            _mm256_add_epi8(_mm256_unpacklo_epi8(cb, cr), bias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32),
                            _mm256_add_epi8(_mm256_unpackhi_epi8(cb, cr), bias));
    }
    if (x < columns) {
        interleaveSse2(u + x, v + x, out + 2 * x, columns - x, offset);
    }
}

using InterleaveFunction = void (*)(const uint8_t*, const uint8_t*, uint8_t*, uint32_t, uint8_t);

InterleaveFunction selectInterleave() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? interleaveAvx2 : interleaveSse2;
}
#endif

} // namespace

void interleaveChromaPlain(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t columns,
                           uint8_t offset) {
    for (uint32_t x = 0; x < columns; ++x) {
        out[2 * x] = static_cast<uint8_t>(u[x] + offset);
        out[2 * x + 1] = static_cast<uint8_t>(v[x] + offset);
    }
}

void convertYUV420PtoNV12(const FramePlanes& planes, uint8_t* lumaDest, uint32_t lumaDestPitch,
                          uint8_t* chromaDest, uint32_t chromaDestPitch, uint32_t chromaFormat) {
    KV_PROFILE_ZONE_FMT("convertYUV420PtoNV12 (%d x %d)", int(planes.width), int(planes.height));
    if (lumaDest != nullptr) {
        KV_PROFILE_ZONE("copy Y plane");
        const uint8_t* source = planes.luma;
        for (uint32_t row = 0; row < planes.height; ++row) {
            std::memcpy(lumaDest, source, planes.width);
            source += planes.lumaPitch;
            lumaDest += lumaDestPitch;
        }
    }
    if (planes.chromaU == nullptr || planes.chromaV == nullptr) {
        return;
    }
    const uint32_t rows = planes.height / 2u;
    const uint32_t columns = planes.width / 2u;
    const uint8_t offset = chromaFormat == kChromaFormatSigned ? 128 : 0;
    const uint8_t* u = planes.chromaU;
    const uint8_t* v = planes.chromaV;
#ifdef KV_HAVE_X86
    if (columns % 8 == 0) {
        KV_PROFILE_ZONE("interleave UV (vector)");
        static const InterleaveFunction interleave = selectInterleave();
        for (uint32_t row = 0; row < rows; ++row) {
            interleave(u, v, chromaDest, columns, offset);
            u += planes.chromaUPitch;
            v += planes.chromaVPitch;
            chromaDest += chromaDestPitch;
        }
        return;
    }
#endif
    KV_PROFILE_ZONE("interleave UV (plain)");
    for (uint32_t row = 0; row < rows; ++row) {
        interleaveChromaPlain(u, v, chromaDest, columns, offset);
        u += planes.chromaUPitch;
        v += planes.chromaVPitch;
        chromaDest += chromaDestPitch;
    }
}

} // namespace video
