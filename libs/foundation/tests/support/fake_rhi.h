#pragma once

// A recording stand-in for the RHI device: every call is appended to a log, objects are plain heap records
// and buffers keep their bytes, so tests can see what the render system asked of the device.
//
// This header DEFINES the RHI functions. Include it in exactly one source file of an executable (a test or
// a benchmark); the linker then takes these definitions instead of the OpenGL backend's.

#include "gfx/rhi/rhi.h"
#include "utils/memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support::fake_rhi {

enum class Op {
    CreateBuffer,
    DestroyBuffer,
    BufferUpdate,
    BufferCopy,
    CreateTexture,
    CreateTextureFromNative,
    DestroyTexture,
    TextureUpdate,
    TextureMap,
    TextureUnmap,
    GenerateMips,
    CreateDescriptor,
    DestroyDescriptor,
    CreateSampler,
    DestroySampler,
    CreatePipeline,
    DestroyPipeline,
    SetPipeline,
    SetStencilRef,
    SetViewport,
    SetScissor,
    SetVertexBuffers,
    SetIndexBuffer,
    SetBuffers,
    SetTextures,
    SetSamplers,
    Draw,
    DrawIndexed,
    CreateFrameBuffer,
    DestroyFrameBuffer,
    FrameBufferLoad,
    FrameBufferStore,
    FrameBufferClear,
    CreateSwapChain,
    SwapChainResize,
    SwapChainPresent,
    DestroySwapChain,
};

struct Call {
    Op op;
    const void* object;
    std::uint64_t a[8];
};

struct State {
    gfx::RHIDeviceCaps caps{};
    std::vector<Call> calls;
    bool recordCalls = true;
    int liveObjects = 0;
    int overruns = 0; // writes or copies outside a buffer
    int swapChainCount = 0;
};

inline State& state() {
    static State s;
    return s;
}

inline void resetCaps() {
    gfx::RHIDeviceCaps& c = state().caps;
    c = {};
    c.apiTag = gfx::kRHIApiTagGLES;
    c.featureLevel11 = 1;
    c.featureBits = 27;
    c.tier = 2;
    c.maxTextureDimension2D = 16384;
    c.maxTextureDimensionCube = 2048;
    c.maxTextureDimension1D = 16384;
    c.bufferAlignmentInBytes = 256;
    c.maxVertexBufferStride = 65536;
    c.maxConstantBufferSize = 65536;
}

inline void reset() {
    State& s = state();
    s.calls.clear();
    s.recordCalls = true;
    s.overruns = 0;
    resetCaps();
}

inline void record(Op op, const void* object, std::initializer_list<std::uint64_t> args = {}) {
    State& s = state();
    if (!s.recordCalls) {
        return;
    }
    Call c{op, object, {}};
    std::size_t i = 0;
    for (std::uint64_t v : args) {
        if (i < 8) {
            c.a[i++] = v;
        }
    }
    s.calls.push_back(c);
}

inline std::vector<Call> callsOf(Op op) {
    std::vector<Call> out;
    for (const Call& c : state().calls) {
        if (c.op == op) {
            out.push_back(c);
        }
    }
    return out;
}

inline std::uint64_t ptr(const void* p) {
    return reinterpret_cast<std::uint64_t>(p);
}

} // namespace testing_support::fake_rhi

