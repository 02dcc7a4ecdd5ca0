#include "vg/batch_kernels.h"

#include <emmintrin.h>

namespace vg {

namespace {

inline void transformPoint(const float* t, float x, float y, float* out) {
    out[0] = t[0] * x + t[2] * y + t[4];
    out[1] = t[1] * x + t[3] * y + t[5];
}

} // namespace

void transformPoints2D(const float* src, std::uint32_t count, float* dst, const float* t) {
    // Two points per register, x * (m0, m1) + y * (m2, m3) + (m4, m5): the same products and sums, in the
    // same order, as the scalar formula, so both paths give identical results.
    const __m128 colX = _mm_setr_ps(t[0], t[1], t[0], t[1]);
    const __m128 colY = _mm_setr_ps(t[2], t[3], t[2], t[3]);
    const __m128 trans = _mm_setr_ps(t[4], t[5], t[4], t[5]);
    std::uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128 p = _mm_loadu_ps(src + i * 2);
        const __m128 xs = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 ys = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(colX, xs), _mm_mul_ps(colY, ys)), trans);
        _mm_storeu_ps(dst + i * 2, r);
    }
    for (; i < count; ++i) {
        const float x = src[i * 2];
        const float y = src[i * 2 + 1];
        transformPoint(t, x, y, dst + i * 2);
    }
}

void expandTextQuads(const StashQuad* quads, std::uint32_t count, const float* t, float* dst) {
    for (std::uint32_t q = 0; q < count; ++q) {
        const StashQuad& s = quads[q];
        const float corners[8] = {s.x0, s.y0, s.x1, s.y0, s.x1, s.y1, s.x0, s.y1};
        transformPoints2D(corners, 4, dst + q * 8, t);
    }
}

void offsetIndices16(const std::uint16_t* src, std::uint32_t count, std::uint16_t* dst, std::uint16_t base) {
    if (base == 0) {
        vgMemCopy(dst, src, count * sizeof(std::uint16_t));
        return;
    }
    const __m128i add = _mm_set1_epi16(static_cast<short>(base));
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi16(v, add));
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<std::uint16_t>(src[i] + base);
    }
}

void writeQuadIndices(std::uint16_t* dst, std::uint32_t quadCount, std::uint16_t base) {
    for (std::uint32_t q = 0; q < quadCount; ++q) {
        const auto b = static_cast<std::uint16_t>(base + 4 * q);
        std::uint16_t* o = dst + q * 6;
        o[0] = b;
        o[1] = static_cast<std::uint16_t>(b + 1);
        o[2] = static_cast<std::uint16_t>(b + 2);
        o[3] = b;
        o[4] = static_cast<std::uint16_t>(b + 2);
        o[5] = static_cast<std::uint16_t>(b + 3);
    }
}

void fill32(void* dst, std::uint32_t count, const void* value) {
    std::uint32_t v;
    vgMemCopy(&v, value, sizeof v);
    auto* out = static_cast<unsigned char*>(dst);
    for (std::uint32_t i = 0; i < count; ++i) {
        vgMemCopy(out + i * 4, &v, sizeof v);
    }
}

void fill64(void* dst, std::uint32_t count, const void* value) {
    std::uint64_t v;
    vgMemCopy(&v, value, sizeof v);
    auto* out = static_cast<unsigned char*>(dst);
    for (std::uint32_t i = 0; i < count; ++i) {
        vgMemCopy(out + i * 8, &v, sizeof v);
    }
}

bool invertAffine2x3(const float* t, float* inverse) {
    const double m0 = t[0], m1 = t[1], m2 = t[2], m3 = t[3], m4 = t[4], m5 = t[5];
    const double det = m0 * m3 - m1 * m2;
    if (det > -1e-6 && det < 1e-6) {
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        vgMemCopy(inverse, identity, sizeof identity);
        return false;
    }
    const double inv = 1.0 / det;
    inverse[0] = static_cast<float>(m3 * inv);
    inverse[1] = static_cast<float>(-m1 * inv);
    inverse[2] = static_cast<float>(-m2 * inv);
    inverse[3] = static_cast<float>(m0 * inv);
    inverse[4] = static_cast<float>((m2 * m5 - m3 * m4) * inv);
    inverse[5] = static_cast<float>((m1 * m4 - m0 * m5) * inv);
    return true;
}

} // namespace vg
