#pragma once

// A recording stand-in for the RHI device: every call is appended to a log, objects are plain heap records
// and buffers keep their bytes, so tests can see what the render system asked of the device.
//
// It is an RHI backend of its own: create the device on testing_support::fake_rhi::backend() (directly or
// through RenderSystemDesc::backend).

#include "gfx/rhi/rhi_backend.h"
#include "utils/memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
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

namespace gfx::fake {

struct FakeDevice : RHIDevice {
    using Public = RHIDevice;
    utils::IHeap* heap;
};
struct FakeCommandContext : RHICommandContext {
    using Public = RHICommandContext;
    FakeDevice* device;
};
struct FakeCommandBuffer : RHICommandBuffer {
    using Public = RHICommandBuffer;
    FakeDevice* device;
};
struct FakeBuffer : RHIBuffer {
    using Public = RHIBuffer;
    RHIBufferDesc desc;
    std::vector<std::uint8_t> bytes;
    std::string name;
};
struct FakeTexture : RHITexture {
    using Public = RHITexture;
    RHITextureDesc desc;
    std::uint32_t native = 0;
    std::vector<std::uint8_t> mapped;
};
struct FakeTextureResourceDescriptor : RHITextureResourceDescriptor {
    using Public = RHITextureResourceDescriptor;
    RHITextureResourceDescriptorDesc desc;
};
struct FakeTextureSampler : RHITextureSampler {
    using Public = RHITextureSampler;
    RHISamplerDesc desc;
};
struct FakeRenderPipelineState : RHIRenderPipelineState {
    using Public = RHIRenderPipelineState;
    std::string shader;  // the record's shader id
    std::string variant; // the variant's tag
};
struct FakeFrameBuffer : RHIFrameBuffer {
    using Public = RHIFrameBuffer;
    RHIFrameBufferDesc desc;
};
struct FakeSwapChain : RHISwapChain {
    using Public = RHISwapChain;
    RHISwapChainRequest request;
    FakeFrameBuffer* frameBuffer = nullptr;
    RHISwapChainDesc desc;
};

// Maps each object head to the fake's record type (declarations only, for fakeRecord).
FakeDevice* recordOf(RHIDevice*);
FakeBuffer* recordOf(RHIBuffer*);
FakeTexture* recordOf(RHITexture*);
FakeRenderPipelineState* recordOf(RHIRenderPipelineState*);
FakeFrameBuffer* recordOf(RHIFrameBuffer*);
FakeSwapChain* recordOf(RHISwapChain*);

inline FakeDevice g_fakeDevice{{}, nullptr};
inline FakeCommandContext g_fakeContext{{}, &g_fakeDevice};
inline FakeCommandBuffer g_fakeCmd{{}, &g_fakeDevice};

const RHIBackend& backendTable();

template<class T>
inline T* fakeNew(T* object) {
    object->backend = &backendTable();
    ++testing_support::fake_rhi::state().liveObjects;
    return object;
}
template<class T>
inline void fakeDelete(T* object) {
    if (object != nullptr) {
        --testing_support::fake_rhi::state().liveObjects;
        delete object;
    }
}
inline std::string fixedText(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    std::size_t len = 0;
    while (len < n && c[len] != '\0') {
        ++len;
    }
    return std::string(c, len);
}
inline FakeDevice* rhiCreateDevice(utils::IHeap* heap) {
    if (testing_support::fake_rhi::state().caps.apiTag == 0) {
        testing_support::fake_rhi::resetCaps();
    }
    g_fakeDevice.heap = heap;
    g_fakeDevice.backend = &backendTable();
    g_fakeContext.backend = g_fakeDevice.backend;
    g_fakeCmd.backend = g_fakeDevice.backend;
    return &g_fakeDevice;
}
inline void rhiDestroyDevice(FakeDevice*) {}
inline const RHIDeviceCaps& rhiGetCaps(const FakeDevice*) {
    return testing_support::fake_rhi::state().caps;
}
inline FakeCommandContext* rhiGetCommandContext(FakeDevice*) {
    return &g_fakeContext;
}
inline FakeCommandBuffer* rhiGetCommandBuffer(FakeCommandContext*, std::uint32_t) {
    return &g_fakeCmd;
}
inline void* rhiGetNativeDevice(FakeDevice* device) {
    return device;
}
inline void rhiCollectDeferredReleases(FakeDevice*) {}

inline FakeBuffer* rhiCreateBuffer(FakeDevice*, const RHIBufferDesc& desc) {
    auto* b = fakeNew(new FakeBuffer{
        {}, desc, std::vector<std::uint8_t>(desc.sizeInBytes), desc.debugName ? desc.debugName : ""});
    if (desc.initialData != nullptr) {
        std::memcpy(b->bytes.data(), desc.initialData, desc.sizeInBytes);
    }
    b->desc.initialData = nullptr;
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::CreateBuffer, b,
        {desc.sizeInBytes, std::uint64_t(desc.kind), std::uint64_t(desc.usage)});
    return b;
}
inline void rhiDestroyBuffer(FakeBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyBuffer, buffer);
    fakeDelete(buffer);
}
inline const RHIBufferDesc& rhiBufferGetDesc(const FakeBuffer* buffer) {
    return buffer->desc;
}
inline void rhiBufferUpdateData(FakeCommandBuffer*, FakeBuffer* buffer, const void* data,
                                std::uint64_t byteCount, std::uint64_t byteOffset) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::BufferUpdate, buffer,
                                      {byteOffset, byteCount});
    if (byteOffset + byteCount > buffer->bytes.size()) {
        ++testing_support::fake_rhi::state().overruns;
        return;
    }
    std::memcpy(buffer->bytes.data() + byteOffset, data, byteCount);
}
inline void rhiBufferCopy(FakeCommandBuffer*, FakeBuffer* source, std::uint32_t sourceOffset,
                          FakeBuffer* destination, std::uint32_t destinationOffset, std::uint32_t byteCount) {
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

inline FakeTexture* rhiCreateTexture(FakeDevice*, const RHITextureDesc& desc, const RHISubresourceData* data,
                                     std::int32_t count) {
    auto* t = fakeNew(new FakeTexture{{}, desc, 0, {}});
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::CreateTexture, t,
        {std::uint64_t(count), desc.width, desc.height, desc.mipCount, testing_support::fake_rhi::ptr(data)});
    return t;
}
inline FakeTexture* rhiCreateTextureFromNative(FakeDevice*, std::uint32_t nativeTexture) {
    auto* t = fakeNew(new FakeTexture{{}, {}, nativeTexture, {}});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateTextureFromNative, t,
                                      {nativeTexture});
    return t;
}
inline bool rhiDescribeNativeTexture(FakeDevice*, std::uint32_t nativeTexture, RHITextureDesc* out) {
    if (nativeTexture == 0) {
        return false;
    }
    *out = {};
    out->format = ERHIFormat::RGBA8_UNORM;
    out->width = 64;
    out->height = 32;
    return true;
}
inline void rhiDestroyTexture(FakeTexture* texture) {
    if (texture == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyTexture, texture);
    fakeDelete(texture);
}
inline const RHITextureDesc& rhiTextureGetDesc(const FakeTexture* texture) {
    return texture->desc;
}
inline std::uint32_t rhiTextureGetMipCount(const FakeTexture* texture) {
    return texture->desc.mipCount;
}
inline void rhiTextureUpdateData(FakeCommandBuffer*, FakeTexture* texture, const RHITextureRegion& region,
                                 const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::TextureUpdate, texture,
                                      {region.x, region.y, region.width, region.height, region.depth,
                                       rowPitch, depthPitch, reinterpret_cast<std::uintptr_t>(data)});
}
inline RHITextureMapping rhiTextureMap(FakeCommandBuffer*, FakeTexture* texture, ERHIMapAccess access) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::TextureMap, texture,
                                      {std::uint64_t(access)});
    const std::uint32_t row = texture->desc.width * 4;
    texture->mapped.assign(std::size_t(row) * (texture->desc.height ? texture->desc.height : 1), 0x5A);
    return {texture->mapped.data(), row, static_cast<std::uint32_t>(texture->mapped.size())};
}
inline void rhiTextureUnmap(FakeCommandBuffer*, FakeTexture* texture) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::TextureUnmap, texture);
    texture->mapped.clear();
}
inline void rhiTextureGenerateMipMaps(FakeCommandBuffer*, FakeTexture* texture) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::GenerateMips, texture);
}

