#pragma once

// The render system instance and the internal operations its source files share.

#include "commit_queue.h"
#include "constant_buffer_manager.h"
#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "resource_table.h"
#include "shader_object.h"
#include "sys/mutex.h"
#include "utils/array.h"
#include "utils/memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace gfx {

// The RHI objects behind a resource descriptor handle, in binding order; dead handles give null entries.
struct BindingRecord {
    RHITextureResourceDescriptor* textures[kMaxDescriptorBindings];
    std::uint32_t textureCount;
    RHITextureSampler* samplers[kMaxDescriptorBindings];
    std::uint32_t samplerCount;
    RHIBuffer* buffers[kMaxDescriptorBindings];
    RHIBufferRange bufferRanges[kMaxDescriptorBindings];
    std::uint32_t bufferCount;
    bool pooled;
};

// An image's slot: its description and the submit key of the render context that last changed its pixels as
// its writer reported it (rsSetImageContent; 0 until one does). Read and written under resourceContextsMutex.
struct ImageSlot {
    explicit ImageSlot(const ImageDescriptor& d) : descriptor(d) {}
    ImageDescriptor descriptor;
    std::uint64_t contentKey = 0;
};

// A swap chain waiting for rsPresent with the region of it its frame changed.
struct QueuedPresent {
    std::uint32_t swapChain;
    RHIPresentRegion region;
};

struct RenderSystem {
    static constexpr std::uint32_t kBindingRecordPoolSize = 1024;
    static constexpr std::uint32_t kRenderBlockSize = 1048576;
    static constexpr std::uint32_t kResourceBlockSize = 2097152;
    static constexpr std::uint32_t kRenderBlocksPerAllocator = 16;
    // Image uploads stage whole pictures in resource streams: a 4K NV12 picture takes 6 blocks, so the pool
    // holds five of them in flight (or about thirty 1080p ones) before streams overflow to kept blocks.
    static constexpr std::uint32_t kResourceBlocksPerAllocator = 32;

    RenderSystem(utils::IHeap* heap, RHIDevice* device, io::IOManager* ioManager);
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    utils::IHeap* heap;
    RHIDevice* device;
    RHICommandBuffer* cmd;
    io::IOManager* ioManager;

    sys::Mutex renderContextsMutex{"render_contexts"};
    sys::Mutex resourceContextsMutex{"resource_contexts"};
    std::int32_t nextContextId = 0;
    utils::Array<RenderContext*> freeRenderContexts;
    utils::Array<ResourceContext*> freeResourceContexts;
    // Every context ever made, for teardown (contexts live as long as the instance).
    utils::Array<RenderContext*> allRenderContexts;
    utils::Array<ResourceContext*> allResourceContexts;

    RenderCommandStreamAllocator renderAllocator;
    RenderCommandStreamAllocator resourceAllocator;
    utils::Array<RenderCommandEntry> mergedCommands;

    ResourceTable<BufferDescriptor> buffers;
    ResourceTable<ImageSlot> images;
    ResourceTable<std::uint32_t> shaders;
    ResourceTable<ResourceDescriptorDescription> descriptors;
    ResourceTable<FrameBufferDescription> frameBuffers;
    ResourceTable<RHISamplerDesc> samplers;
    ResourceTable<SwapChainRecord> swapChains;

    sys::Mutex shaderMutex{"shader_res"};
    ShaderIdMap shaderIds;
    ShaderFeatureTable features;

    BindingRecord* bindingPool = nullptr;
    utils::Array<BindingRecord*> freeBindingRecords;

    RenderBackendConstantBufferManager constants;
    std::atomic<std::uint32_t> submitSequence{0};
    // Finished executions of the commit queue (rsExecutionCount).
    std::atomic<std::uint64_t> executions{0};
    CommitQueue commitQueue;
    utils::Array<QueuedPresent> presentList;
    RenderShaderRegistry* registry = nullptr;

    FrameStats stats;
    FrameStats lastStats;
    bool executing = false;

    ResourceSlotTable* tableOf(ResourceKind kind);
};

// The current instance; a fatal check when there is none (a programmer error).
RenderSystem* currentRenderSystem();

// Execution steps (executing thread).
void executeCommitQueue(RenderSystem* rs);
void executeResourceContexts(RenderSystem* rs, ResourceContext* const* contexts, std::uint32_t count);
void executeRenderContexts(RenderSystem* rs, RenderContext* const* contexts, std::uint32_t count);
// Destroys live handles in the given order and releases their slots; zero and stale handles are skipped.
void destroyHandles(RenderSystem* rs, const ResourceHandle* handles, std::uint32_t count);

// Contexts back to their pools.
void returnRenderContext(RenderSystem* rs, RenderContext* context);
void returnResourceContext(RenderSystem* rs, ResourceContext* context);

// A shader creation record: a word 0, padding, then the shader record at this offset.
// Its first word is 1 when the creation replaces a registered shader under that shader's handle.
inline constexpr std::uint32_t kShaderRecordOffset = 16;
inline bool isShaderRecreation(const void* creationRecord) {
    std::uint32_t word;
    std::memcpy(&word, creationRecord, sizeof(word));
    return word == 1;
}

// Shaders (the caller holds no lock; these take "shader_res").
void createShaderObject(RenderSystem* rs, ResourceHandle handle, const void* record);
void destroyShaderObject(RenderSystem* rs, ShaderObject* object);

BindingRecord* acquireBindingRecord(RenderSystem* rs);
void releaseBindingRecord(RenderSystem* rs, BindingRecord* record);

// Reports a profiler counter under a static name.
void plotCounter(const char* name, double value);

} // namespace gfx
