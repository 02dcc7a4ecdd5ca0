#pragma once

// Batch kernels of the vector renderer: pure functions over caller-owned arrays that fill vertex, colour
// and index streams. They check nothing; the caller passes arrays of the stated lengths. A 2 x 3 affine
// transform is [m0, m1, m2, m3, m4, m5] and maps (x, y) to (m0 x + m2 y + m4, m1 x + m3 y + m5).

#include "vg/stash_quad.h"

#include <cstddef>
#include <cstdint>

namespace vg {

// dst[i] = transform(src[i]); points are packed (x, y) pairs. src and dst may be the same array.
void transformPoints2D(const float* src, std::uint32_t count, float* dst, const float* transform);

// Four transformed corners per quad, in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
void expandTextQuads(const StashQuad* quads, std::uint32_t count, const float* transform, float* dst);

// dst[i] = src[i] + base, wrapping in 16 bits.
void offsetIndices16(const std::uint16_t* src, std::uint32_t count, std::uint16_t* dst, std::uint16_t base);

// For quad q the indices b, b+1, b+2, b, b+2, b+3 with b = base + 4 q (16-bit).
void writeQuadIndices(std::uint16_t* dst, std::uint32_t quadCount, std::uint16_t base);

void fill32(void* dst, std::uint32_t count, const void* value);
void fill64(void* dst, std::uint32_t count, const void* value);

// Inverse of an affine transform, computed in double precision. A transform whose determinant lies within
// 1e-6 of zero is singular: the identity is written and false returned.
bool invertAffine2x3(const float* transform, float* inverse);

inline void vgMemCopy(void* dst, const void* src, std::size_t bytes);
inline void vgMemSet(void* dst, int byte, std::size_t bytes);
inline int vgMemCompare(const void* a, const void* b, std::size_t bytes);

} // namespace vg

#include <cstring>

namespace vg {
inline void vgMemCopy(void* dst, const void* src, std::size_t bytes) {
    if (bytes != 0) {
        std::memcpy(dst, src, bytes);
    }
}
inline void vgMemSet(void* dst, int byte, std::size_t bytes) {
    if (bytes != 0) {
        std::memset(dst, byte, bytes);
    }
}
inline int vgMemCompare(const void* a, const void* b, std::size_t bytes) {
    return bytes == 0 ? 0 : std::memcmp(a, b, bytes);
}
} // namespace vg