namespace gfx {

struct RHIDevice {
    utils::IHeap* heap;
};
struct RHICommandContext {
    RHIDevice* device;
};
struct RHICommandBuffer {
    RHIDevice* device;
};
struct RHIBuffer {
    RHIBufferDesc desc;
    std::vector<std::uint8_t> bytes;
    std::string name;
};
struct RHITexture {
    RHITextureDesc desc;
    std::uint32_t native = 0;
    std::vector<std::uint8_t> mapped;
};
struct RHITextureResourceDescriptor {
    RHITextureResourceDescriptorDesc desc;
};
struct RHITextureSampler {
    RHISamplerDesc desc;
};
struct RHIRenderPipelineState {
    std::string shader;  // the record's shader id
    std::string variant; // the variant's tag
};
struct RHIFrameBuffer {
    RHIFrameBufferDesc desc;
};
struct RHISwapChain {
    RHISwapChainRequest request;
    RHIFrameBuffer* frameBuffer = nullptr;
    RHISwapChainDesc desc;
};

namespace {
RHIDevice g_fakeDevice{nullptr};
RHICommandContext g_fakeContext{&g_fakeDevice};
RHICommandBuffer g_fakeCmd{&g_fakeDevice};

template<class T>
T* fakeNew(T* object) {
    ++testing_support::fake_rhi::state().liveObjects;
    return object;
}
template<class T>
void fakeDelete(T* object) {
    if (object != nullptr) {
        --testing_support::fake_rhi::state().liveObjects;
        delete object;
    }
}
std::string fixedText(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    std::size_t len = 0;
    while (len < n && c[len] != '\0') {
        ++len;
    }
    return std::string(c, len);
}
} // namespace

RHIDevice* rhiCreateDevice(utils::IHeap* heap) {
    if (testing_support::fake_rhi::state().caps.apiTag == 0) {
        testing_support::fake_rhi::resetCaps();
    }
    g_fakeDevice.heap = heap;
    return &g_fakeDevice;
}
void rhiDestroyDevice(RHIDevice*) {}
const RHIDeviceCaps& rhiGetCaps(const RHIDevice*) {
    return testing_support::fake_rhi::state().caps;
}
RHICommandContext* rhiGetCommandContext(RHIDevice*) {
    return &g_fakeContext;
}
RHICommandBuffer* rhiGetCommandBuffer(RHICommandContext*, std::uint32_t) {
    return &g_fakeCmd;
}
void* rhiGetNativeDevice(RHIDevice* device) {
    return device;
}
void rhiCollectDeferredReleases(RHIDevice*) {}

RHIBuffer* rhiCreateBuffer(RHIDevice*, const RHIBufferDesc& desc) {
    auto* b = fakeNew(new RHIBuffer{desc, std::vector<std::uint8_t>(desc.sizeInBytes),
                                    desc.debugName ? desc.debugName : ""});
    if (desc.initialData != nullptr) {
        std::memcpy(b->bytes.data(), desc.initialData, desc.sizeInBytes);
    }
    b->desc.initialData = nullptr;
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::CreateBuffer, b,
        {desc.sizeInBytes, std::uint64_t(desc.kind), std::uint64_t(desc.usage)});
    return b;
}
void rhiDestroyBuffer(RHIBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyBuffer, buffer);
    fakeDelete(buffer);
}
const RHIBufferDesc& rhiBufferGetDesc(const RHIBuffer* buffer) {
    return buffer->desc;
}
void rhiBufferUpdateData(RHICommandBuffer*, RHIBuffer* buffer, const void* data, std::uint64_t byteCount,
                         std::uint64_t byteOffset) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::BufferUpdate, buffer,
                                      {byteOffset, byteCount});
    if (byteOffset + byteCount > buffer->bytes.size()) {
        ++testing_support::fake_rhi::state().overruns;
        return;
    }
    std::memcpy(buffer->bytes.data() + byteOffset, data, byteCount);
}
void rhiBufferCopy(RHICommandBuffer*, RHIBuffer* source, std::uint32_t sourceOffset, RHIBuffer* destination,
                   std::uint32_t destinationOffset, std::uint32_t byteCount) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::BufferCopy, source,
        {testing_support::fake_rhi::ptr(destination), sourceOffset, destinationOffset, byteCount});
    if (source == nullptr || destination == nullptr) {
        return;
    }
    if (std::uint64_t(sourceOffset) + byteCount > source->bytes.size() ||
        std::uint64_t(destinationOffset) + byteCount > destination->bytes.size()) {
        ++testing_support::fake_rhi::state().overruns;
        return;
    }
    std::memmove(destination->bytes.data() + destinationOffset, source->bytes.data() + sourceOffset,
                 byteCount);
}

RHITexture* rhiCreateTexture(RHIDevice*, const RHITextureDesc& desc, const RHISubresourceData* data,
                             std::int32_t count) {
    auto* t = fakeNew(new RHITexture{desc, 0, {}});
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::CreateTexture, t,
        {std::uint64_t(count), desc.width, desc.height, desc.mipCount, testing_support::fake_rhi::ptr(data)});
    return t;
}
RHITexture* rhiCreateTextureFromNative(RHIDevice*, std::uint32_t nativeTexture) {
    auto* t = fakeNew(new RHITexture{{}, nativeTexture, {}});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateTextureFromNative, t,
                                      {nativeTexture});
    return t;
}
bool rhiDescribeNativeTexture(RHIDevice*, std::uint32_t nativeTexture, RHITextureDesc* out) {
    if (nativeTexture == 0) {
        return false;
    }
    *out = {};
    out->format = ERHIFormat::RGBA8_UNORM;
    out->width = 64;
    out->height = 32;
    return true;
}
void rhiDestroyTexture(RHITexture* texture) {
    if (texture == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyTexture, texture);
    fakeDelete(texture);
}
const RHITextureDesc& rhiTextureGetDesc(const RHITexture* texture) {
    return texture->desc;
}
std::uint32_t rhiTextureGetMipCount(const RHITexture* texture) {
    return texture->desc.mipCount;
}
void rhiTextureUpdateData(RHICommandBuffer*, RHITexture* texture, const RHITextureRegion& region, const void*,
                          std::uint32_t rowPitch, std::uint32_t depthPitch) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::TextureUpdate, texture,
        {region.x, region.y, region.width, region.height, region.depth, rowPitch, depthPitch});
}
RHITextureMapping rhiTextureMap(RHICommandBuffer*, RHITexture* texture, ERHIMapAccess access) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::TextureMap, texture,
                                      {std::uint64_t(access)});
    const std::uint32_t row = texture->desc.width * 4;
    texture->mapped.assign(std::size_t(row) * (texture->desc.height ? texture->desc.height : 1), 0x5A);
    return {texture->mapped.data(), row, static_cast<std::uint32_t>(texture->mapped.size())};
}
void rhiTextureUnmap(RHICommandBuffer*, RHITexture* texture) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::TextureUnmap, texture);
    texture->mapped.clear();
}
void rhiTextureGenerateMipMaps(RHICommandBuffer*, RHITexture* texture) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::GenerateMips, texture);
}