inline FakeTextureResourceDescriptor*
rhiCreateTextureResourceDescriptor(FakeDevice*, const RHITextureResourceDescriptorDesc& desc) {
    auto* d = fakeNew(new FakeTextureResourceDescriptor{{}, desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateDescriptor, d,
                                      {testing_support::fake_rhi::ptr(desc.texture)});
    return d;
}
inline void rhiDestroyTextureResourceDescriptor(FakeTextureResourceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyDescriptor, descriptor);
    fakeDelete(descriptor);
}

inline FakeTextureSampler* rhiCreateTextureSampler(FakeDevice*, const RHISamplerDesc& desc) {
    auto* s = fakeNew(new FakeTextureSampler{{}, desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateSampler, s);
    return s;
}
inline void rhiDestroyTextureSampler(FakeTextureSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroySampler, sampler);
    fakeDelete(sampler);
}
inline FakeRenderPipelineState* rhiCreateRenderPipelineState(FakeDevice*, const RHIRenderPipelineStateDesc&) {
    auto* p = fakeNew(new FakeRenderPipelineState{});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreatePipeline, p);
    return p;
}
// Variants whose tag starts with "fail" cannot be created, as a variant whose programs do not link.
inline FakeRenderPipelineState* rhiCreateShaderPipelineState(FakeDevice*, const void* shaderRecord,
                                                             const void* variantRecord) {
    const std::string tag = fixedText(variantRecord, 16);
    if (tag.rfind("fail", 0) == 0) {
        return nullptr;
    }
    auto* p = fakeNew(new FakeRenderPipelineState{{}, fixedText(shaderRecord, 16), tag});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreatePipeline, p);
    return p;
}
inline void rhiDestroyRenderPipelineState(FakeRenderPipelineState* state) {
    if (state == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyPipeline, state);
    fakeDelete(state);
}
inline void rhiSetRenderPipelineState(FakeCommandBuffer*, FakeRenderPipelineState* state) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetPipeline, state);
}
inline void rhiSetStencilReference(FakeCommandBuffer*, std::uint32_t reference) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetStencilRef, nullptr, {reference});
}
inline void rhiSetViewport(FakeCommandBuffer*, const float* v) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetViewport, nullptr,
        {std::uint64_t(v[0]), std::uint64_t(v[1]), std::uint64_t(v[2]), std::uint64_t(v[3])});
}
inline void rhiSetScissor(FakeCommandBuffer*, std::int32_t x, std::int32_t y, std::uint32_t width,
                          std::uint32_t height) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetScissor, nullptr,
        {std::uint64_t(std::int64_t(x)), std::uint64_t(std::int64_t(y)), width, height});
}
inline void rhiSetVertexBuffers(FakeCommandBuffer*, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                                const std::uint64_t* strides, std::int32_t count) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::SetVertexBuffers, buffers[0],
        {std::uint64_t(count), offsets[0], strides[0], testing_support::fake_rhi::ptr(buffers[1])});
}
inline void rhiSetIndexBuffer(FakeCommandBuffer*, FakeBuffer* buffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetIndexBuffer, buffer);
}
// a[0] stage, a[1] count, then {buffer, offset, size} of the first two bindings.
inline void rhiShaderSetBufferResources(FakeCommandBuffer*, std::uint32_t stage, std::uint32_t,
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
inline void rhiShaderSetTextureResources(FakeCommandBuffer*, std::uint32_t stage,
                                         RHITextureResourceDescriptor* const* descriptors,
                                         std::uint32_t count) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetTextures,
                                      descriptors ? descriptors[0] : nullptr, {stage, count});
}
inline void rhiShaderSetTextureSamplers(FakeCommandBuffer*, std::uint32_t stage,
                                        RHITextureSampler* const* samplers, std::uint32_t count) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SetSamplers,
                                      count ? samplers[0] : nullptr, {stage, count});
}
inline void rhiDraw(FakeCommandBuffer*, std::uint32_t firstVertex, std::uint32_t vertexCount,
                    std::uint32_t instanceCount) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::Draw, nullptr,
                                      {firstVertex, vertexCount, instanceCount});
}
inline void rhiDrawIndexed(FakeCommandBuffer*, std::uint32_t firstIndex, std::uint32_t indexCount,
                           std::int32_t baseVertex, std::uint32_t instanceCount) {
    testing_support::fake_rhi::record(
        testing_support::fake_rhi::Op::DrawIndexed, nullptr,
        {firstIndex, indexCount, std::uint64_t(std::int64_t(baseVertex)), instanceCount});
}

