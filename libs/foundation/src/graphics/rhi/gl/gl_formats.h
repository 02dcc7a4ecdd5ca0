#pragma once

// How each RHI format is stored, transferred and read as a vertex attribute in OpenGL.

#include "gfx/rhi/rhi_format.h"

#include <GL/glcorearb.h>

namespace gfx::gl {

enum class ClearKind { Float, Int, Uint };

struct GLFormat {
    GLenum internalFormat; // 0: no single native format (UNKNOWN, NV12)
    GLenum pixelFormat;    // client-side layout for uploads and read-backs
    GLenum pixelType;
    GLint attribComponents; // 0: not usable as a vertex attribute
    GLenum attribType;
    GLboolean attribNormalized;
    bool attribInteger;
    ClearKind clearKind;
};

const GLFormat& glFormat(ERHIFormat format);

bool isDepthFormat(ERHIFormat format);
bool hasStencil(ERHIFormat format);

// Bytes of one texel as stored: YUY2 is stored as RGBA8 at half width.
std::uint32_t storedTexelSize(ERHIFormat format);

} // namespace gfx::gl