RHITextureResourceDescriptor*
rhiCreateTextureResourceDescriptor(RHIDevice*, const RHITextureResourceDescriptorDesc& desc) {
    auto* d = fakeNew(new RHITextureResourceDescriptor{desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateDescriptor, d,
                                      {testing_support::fake_rhi::ptr(desc.texture)});
    return d;
}
void rhiDestroyTextureResourceDescriptor(RHITextureResourceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyDescriptor, descriptor);
    fakeDelete(descriptor);
}

RHITextureSampler* rhiCreateTextureSampler(RHIDevice*, const RHISamplerDesc& desc) {
    auto* s = fakeNew(new RHITextureSampler{desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateSampler, s);
    return s;
}
void rhiDestroyTextureSampler(RHITextureSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroySampler, sampler);
    fakeDelete(sampler);
}
RHIRenderPipelineState* rhiCreateRenderPipelineState(RHIDevice*, const RHIRenderPipelineStateDesc&) {
    auto* p = fakeNew(new RHIRenderPipelineState{});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreatePipeline, p);
    return p;
}
// Variants whose tag starts with "fail" cannot be created, as a variant whose programs do not link.
RHIRenderPipelineState* rhiCreateShaderPipelineState(RHIDevice*, const void* shaderRecord,
                                                     const void* variantRecord) {
    const std::string tag = fixedText(variantRecord, 16);
    if (tag.rfind("fail", 0) == 0) {
        return nullptr;
    }
    auto* p = fakeNew(new RHIRenderPipelineState{fixedText(shaderRecord, 16), tag});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreatePipeline, p);
    return p;
}
void rhiDestroyRenderPipelineState(RHIRenderPipelineState* state) {
    if (state == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyPipeline, state);
    fakeDelete(state);
}
void rhiSetRenderPipelineState(RHICommandBuffer*, RHIRenderPipelineState* state) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetPipeline, state);
}
void rhiSetStencilReference(RHICommandBuffer*, std::uint32_t reference) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetStencilRef, nullptr, {reference});
}
void rhiSetViewport(RHICommandBuffer*, const float* v) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetViewport, nullptr,
        {std::uint64_t(v[0]), std::uint64_t(v[1]), std::uint64_t(v[2]), std::uint64_t(v[3])});
}
void rhiSetScissor(RHICommandBuffer*, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetScissor, nullptr,
        {std::uint64_t(std::int64_t(x)), std::uint64_t(std::int64_t(y)), width, height});
}
void rhiSetVertexBuffers(RHICommandBuffer*, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                         const std::uint64_t* strides, std::int32_t count) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetVertexBuffers, buffers[0],
        {std::uint64_t(count), offsets[0], strides[0], testing_support::fake_rhi::ptr(buffers[1])});
}
void rhiSetIndexBuffer(RHICommandBuffer*, RHIBuffer* buffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetIndexBuffer, buffer);
}
// a[0] stage, a[1] count, then {buffer, offset, size} of the first two bindings.
void rhiShaderSetBufferResources(RHICommandBuffer*, std::uint32_t stage, std::uint32_t,
                                 RHIBuffer* const* buffers, std::uint32_t count,
                                 const RHIBufferRange* ranges) {
    testing_support::fake_rhi::Call c{testing_support::fake_rhi::Op::SetBuffers, nullptr, {stage, count}};
    for (std::uint32_t i = 0; i < count && i < 2; ++i) {
        c.a[2 + 3 * i] = testing_support::fake_rhi::ptr(buffers[i]);
        c.a[3 + 3 * i] = ranges ? ranges[i].offset : 0;
        c.a[4 + 3 * i] = ranges ? ranges[i].size : 0;
    }
    if (testing_support::fake_rhi::state().recordCalls) {
        testing_support::fake_rhi::state().calls.push_back(c);
    }
}
void rhiShaderSetTextureResources(RHICommandBuffer*, std::uint32_t stage,
                                  RHITextureResourceDescriptor* const* descriptors, std::uint32_t count) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetTextures,
                                      descriptors ? descriptors[0] : nullptr, {stage, count});
}
void rhiShaderSetTextureSamplers(RHICommandBuffer*, std::uint32_t stage, RHITextureSampler* const* samplers,
                                 std::uint32_t count) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetSamplers,
                                      count ? samplers[0] : nullptr, {stage, count});
}
void rhiDraw(RHICommandBuffer*, std::uint32_t firstVertex, std::uint32_t vertexCount,
             std::uint32_t instanceCount) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::Draw, nullptr,
                                      {firstVertex, vertexCount, instanceCount});
}
void rhiDrawIndexed(RHICommandBuffer*, std::uint32_t firstIndex, std::uint32_t indexCount,
                    std::int32_t baseVertex, std::uint32_t instanceCount) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::DrawIndexed, nullptr,
        {firstIndex, indexCount, std::uint64_t(std::int64_t(baseVertex)), instanceCount});
}