inline FakeFrameBuffer* rhiCreateFrameBuffer(FakeDevice*, const RHIFrameBufferDesc& desc) {
    auto* f = fakeNew(new FakeFrameBuffer{{}, desc});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateFrameBuffer, f,
                                      {desc.colorAttachmentCount,
                                       testing_support::fake_rhi::ptr(desc.colorAttachments[0].texture),
                                       testing_support::fake_rhi::ptr(desc.colorAttachments[0].resolveTarget),
                                       testing_support::fake_rhi::ptr(desc.depthAttachment.texture)});
    return f;
}
inline void rhiDestroyFrameBuffer(FakeFrameBuffer* frameBuffer) {
    if (frameBuffer == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroyFrameBuffer, frameBuffer);
    fakeDelete(frameBuffer);
}
inline void rhiFrameBufferLoad(FakeCommandBuffer*, FakeFrameBuffer* frameBuffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferLoad, frameBuffer);
}
inline void rhiFrameBufferStore(FakeCommandBuffer*, FakeFrameBuffer* frameBuffer) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferStore, frameBuffer);
}
inline void rhiRHIFrameBufferAttachmentStoreAction(FakeCommandBuffer*, const RHIFrameBufferAttachment&) {}
inline void rhiFrameBufferClear(FakeCommandBuffer*, FakeFrameBuffer* frameBuffer, std::uint32_t flags,
                                const float*, float, std::uint8_t stencil) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::FrameBufferClear, frameBuffer,
                                      {flags, stencil});
}

