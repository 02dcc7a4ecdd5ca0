// The RHI functions: each forwards to the backend of the object it is called on. Where a backend accepts a
// null object (destruction, the swap chain description), so does the forwarding.

#include "gfx/rhi/rhi_backend.h"

namespace gfx {

RHIDevice* rhiCreateDevice(utils::IHeap* heap) {
    return rhiCreateDevice(heap, rhiOpenGLBackend());
}

RHIDevice* rhiCreateDevice(utils::IHeap* heap, const RHIBackend& backend) {
    return backend.createDevice(heap);
}

void rhiDestroyDevice(RHIDevice* device) {
    if (device != nullptr) {
        device->backend->destroyDevice(device);
    }
}

const RHIDeviceCaps& rhiGetCaps(const RHIDevice* device) {
    return device->backend->getCaps(device);
}

RHICommandContext* rhiGetCommandContext(RHIDevice* device) {
    return device->backend->getCommandContext(device);
}

RHICommandBuffer* rhiGetCommandBuffer(RHICommandContext* context, std::uint32_t index) {
    return context->backend->getCommandBuffer(context, index);
}

void* rhiGetNativeDevice(RHIDevice* device) {
    return device->backend->getNativeDevice(device);
}

void rhiCollectDeferredReleases(RHIDevice* device) {
    device->backend->collectDeferredReleases(device);
}

RHIBuffer* rhiCreateBuffer(RHIDevice* device, const RHIBufferDesc& desc) {
    return device->backend->createBuffer(device, desc);
}

void rhiDestroyBuffer(RHIBuffer* buffer) {
    if (buffer != nullptr) {
        buffer->backend->destroyBuffer(buffer);
    }
}

const RHIBufferDesc& rhiBufferGetDesc(const RHIBuffer* buffer) {
    return buffer->backend->bufferGetDesc(buffer);
}

void rhiBufferUpdateData(RHICommandBuffer* cmd, RHIBuffer* buffer, const void* data, std::uint64_t byteCount,
                         std::uint64_t byteOffset) {
    cmd->backend->bufferUpdateData(cmd, buffer, data, byteCount, byteOffset);
}

void rhiBufferCopy(RHICommandBuffer* cmd, RHIBuffer* source, std::uint32_t sourceOffset,
                   RHIBuffer* destination, std::uint32_t destinationOffset, std::uint32_t byteCount) {
    cmd->backend->bufferCopy(cmd, source, sourceOffset, destination, destinationOffset, byteCount);
}

RHITexture* rhiCreateTexture(RHIDevice* device, const RHITextureDesc& desc, const RHISubresourceData* data,
                             std::int32_t count) {
    return device->backend->createTexture(device, desc, data, count);
}

RHITexture* rhiCreateTextureFromNative(RHIDevice* device, std::uint32_t nativeTexture) {
    return device->backend->createTextureFromNative(device, nativeTexture);
}

bool rhiDescribeNativeTexture(RHIDevice* device, std::uint32_t nativeTexture, RHITextureDesc* out) {
    return device->backend->describeNativeTexture(device, nativeTexture, out);
}

void rhiDestroyTexture(RHITexture* texture) {
    if (texture != nullptr) {
        texture->backend->destroyTexture(texture);
    }
}

const RHITextureDesc& rhiTextureGetDesc(const RHITexture* texture) {
    return texture->backend->textureGetDesc(texture);
}

std::uint32_t rhiTextureGetMipCount(const RHITexture* texture) {
    return texture->backend->textureGetMipCount(texture);
}

void rhiTextureUpdateData(RHICommandBuffer* cmd, RHITexture* texture, const RHITextureRegion& region,
                          const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch) {
    cmd->backend->textureUpdateData(cmd, texture, region, data, rowPitch, depthPitch);
}

RHITextureMapping rhiTextureMap(RHICommandBuffer* cmd, RHITexture* texture, ERHIMapAccess access) {
    return cmd->backend->textureMap(cmd, texture, access);
}

void rhiTextureUnmap(RHICommandBuffer* cmd, RHITexture* texture) {
    cmd->backend->textureUnmap(cmd, texture);
}

void rhiTextureGenerateMipMaps(RHICommandBuffer* cmd, RHITexture* texture) {
    cmd->backend->textureGenerateMipMaps(cmd, texture);
}

RHITextureResourceDescriptor*
rhiCreateTextureResourceDescriptor(RHIDevice* device, const RHITextureResourceDescriptorDesc& desc) {
    return device->backend->createTextureResourceDescriptor(device, desc);
}

void rhiDestroyTextureResourceDescriptor(RHITextureResourceDescriptor* descriptor) {
    if (descriptor != nullptr) {
        descriptor->backend->destroyTextureResourceDescriptor(descriptor);
    }
}

RHITextureSampler* rhiCreateTextureSampler(RHIDevice* device, const RHISamplerDesc& desc) {
    return device->backend->createTextureSampler(device, desc);
}

void rhiDestroyTextureSampler(RHITextureSampler* sampler) {
    if (sampler != nullptr) {
        sampler->backend->destroyTextureSampler(sampler);
    }
}

RHIRenderPipelineState* rhiCreateRenderPipelineState(RHIDevice* device,
                                                     const RHIRenderPipelineStateDesc& desc) {
    return device->backend->createRenderPipelineState(device, desc);
}

RHIRenderPipelineState* rhiCreateShaderPipelineState(RHIDevice* device, const void* shaderRecord,
                                                     const void* variantRecord) {
    return device->backend->createShaderPipelineState(device, shaderRecord, variantRecord);
}

void rhiDestroyRenderPipelineState(RHIRenderPipelineState* state) {
    if (state != nullptr) {
        state->backend->destroyRenderPipelineState(state);
    }
}

void rhiSetRenderPipelineState(RHICommandBuffer* cmd, RHIRenderPipelineState* state) {
    cmd->backend->setRenderPipelineState(cmd, state);
}

void rhiSetStencilReference(RHICommandBuffer* cmd, std::uint32_t reference) {
    cmd->backend->setStencilReference(cmd, reference);
}

void rhiSetViewport(RHICommandBuffer* cmd, const float* viewport) {
    cmd->backend->setViewport(cmd, viewport);
}

void rhiSetScissor(RHICommandBuffer* cmd, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height) {
    cmd->backend->setScissor(cmd, x, y, width, height);
}

void rhiSetVertexBuffers(RHICommandBuffer* cmd, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                         const std::uint64_t* strides, std::int32_t count) {
    cmd->backend->setVertexBuffers(cmd, buffers, offsets, strides, count);
}

void rhiSetIndexBuffer(RHICommandBuffer* cmd, RHIBuffer* buffer) {
    cmd->backend->setIndexBuffer(cmd, buffer);
}

void rhiShaderSetBufferResources(RHICommandBuffer* cmd, std::uint32_t stage, std::uint32_t startSlot,
                                 RHIBuffer* const* buffers, std::uint32_t count,
                                 const RHIBufferRange* ranges) {
    cmd->backend->shaderSetBufferResources(cmd, stage, startSlot, buffers, count, ranges);
}

void rhiShaderSetTextureResources(RHICommandBuffer* cmd, std::uint32_t stage,
                                  RHITextureResourceDescriptor* const* descriptors, std::uint32_t count) {
    cmd->backend->shaderSetTextureResources(cmd, stage, descriptors, count);
}

void rhiShaderSetTextureSamplers(RHICommandBuffer* cmd, std::uint32_t stage,
                                 RHITextureSampler* const* samplers, std::uint32_t count) {
    cmd->backend->shaderSetTextureSamplers(cmd, stage, samplers, count);
}

void rhiDraw(RHICommandBuffer* cmd, std::uint32_t firstVertex, std::uint32_t vertexCount,
             std::uint32_t instanceCount) {
    cmd->backend->draw(cmd, firstVertex, vertexCount, instanceCount);
}

void rhiDrawIndexed(RHICommandBuffer* cmd, std::uint32_t firstIndex, std::uint32_t indexCount,
                    std::int32_t baseVertex, std::uint32_t instanceCount) {
    cmd->backend->drawIndexed(cmd, firstIndex, indexCount, baseVertex, instanceCount);
}

RHIFrameBuffer* rhiCreateFrameBuffer(RHIDevice* device, const RHIFrameBufferDesc& desc) {
    return device->backend->createFrameBuffer(device, desc);
}

void rhiDestroyFrameBuffer(RHIFrameBuffer* frameBuffer) {
    if (frameBuffer != nullptr) {
        frameBuffer->backend->destroyFrameBuffer(frameBuffer);
    }
}

void rhiFrameBufferLoad(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer) {
    cmd->backend->frameBufferLoad(cmd, frameBuffer);
}

void rhiFrameBufferStore(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer) {
    cmd->backend->frameBufferStore(cmd, frameBuffer);
}

void rhiRHIFrameBufferAttachmentStoreAction(RHICommandBuffer* cmd,
                                            const RHIFrameBufferAttachment& attachment) {
    cmd->backend->frameBufferAttachmentStoreAction(cmd, attachment);
}

void rhiFrameBufferClear(RHICommandBuffer* cmd, RHIFrameBuffer* frameBuffer, std::uint32_t flags,
                         const float* color, float depth, std::uint8_t stencil) {
    cmd->backend->frameBufferClear(cmd, frameBuffer, flags, color, depth, stencil);
}

RHISwapChain* rhiCreateSwapChain(RHIDevice* device, const RHISwapChainRequest& request) {
    return device->backend->createSwapChain(device, request);
}

void rhiSwapChainResize(RHISwapChain* swapChain, std::int32_t width, std::int32_t height) {
    swapChain->backend->swapChainResize(swapChain, width, height);
}

void rhiSwapChainPresent(RHISwapChain* swapChain, const RHIPresentRegion& region) {
    swapChain->backend->swapChainPresent(swapChain, region);
}

RHISwapChainDesc rhiSwapChainGetDesc(const RHISwapChain* swapChain) {
    return swapChain != nullptr ? swapChain->backend->swapChainGetDesc(swapChain) : RHISwapChainDesc{};
}

RHIFrameBuffer* rhiSwapChainGetFrameBuffer(RHISwapChain* swapChain) {
    return swapChain->backend->swapChainGetFrameBuffer(swapChain);
}

void rhiDestroySwapChain(RHISwapChain* swapChain) {
    if (swapChain != nullptr) {
        swapChain->backend->destroySwapChain(swapChain);
    }
}

} // namespace gfx