RHIFrameBuffer* rhiCreateFrameBuffer(RHIDevice*, const RHIFrameBufferDesc& desc) {
    auto* f = fakeNew(new RHIFrameBuffer{desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateFrameBuffer, f,
                                      {desc.colorAttachmentCount,
                                       testing_support::fake_rhi::ptr(desc.colorAttachments[0].texture),
                                       testing_support::fake_rhi::ptr(desc.colorAttachments[0].resolveTarget),
                                       testing_support::fake_rhi::ptr(desc.depthAttachment.texture)});
    return f;
}
void rhiDestroyFrameBuffer(RHIFrameBuffer* frameBuffer) {
    if (frameBuffer == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyFrameBuffer, frameBuffer);
    fakeDelete(frameBuffer);
}
void rhiFrameBufferLoad(RHICommandBuffer*, RHIFrameBuffer* frameBuffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferLoad, frameBuffer);
}
void rhiFrameBufferStore(RHICommandBuffer*, RHIFrameBuffer* frameBuffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferStore, frameBuffer);
}
void rhiRHIFrameBufferAttachmentStoreAction(RHICommandBuffer*, const RHIFrameBufferAttachment&) {}
void rhiFrameBufferClear(RHICommandBuffer*, RHIFrameBuffer* frameBuffer, std::uint32_t flags, const float*,
                         float, std::uint8_t stencil) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferClear, frameBuffer,
                                      {flags, stencil});
}

RHISwapChain* rhiCreateSwapChain(RHIDevice*, const RHISwapChainRequest& request) {
    if (request.nativeWindow == nullptr) {
        return nullptr;
    }
    auto* s = fakeNew(new RHISwapChain{request, nullptr, {}});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateSwapChain, s);
    rhiSwapChainResize(s, request.width, request.height);
    return s;
}
void rhiSwapChainResize(RHISwapChain* swapChain, std::int32_t width, std::int32_t height) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SwapChainResize, swapChain,
        {std::uint64_t(std::int64_t(width)), std::uint64_t(std::int64_t(height))});
    if (width <= 0 || height <= 0) {
        return;
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    if (swapChain->frameBuffer != nullptr && swapChain->desc.width == w && swapChain->desc.height == h) {
        return;
    }
    rhiDestroyFrameBuffer(swapChain->frameBuffer);
    RHIFrameBufferDesc desc;
    desc.colorAttachmentCount = 1;
    swapChain->frameBuffer = rhiCreateFrameBuffer(&g_fakeDevice, desc);
    swapChain->desc = {3, w, h, w, h, 0};
}
void rhiSwapChainPresent(RHISwapChain* swapChain) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SwapChainPresent, swapChain);
}
RHISwapChainDesc rhiSwapChainGetDesc(const RHISwapChain* swapChain) {
    return swapChain != nullptr ? swapChain->desc : RHISwapChainDesc{};
}
RHIFrameBuffer* rhiSwapChainGetFrameBuffer(RHISwapChain* swapChain) {
    return swapChain->frameBuffer;
}
void rhiDestroySwapChain(RHISwapChain* swapChain) {
    if (swapChain == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroySwapChain, swapChain);
    rhiDestroyFrameBuffer(swapChain->frameBuffer);
    fakeDelete(swapChain);
}

} // namespace gfx