inline FakeSwapChain* rhiCreateSwapChain(FakeDevice*, const RHISwapChainRequest& request) {
    if (request.nativeWindow == nullptr) {
        return nullptr;
    }
    auto* s = fakeNew(new FakeSwapChain{{}, request, nullptr, {}});
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::CreateSwapChain, s);
    rhiSwapChainResize(s, request.width, request.height);
    return s;
}
inline void rhiSwapChainResize(FakeSwapChain* swapChain, std::int32_t width, std::int32_t height) {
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
    swapChain->desc = {3, w, h, w, h, 0, 0, {}};
}
inline void rhiSwapChainPresent(FakeSwapChain* swapChain, const RHIPresentRegion& /*region*/) {
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::SwapChainPresent, swapChain);
}
inline RHISwapChainDesc rhiSwapChainGetDesc(const FakeSwapChain* swapChain) {
    return swapChain != nullptr ? swapChain->desc : RHISwapChainDesc{};
}
inline FakeFrameBuffer* rhiSwapChainGetFrameBuffer(FakeSwapChain* swapChain) {
    return swapChain->frameBuffer;
}
inline void rhiDestroySwapChain(FakeSwapChain* swapChain) {
    if (swapChain == nullptr) {
        return;
    }
    testing_support::fake_rhi::record(testing_support::fake_rhi::Op::DestroySwapChain, swapChain);
    rhiDestroyFrameBuffer(swapChain->frameBuffer);
    fakeDelete(swapChain);
}

