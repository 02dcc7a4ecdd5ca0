#pragma once

// Handles and descriptions shared by every user of the render system.

#include "gfx/rhi/rhi.h"

#include <cstdint>

namespace gfx {

// Bits 0-3 kind, bits 4-11 generation (never 0 for a live handle), bits 12-31 slot index.
struct ResourceHandle {
    std::uint32_t id = 0;

    bool valid() const { return id != 0; }
    friend bool operator==(ResourceHandle a, ResourceHandle b) { return a.id == b.id; }
};

inline constexpr ResourceHandle RENDER_RESOURCE_INVALID{0};

enum class ResourceKind : std::uint32_t {
    Shader = 1,
    Image = 2,
    Buffer = 3,
    ResourceDescriptor = 4,
    FrameBuffer = 5,
    Sampler = 6,
    SwapChain = 7,
};

inline ResourceKind handleKind(ResourceHandle h) {
    return static_cast<ResourceKind>(h.id & 0xF);
}
inline std::uint32_t handleGeneration(ResourceHandle h) {
    return (h.id >> 4) & 0xFF;
}
inline std::uint32_t handleSlot(ResourceHandle h) {
    return h.id >> 12;
}
inline ResourceHandle makeHandle(ResourceKind kind, std::uint32_t generation, std::uint32_t slot) {
    return {(slot << 12) | ((generation & 0xFF) << 4) | static_cast<std::uint32_t>(kind)};
}

// An image as the render system keeps it. With a native texture (a texture name of the device's context,
// not owned) creation wraps it instead of creating one.
struct ImageDescriptor {
    RHITextureDesc desc;
    std::uint32_t nativeTexture = 0;
};

// Render-system buffer usage codes; creation translates them into the RHI's usage.
inline constexpr std::uint32_t kBufferUsageDefault = 0;
inline constexpr std::uint32_t kBufferUsageImmutable = 1;
inline constexpr std::uint32_t kBufferUsageDynamic = 2;
inline constexpr std::uint32_t kBufferUsageDynamicAlt = 3;

struct BufferDescriptor {
    std::uint32_t type = 0; // 0 vertex, 1 index, 2 constant; passed to the RHI unchanged
    std::uint32_t usage = kBufferUsageDefault;
    std::uint32_t cpuAccess = 0;
    std::uint64_t stride = 0;
    std::uint64_t sizeInBytes = 0;
    const void* initialData = nullptr; // sizeInBytes bytes, or null
    const char* debugName = nullptr;   // a static text
    std::uint32_t reserved = 0;
    void* nativeBuffer = nullptr; // must be null: wrapping native buffers is not supported
};

// Like RHIFrameBufferAttachment with handles in place of RHI textures.
struct FrameBufferAttachment {
    ResourceHandle image;
    std::uint32_t mipLevel = 0;
    std::uint32_t firstArraySlice = 0;
    std::uint32_t arraySliceCount = kRHIAllArraySlices;
    std::uint32_t loadAction = kRHILoadActionLoad;
    std::uint32_t storeAction = kRHIStoreActionStore;
    RHIClearValue clear = {};
    ResourceHandle resolveImage; // used only with kRHIStoreActionResolve
};

inline constexpr std::uint32_t kMaxColorAttachments = 4;

struct FrameBufferDescription {
    FrameBufferAttachment colorAttachments[kMaxColorAttachments];
    std::uint32_t colorAttachmentCount = 0;
    FrameBufferAttachment depthAttachment;
    const char* debugName = nullptr; // a static text
};

inline constexpr std::uint32_t kMaxDescriptorBindings = 8;

struct BufferBinding {
    std::uint32_t reserved = 0;
    ResourceHandle buffer;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct ImageBinding {
    ResourceHandle image;
    ERHIFormat viewFormat = ERHIFormat::UNKNOWN; // UNKNOWN: the image's own format
};

struct ResourceDescriptorDescription {
    std::uint8_t bufferCount = 0;
    std::uint8_t imageCount = 0;
    std::uint8_t samplerCount = 0;
    BufferBinding buffers[kMaxDescriptorBindings];
    ImageBinding images[kMaxDescriptorBindings];
    ResourceHandle samplers[kMaxDescriptorBindings];
};

struct SwapChainRecord {
    ResourceHandle frameBuffer;
    RHISwapChainRequest request;
    RHISwapChainDesc desc;
};

// Where a draw call finds its constants: bytes [offset, offset + size) of a render context's constant
// stream. A size of 0 means the slot is unused.
struct ConstantReference {
    std::uint32_t renderContextId = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Counters of one execution of the commit queue.
struct FrameStats {
    std::uint32_t passes = 0;
    std::uint32_t drawCalls = 0;
    std::uint32_t triangles = 0;
    std::uint32_t stateSettings = 0;
    std::uint32_t clears = 0;
    std::uint64_t constantDataBytes = 0;
    std::uint64_t imageDataBytes = 0;
    std::uint64_t bufferDataBytes = 0;
};

} // namespace gfx
