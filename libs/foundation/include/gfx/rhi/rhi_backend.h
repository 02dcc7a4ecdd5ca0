#pragma once

// The seam between the RHI functions and the backend that implements them. A device is created on a backend
// (the OpenGL one unless another is given); every object it hands out starts with that backend, and each RHI
// function forwards to the backend of the object it is called on. Backends derive their own records from the
// object heads below and fill an RHIBackend table, usually with rhiBackendEntry<&function>.

#include "gfx/gfx_fwd.h"
#include "gfx/rhi/rhi.h"

namespace gfx {

// The head every RHI object record starts with.
struct RHIObjectHead {
    const RHIBackend* backend = nullptr;
};

struct RHIDevice : RHIObjectHead {};
struct RHICommandContext : RHIObjectHead {};
struct RHICommandBuffer : RHIObjectHead {};
struct RHIBuffer : RHIObjectHead {};
struct RHITexture : RHIObjectHead {};
struct RHITextureResourceDescriptor : RHIObjectHead {};
struct RHITextureSampler : RHIObjectHead {};
struct RHIRenderPipelineState : RHIObjectHead {};
struct RHIFrameBuffer : RHIObjectHead {};
struct RHISwapChain : RHIObjectHead {};

// One entry per RHI function, with the function's own parameters.
struct RHIBackend {
    const char* name;

    RHIDevice* (*createDevice)(utils::IHeap* heap);
    void (*destroyDevice)(RHIDevice* device);
    const RHIDeviceCaps& (*getCaps)(const RHIDevice* device);
    RHICommandContext* (*getCommandContext)(RHIDevice* device);
    RHICommandBuffer* (*getCommandBuffer)(RHICommandContext* context, std::uint32_t index);
    void* (*getNativeDevice)(RHIDevice* device);
    void (*collectDeferredReleases)(RHIDevice* device);

    RHIBuffer* (*createBuffer)(RHIDevice* device, const RHIBufferDesc& desc);
    void (*destroyBuffer)(RHIBuffer* buffer);
    const RHIBufferDesc& (*bufferGetDesc)(const RHIBuffer* buffer);
    void (*bufferUpdateData)(RHICommandBuffer* cmd, RHIBuffer* buffer, const void* data,
                             std::uint64_t byteCount, std::uint64_t byteOffset);
    void (*bufferCopy)(RHICommandBuffer* cmd, RHIBuffer* source, std::uint32_t sourceOffset,
                       RHIBuffer* destination, std::uint32_t destinationOffset, std::uint32_t byteCount);

    RHITexture* (*createTexture)(RHIDevice* device, const RHITextureDesc& desc,
                                 const RHISubresourceData* data, std::int32_t count);
    RHITexture* (*createTextureFromNative)(RHIDevice* device, std::uint32_t nativeTexture);
    bool (*describeNativeTexture)(RHIDevice* device, std::uint32_t nativeTexture, RHITextureDesc* out);
    void (*destroyTexture)(RHITexture* texture);
    const RHITextureDesc& (*textureGetDesc)(const RHITexture* texture);
    std::uint32_t (*textureGetMipCount)(const RHITexture* texture);
    void (*textureUpdateData)(RHICommandBuffer* cmd, RHITexture* texture, const RHITextureRegion& region,
                              const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch);
    RHITextureMapping (*textureMap)(RHICommandBuffer* cmd, RHITexture* texture, ERHIMapAccess access);
    void (*textureUnmap)(RHICommandBuffer* cmd, RHITexture* texture);
    void (*textureGenerateMipMaps)(RHICommandBuffer* cmd, RHITexture* texture);
    RHITextureResourceDescriptor* (*createTextureResourceDescriptor)(
        RHIDevice* device, const RHITextureResourceDescriptorDesc& desc);
    void (*destroyTextureResourceDescriptor)(RHITextureResourceDescriptor* descriptor);

