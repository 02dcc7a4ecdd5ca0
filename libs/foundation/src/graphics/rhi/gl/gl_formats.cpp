#include "graphics/rhi/gl/gl_formats.h"

#include "utils/assert.h"

#include <array>

namespace gfx {
namespace gl {
namespace {

constexpr GLboolean N = GL_TRUE;
constexpr GLboolean U = GL_FALSE;
constexpr ClearKind CF = ClearKind::Float;
constexpr ClearKind CI = ClearKind::Int;
constexpr ClearKind CU = ClearKind::Uint;

// Indexed by ERHIFormat value.
constexpr std::array<GLFormat, kRHIFormatCount> kGLFormats = {{
    {0, 0, 0, 0, 0, U, false, CF},                                                     // UNKNOWN
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, GL_UNSIGNED_BYTE, N, false, CF},              // R8_UNORM
    {GL_R8_SNORM, GL_RED, GL_BYTE, 1, GL_BYTE, N, false, CF},                          // R8_SNORM
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, GL_UNSIGNED_BYTE, U, true, CU},     // R8_UINT
    {GL_R8I, GL_RED_INTEGER, GL_BYTE, 1, GL_BYTE, U, true, CI},                        // R8_SINT
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, GL_UNSIGNED_BYTE, N, false, CF},              // RG8_UNORM
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 2, GL_BYTE, N, false, CF},                          // RG8_SNORM
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2, GL_UNSIGNED_BYTE, U, true, CU},     // RG8_UINT
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2, GL_BYTE, U, true, CI},                        // RG8_SINT
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, GL_UNSIGNED_BYTE, N, false, CF},          // RGBA8_UNORM
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, GL_BYTE, N, false, CF},                      // RGBA8_SNORM
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, GL_UNSIGNED_BYTE, U, true, CU}, // RGBA8_UINT
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, GL_BYTE, U, true, CI},                    // RGBA8_SINT
    // Stored as RGBA8; the transfer swaps red and blue, so memory holds B, G, R, A as the format says.
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, GL_UNSIGNED_BYTE, N, false, CF},       // BGRA8_UNORM
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1, GL_UNSIGNED_SHORT, N, false, CF},              // R16_UNORM
    {GL_R16_SNORM, GL_RED, GL_SHORT, 1, GL_SHORT, N, false, CF},                          // R16_SNORM
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1, GL_UNSIGNED_SHORT, U, true, CU},     // R16_UINT
    {GL_R16I, GL_RED_INTEGER, GL_SHORT, 1, GL_SHORT, U, true, CI},                        // R16_SINT
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 1, GL_HALF_FLOAT, U, false, CF},                     // R16_FLOAT
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 2, GL_UNSIGNED_SHORT, N, false, CF},              // RG16_UNORM
    {GL_RG16_SNORM, GL_RG, GL_SHORT, 2, GL_SHORT, N, false, CF},                          // RG16_SNORM
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 2, GL_UNSIGNED_SHORT, U, true, CU},     // RG16_UINT
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT, 2, GL_SHORT, U, true, CI},                        // RG16_SINT
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 2, GL_HALF_FLOAT, U, false, CF},                     // RG16_FLOAT
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, GL_UNSIGNED_SHORT, N, false, CF},          // RGBA16_UNORM
    {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 4, GL_SHORT, N, false, CF},                      // RGBA16_SNORM
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 4, GL_UNSIGNED_SHORT, U, true, CU}, // RGBA16_UINT
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 4, GL_SHORT, U, true, CI},                    // RGBA16_SINT
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4, GL_HALF_FLOAT, U, false, CF},                 // RGBA16_FLOAT
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, GL_UNSIGNED_INT, U, true, CU},         // R32_UINT
    {GL_R32I, GL_RED_INTEGER, GL_INT, 1, GL_INT, U, true, CI},                            // R32_SINT
    {GL_R32F, GL_RED, GL_FLOAT, 1, GL_FLOAT, U, false, CF},                               // R32_FLOAT
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 2, GL_UNSIGNED_INT, U, true, CU},         // RG32_UINT
    {GL_RG32I, GL_RG_INTEGER, GL_INT, 2, GL_INT, U, true, CI},                            // RG32_SINT
    {GL_RG32F, GL_RG, GL_FLOAT, 2, GL_FLOAT, U, false, CF},                               // RG32_FLOAT
    {GL_RGB32F, GL_RGB, GL_FLOAT, 3, GL_FLOAT, U, false, CF},                             // RGB32_FLOAT
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4, GL_UNSIGNED_INT, U, true, CU},     // RGBA32_UINT
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 4, GL_INT, U, true, CI},                        // RGBA32_SINT
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, GL_FLOAT, U, false, CF},                           // RGBA32_FLOAT
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 0, 0, U, false, CF},    // D16_UNORM
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0, 0, U, false, CF},    // D24_UNORM_S8_UINT
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 0, 0, U, false, CF},            // D32_FLOAT
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0, 0, U, false, CF},
    // NV12 keeps its planes in two textures (R8 luma, RG8 chroma); the entry describes the luma plane.
    {0, GL_RED, GL_UNSIGNED_BYTE, 0, 0, U, false, CF},         // NV12
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, U, false, CF}, // YUY2
}};

} // namespace

const GLFormat& glFormat(ERHIFormat format) {
    const auto index = static_cast<std::uint32_t>(format);
    return index < kRHIFormatCount ? kGLFormats[index] : kGLFormats[0];
}

bool isDepthFormat(ERHIFormat format) {
    return format == ERHIFormat::D16_UNORM || format == ERHIFormat::D24_UNORM_S8_UINT ||
           format == ERHIFormat::D32_FLOAT || format == ERHIFormat::D32_FLOAT_S8X24_UINT;
}

bool hasStencil(ERHIFormat format) {
    return format == ERHIFormat::D24_UNORM_S8_UINT || format == ERHIFormat::D32_FLOAT_S8X24_UINT;
}

std::uint32_t storedTexelSize(ERHIFormat format) {
    switch (format) {
    case ERHIFormat::NV12:
        return 1;
    case ERHIFormat::YUY2:
        return 4;
    default:
        return rhiFormatByteSize(format);
    }
}

} // namespace gl

ERHIFormat rhiFormatFromNative(std::uint32_t nativeFormat) {
    for (std::uint32_t i = 0; i < kRHIFormatCount; ++i) {
        if (gl::kGLFormats[i].internalFormat == nativeFormat) {
            return static_cast<ERHIFormat>(i);
        }
    }
    KV_FAIL("Mapping to RHI format not possible!");
}

} // namespace gfx
