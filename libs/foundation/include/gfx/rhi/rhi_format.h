#pragma once

// The render system's pixel and vertex-element formats. Values are stored in files (shader libraries, image
// descriptors) and must not change.

#include <cstdint>

namespace gfx {

enum class ERHIFormat : std::uint32_t {
    UNKNOWN = 0,
    R8_UNORM = 1,
    R8_SNORM = 2,
    R8_UINT = 3,
    R8_SINT = 4,
    RG8_UNORM = 5,
    RG8_SNORM = 6,
    RG8_UINT = 7,
    RG8_SINT = 8,
    RGBA8_UNORM = 9,
    RGBA8_SNORM = 10,
    RGBA8_UINT = 11,
    RGBA8_SINT = 12,
    BGRA8_UNORM = 13,
    R16_UNORM = 14,
    R16_SNORM = 15,
    R16_UINT = 16,
    R16_SINT = 17,
    R16_FLOAT = 18,
    RG16_UNORM = 19,
    RG16_SNORM = 20,
    RG16_UINT = 21,
    RG16_SINT = 22,
    RG16_FLOAT = 23,
    RGBA16_UNORM = 24,
    RGBA16_SNORM = 25,
    RGBA16_UINT = 26,
    RGBA16_SINT = 27,
    RGBA16_FLOAT = 28,
    R32_UINT = 29,
    R32_SINT = 30,
    R32_FLOAT = 31,
    RG32_UINT = 32,
    RG32_SINT = 33,
    RG32_FLOAT = 34,
    RGB32_FLOAT = 35,
    RGBA32_UINT = 36,
    RGBA32_SINT = 37,
    RGBA32_FLOAT = 38,
    D16_UNORM = 39,
    D24_UNORM_S8_UINT = 40,
    D32_FLOAT = 41,
    D32_FLOAT_S8X24_UINT = 42,
    // Two planes: full-size 8-bit luma, then half-size interleaved chroma (Cb, Cr).
    NV12 = 43,
    // Packed 4:2:2, two pixels in four bytes (Y0, Cb, Y1, Cr).
    YUY2 = 44,
};

inline constexpr std::uint32_t kRHIFormatCount = 45;

// Sizes and channel layout of one format, as the image size helpers need them.
struct RHIFormatInfo {
    ERHIFormat format;
    std::uint32_t bitsPerPixel;
    std::uint32_t componentCount;
    std::uint32_t isSigned;
};

// Byte size of one element (one pixel, or one vertex attribute); 0 for UNKNOWN, NV12 and YUY2.
std::uint32_t rhiFormatByteSize(ERHIFormat format);

// Bits per pixel, channel count and signedness; a format outside the table gives the UNKNOWN entry.
const RHIFormatInfo& rhiFormatInfo(ERHIFormat format);

// The RHI format whose native (OpenGL internal) format is `nativeFormat`: the first match in table order.
// A native format outside the table is a programmer error (fatal check).
ERHIFormat rhiFormatFromNative(std::uint32_t nativeFormat);

} // namespace gfx