    RHITextureSampler* (*createTextureSampler)(RHIDevice* device, const RHISamplerDesc& desc);
    void (*destroyTextureSampler)(RHITextureSampler* sampler);
    RHIRenderPipelineState* (*createRenderPipelineState)(RHIDevice* device,
                                                         const RHIRenderPipelineStateDesc& desc);
    RHIRenderPipelineState* (*createShaderPipelineState)(RHIDevice* device, const void* shaderRecord,
                                                         const void* variantRecord);
    void (*destroyRenderPipelineState)(RHIRenderPipelineState* state);
    void (*setRenderPipelineState)(RHICommandBuffer* cmd, RHIRenderPipelineState* state);
    void (*setStencilReference)(RHICommandBuffer* cmd, std::uint32_t reference);
    void (*setViewport)(RHICommandBuffer* cmd, const float* viewport);
    void (*setScissor)(RHICommandBuffer* cmd, std::int32_t x, std::int32_t y, std::uint32_t width,
                       std::uint32_t height);
    void (*setVertexBuffers)(RHICommandBuffer* cmd, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                             const std::uint64_t* strides, std::int32_t count);
    void (*setIndexBuffer)(RHICommandBuffer* cmd, RHIBuffer* buffer);
    void (*shaderSetBufferResources)(RHICommandBuffer* cmd, std::uint32_t stage, std::uint32_t startSlot,
                                     RHIBuffer* const* buffers, std::uint32_t count,
                                     const RHIBufferRange* ranges);
    void (*shaderSetTextureResources)(RHICommandBuffer* cmd, std::uint32_t stage,
                                      RHITextureResourceDescriptor* const* descriptors, std::uint32_t count);
    void (*shaderSetTextureSamplers)(RHICommandBuffer* cmd, std::uint32_t stage,
                                     RHITextureSampler* const* samplers, std::uint32_t count);
    void (*draw)(RHICommandBuffer* cmd, std::uint32_t firstVertex, std::uint32_t vertexCount,
                 std::uint32_t instanceCount);
    void (*drawIndexed)(RHICommandBuffer* cmd, std::uint32_t firstIndex, std::uint32_t indexCount,
                        std::int32_t baseVertex, std::uint32_t instanceCount);

    RHIFrameBuffer* (*createFrameBuffer)(RHIDevice* device, const RHIFrameBufferDesc& desc);
    void (*destroyFrameBuffer)(RHIFrameBuffer* frameBuffer);
    void (*frameBufferLoad)(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer);
    void (*frameBufferStore)(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer);
    void (*frameBufferAttachmentStoreAction)(RHICommandBuffer* cmd,
                                             const RHIFrameBufferAttachment& attachment);
    void (*frameBufferClear)(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer, std::uint32_t flags,
                             const float* color, float depth, std::uint8_t stencil);

    RHISwapChain* (*createSwapChain)(RHIDevice* device, const RHISwapChainRequest& request);
    void (*swapChainResize)(RHISwapChain* swapChain, std::int32_t width, std::int32_t height);
    void (*swapChainPresent)(RHISwapChain* swapChain, const RHIPresentRegion& region);
    RHISwapChainDesc (*swapChainGetDesc)(const RHISwapChain* swapChain);
    RHIFrameBuffer* (*swapChainGetFrameBuffer)(RHISwapChain* swapChain);
    void (*destroySwapChain)(RHISwapChain* swapChain);
};

// The OpenGL 4.5 backend (rhiCreateDevice without a backend uses it).
const RHIBackend& rhiOpenGLBackend();

// Creates the device on the given backend; the backend's createDevice says what it needs of the thread.
RHIDevice* rhiCreateDevice(utils::IHeap* heap, const RHIBackend& backend);

namespace rhi_backend_detail {

// A backend record type names its head as `Public`; its pointers pass the table as head pointers.
template<class T>
struct EntryArg {
    using Public = T;
    template<class U>
    static U down(U value) {
        return value;
    }
};
template<class T>
requires requires {
    typename T::Public;
}
struct EntryArg<T*> {
    using Public = typename T::Public*;
    static T* down(Public value) { return static_cast<T*>(value); }
};
template<class T>
requires requires {
    typename T::Public;
}
struct EntryArg<const T*> {
    using Public = const typename T::Public*;
    static const T* down(Public value) { return static_cast<const T*>(value); }
};

template<auto Function>
struct Entry;
template<class R, class... A, R (*Function)(A...)>
struct Entry<Function> {
    static typename EntryArg<R>::Public call(typename EntryArg<A>::Public... args) {
        return Function(EntryArg<A>::down(args)...);
    }
};

} // namespace rhi_backend_detail

// A table entry for a backend function written on the backend's own record types.
template<auto Function>
inline constexpr auto rhiBackendEntry = &rhi_backend_detail::Entry<Function>::call;

} // namespace gfx