inline const RHIBackend& backendTable() {
    static const RHIBackend table = [] {
        RHIBackend filled{};
        filled.name = "recording fake";
        filled.createDevice = rhiBackendEntry<&rhiCreateDevice>;
        filled.destroyDevice = rhiBackendEntry<&rhiDestroyDevice>;
        filled.getCaps = rhiBackendEntry<&rhiGetCaps>;
        filled.getCommandContext = rhiBackendEntry<&rhiGetCommandContext>;
        filled.getCommandBuffer = rhiBackendEntry<&rhiGetCommandBuffer>;
        filled.getNativeDevice = rhiBackendEntry<&rhiGetNativeDevice>;
        filled.collectDeferredReleases = rhiBackendEntry<&rhiCollectDeferredReleases>;
        filled.createBuffer = rhiBackendEntry<&rhiCreateBuffer>;
        filled.destroyBuffer = rhiBackendEntry<&rhiDestroyBuffer>;
        filled.bufferGetDesc = rhiBackendEntry<&rhiBufferGetDesc>;
        filled.bufferUpdateData = rhiBackendEntry<&rhiBufferUpdateData>;
        filled.bufferCopy = rhiBackendEntry<&rhiBufferCopy>;
        filled.createTexture = rhiBackendEntry<&rhiCreateTexture>;
        filled.createTextureFromNative = rhiBackendEntry<&rhiCreateTextureFromNative>;
        filled.describeNativeTexture = rhiBackendEntry<&rhiDescribeNativeTexture>;
        filled.destroyTexture = rhiBackendEntry<&rhiDestroyTexture>;
        filled.textureGetDesc = rhiBackendEntry<&rhiTextureGetDesc>;
        filled.textureGetMipCount = rhiBackendEntry<&rhiTextureGetMipCount>;
        filled.textureUpdateData = rhiBackendEntry<&rhiTextureUpdateData>;
        filled.textureMap = rhiBackendEntry<&rhiTextureMap>;
        filled.textureUnmap = rhiBackendEntry<&rhiTextureUnmap>;
        filled.textureGenerateMipMaps = rhiBackendEntry<&rhiTextureGenerateMipMaps>;
        filled.destroyTextureResourceDescriptor = rhiBackendEntry<&rhiDestroyTextureResourceDescriptor>;
        filled.createTextureSampler = rhiBackendEntry<&rhiCreateTextureSampler>;
        filled.destroyTextureSampler = rhiBackendEntry<&rhiDestroyTextureSampler>;
        filled.createRenderPipelineState = rhiBackendEntry<&rhiCreateRenderPipelineState>;
        filled.createShaderPipelineState = rhiBackendEntry<&rhiCreateShaderPipelineState>;
        filled.destroyRenderPipelineState = rhiBackendEntry<&rhiDestroyRenderPipelineState>;
        filled.setRenderPipelineState = rhiBackendEntry<&rhiSetRenderPipelineState>;
        filled.setStencilReference = rhiBackendEntry<&rhiSetStencilReference>;
        filled.setViewport = rhiBackendEntry<&rhiSetViewport>;
        filled.setScissor = rhiBackendEntry<&rhiSetScissor>;
        filled.setVertexBuffers = rhiBackendEntry<&rhiSetVertexBuffers>;
        filled.setIndexBuffer = rhiBackendEntry<&rhiSetIndexBuffer>;
        filled.shaderSetBufferResources = rhiBackendEntry<&rhiShaderSetBufferResources>;
        filled.shaderSetTextureResources = rhiBackendEntry<&rhiShaderSetTextureResources>;
        filled.shaderSetTextureSamplers = rhiBackendEntry<&rhiShaderSetTextureSamplers>;
        filled.draw = rhiBackendEntry<&rhiDraw>;
        filled.drawIndexed = rhiBackendEntry<&rhiDrawIndexed>;
        filled.createFrameBuffer = rhiBackendEntry<&rhiCreateFrameBuffer>;
        filled.destroyFrameBuffer = rhiBackendEntry<&rhiDestroyFrameBuffer>;
        filled.frameBufferLoad = rhiBackendEntry<&rhiFrameBufferLoad>;
        filled.frameBufferStore = rhiBackendEntry<&rhiFrameBufferStore>;
        filled.frameBufferAttachmentStoreAction = rhiBackendEntry<&rhiRHIFrameBufferAttachmentStoreAction>;
        filled.frameBufferClear = rhiBackendEntry<&rhiFrameBufferClear>;
        filled.createSwapChain = rhiBackendEntry<&rhiCreateSwapChain>;
        filled.swapChainResize = rhiBackendEntry<&rhiSwapChainResize>;
        filled.swapChainPresent = rhiBackendEntry<&rhiSwapChainPresent>;
        filled.swapChainGetDesc = rhiBackendEntry<&rhiSwapChainGetDesc>;
        filled.swapChainGetFrameBuffer = rhiBackendEntry<&rhiSwapChainGetFrameBuffer>;
        filled.destroySwapChain = rhiBackendEntry<&rhiDestroySwapChain>;
        filled.createTextureResourceDescriptor = rhiBackendEntry<&rhiCreateTextureResourceDescriptor>;
        return filled;
    }();
    return table;
}

} // namespace gfx::fake

namespace testing_support::fake_rhi {

// The fake's record behind an RHI object it created.
template<class Head>
auto* fakeRecord(Head* object) {
    using Record = std::remove_pointer_t<decltype(gfx::fake::recordOf(
        static_cast<std::remove_const_t<Head>*>(nullptr)))>;
    using Result = std::conditional_t<std::is_const_v<Head>, const Record, Record>;
    return static_cast<Result*>(object);
}

// The recording backend, for RenderSystemDesc::backend or rhiCreateDevice.
inline const gfx::RHIBackend& backend() {
    return gfx::fake::backendTable();
}

} // namespace testing_support::fake_rhi
