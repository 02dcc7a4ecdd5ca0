#pragma once

// RHI buffers, textures and texture resource descriptors (shader views of a texture).
//
// Texture rows are stored top row first and texture coordinate v = 0 is the top row, as in the render
// system's clip space (y up, depth 0 to 1). NV12 textures hold two planes: a descriptor with view format
// R8_UNORM (or 0) reads the luma plane, one with RG8_UNORM the chroma plane; their data (initial data,
// updates, mappings) is the luma plane followed by the chroma plane at row pitch x height. YUY2 textures are
// stored as RGBA8 at half the width: a shader reads (Y0, Cb, Y1, Cr) per texel.

#include "gfx/gfx_fwd.h"
#include "gfx/rhi/rhi_device.h"
#include "gfx/rhi/rhi_format.h"

#include <cstdint>

namespace gfx {

enum class ERHIBufferKind : std::uint32_t { Vertex = 0, Index = 1, Constant = 2, None = 3 };
enum class ERHIBufferUsage : std::uint32_t { Immutable = 0, Default = 1, Dynamic = 2, DefaultAlt = 3 };
enum class ERHICpuAccess : std::uint32_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

struct RHIBufferDesc {
    ERHIBufferKind kind = ERHIBufferKind::Vertex;
    ERHIBufferUsage usage = ERHIBufferUsage::Default;
    ERHICpuAccess cpuAccess = ERHICpuAccess::None;
    std::uint32_t reserved = 0;
    std::uint64_t stride = 0; // bytes per element; 2 or 4 for index buffers
    std::uint64_t sizeInBytes = 0;
    const void* initialData = nullptr; // sizeInBytes bytes, or null
    const char* debugName = nullptr;
};

enum class ERHITextureType : std::uint32_t {
    Texture1D = 0,
    Texture2D = 1,
    Texture2DMultisample = 2,
    Texture2DArray = 3,
    TextureCube = 4,
    Texture3D = 5,
};

// Usage bits of RHITextureDesc::usage.
inline constexpr std::uint32_t kRHITextureUsageSampled = 1;
inline constexpr std::uint32_t kRHITextureUsageRenderTarget = 2;
inline constexpr std::uint32_t kRHITextureUsageDepthStencil = 4;

struct RHITextureDesc {
    ERHITextureType type = ERHITextureType::Texture2D;
    ERHIFormat format = ERHIFormat::UNKNOWN;
    std::uint32_t usage = kRHITextureUsageSampled;
    std::uint32_t width = 0;
    std::uint32_t height = 1;
    std::uint32_t depth = 1;
    std::uint32_t mipCount = 1; // 0: the full chain
    std::uint32_t layerCount = 1;
    std::uint32_t sampleCount = 1;
    std::uint32_t userWords[3] = {}; // kept with the texture, not read by the RHI
};

// Initial data of one subresource. Records come mip-major: record i is mip i / layerCount of layer
// i % layerCount.
struct RHISubresourceData {
    const void* data = nullptr;
    std::uint64_t byteSize = 0;
    std::uint64_t rowPitch = 0;
    std::uint64_t slicePitch = 0;
};

struct RHITextureRegion {
    std::uint32_t layer = 0;
    std::uint32_t mipLevel = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0; // 0 counts as 1
    std::uint32_t depth = 0;  // 0 counts as 1
};

enum class ERHIMapAccess : std::uint32_t { Read = 1, Write = 2, ReadWrite = 3 };

struct RHITextureMapping {
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t depthPitch = 0;
};

struct RHITextureResourceDescriptorDesc {
    ERHIFormat viewFormat = ERHIFormat::UNKNOWN; // UNKNOWN: the texture's own format
    RHITexture* texture = nullptr;
};

// Buffers.
RHIBuffer* rhiCreateBuffer(RHIDevice* device, const RHIBufferDesc& desc);
void rhiDestroyBuffer(RHIBuffer* buffer);
const RHIBufferDesc& rhiBufferGetDesc(const RHIBuffer* buffer);
// Writes byteCount bytes at byteOffset.
void rhiBufferUpdateData(RHICommandBuffer* cmd, RHIBuffer* buffer, const void* data, std::uint64_t byteCount,
                         std::uint64_t byteOffset);
void rhiBufferCopy(RHICommandBuffer* cmd, RHIBuffer* source, std::uint32_t sourceOffset,
                   RHIBuffer* destination, std::uint32_t destinationOffset, std::uint32_t byteCount);

// Textures. A failed native creation still returns the object, without a native texture.
RHITexture* rhiCreateTexture(RHIDevice* device, const RHITextureDesc& desc, const RHISubresourceData* data,
                             std::int32_t count);
// Wraps a 2D (or 2D array) texture name of the device's context. The RHI texture does not own it: destroying
// the RHI texture leaves the native texture to its creator.
RHITexture* rhiCreateTextureFromNative(RHIDevice* device, std::uint32_t nativeTexture);
// The description a native texture would get from rhiCreateTextureFromNative; false when the name is not a
// texture. Runs on the owning thread.
bool rhiDescribeNativeTexture(RHIDevice* device, std::uint32_t nativeTexture, RHITextureDesc* out);
void rhiDestroyTexture(RHITexture* texture);
const RHITextureDesc& rhiTextureGetDesc(const RHITexture* texture);
// The description's mip count, or for 0 the smallest k with width >> k <= 2 (at least 1).
std::uint32_t rhiTextureGetMipCount(const RHITexture* texture);
void rhiTextureUpdateData(RHICommandBuffer* cmd, RHITexture* texture, const RHITextureRegion& region,
                          const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch);
// Maps mip 0 of a 1D or 2D texture through a CPU copy, every layer of a 2D texture of several layers one
// after the other at the depth pitch; calls alternate strictly with unmap.
RHITextureMapping rhiTextureMap(RHICommandBuffer* cmd, RHITexture* texture, ERHIMapAccess access);
// Writes the copy back for Write and ReadWrite mappings, then frees it.
void rhiTextureUnmap(RHICommandBuffer* cmd, RHITexture* texture);
void rhiTextureGenerateMipMaps(RHICommandBuffer* cmd, RHITexture* texture);

// Texture resource descriptors.
RHITextureResourceDescriptor*
rhiCreateTextureResourceDescriptor(RHIDevice* device, const RHITextureResourceDescriptorDesc& desc);
void rhiDestroyTextureResourceDescriptor(RHITextureResourceDescriptor* descriptor);

} // namespace gfx
