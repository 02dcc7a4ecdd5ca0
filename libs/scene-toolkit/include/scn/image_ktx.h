#pragma once

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"

#include <cstdint>

namespace gfx {

// Image files into textures of the render system. KTX 1.1 files become textures of the kind their header
// describes (1-D, 2-D, 2-D array, cube map, 3-D) with all their levels; PNG and JPEG become 2-D RGBA8
// textures with one level; DDS files are recognised and give no texture. Every failure gives the handle 0;
// nothing is created for a file that is damaged or ends early. `outSize`, when given, receives width and
// height.

inline constexpr std::uint32_t kKtxHeaderSize = 64;
// The largest texture accepted from a file: each dimension, the depth and layers of a texture, and its bytes.
inline constexpr std::uint32_t kKtxMaxDimension = 16384;
inline constexpr std::uint32_t kKtxMaxDepthOrLayers = 2048;
inline constexpr std::uint64_t kKtxMaxBytes = std::uint64_t{1} << 30;

// By the path's ending, compared case-sensitively: ".ktx", ".dds", anything else an image.
ResourceHandle loadTextureFile(ResourceContext* context, io::IOManager* ioManager, const char* path,
                               std::uint32_t outSize[2]);
// By content: the KTX identifier, "DDS ", anything else an image.
ResourceHandle loadTextureFromMemory(ResourceContext* context, const void* data, std::uint64_t size,
                                     std::uint32_t outSize[2]);
ResourceHandle readKtxTexture(ResourceContext* context, io::IReadStream& stream, std::uint32_t outSize[2]);
// Reads the magic and the headers; always 0.
ResourceHandle readDdsTexture(ResourceContext* context, io::IReadStream& stream);
ResourceHandle readImageTexture(ResourceContext* context, io::IReadStream& stream, std::uint32_t outSize[2]);

// The texture format of a KTX glInternalFormat and glType; UNKNOWN for a format the reader does not take.
ERHIFormat ktxTextureFormat(std::uint32_t glInternalFormat, std::uint32_t glType);

} // namespace gfx
