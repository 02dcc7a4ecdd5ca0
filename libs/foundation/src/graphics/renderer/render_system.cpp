#include "render_system_impl.h"

#include "gfx/rhi/rhi_backend.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gfx {
namespace {

std::atomic<RenderSystem*> g_current{nullptr};

struct PresentArgs {
    QueuedPresent present;
    RenderSystem* instance;
};

void addToPresentList(void* data) {
    PresentArgs args;
    std::memcpy(&args, data, sizeof(args));
    RenderSystem* rs = args.instance;
    sys::ScopedLock lock(rs->resourceContextsMutex);
    for (QueuedPresent& queued : rs->presentList) {
        if (queued.swapChain == args.present.swapChain) {
            queued.region = RHIPresentRegion{};
            return;
        }
    }
    (void)rs->presentList.pushBack(args.present);
}

// The swap chain's record keeps the count and the region of the last present for rsGetSwapChainDesc; its
// size stays as the record has it (a resize may be waiting to execute).
void recordPresent(RenderSystem* rs, std::uint32_t swapChain, const RHISwapChainDesc& presented) {
    sys::ScopedLock lock(rs->resourceContextsMutex);
    const ResourceHandle handle{swapChain};
    if (rs->swapChains.isLive(handle)) {
        RHISwapChainDesc& desc = rs->swapChains.desc(handleSlot(handle)).desc;
        desc.presents = presented.presents;
        desc.lastPresent = presented.lastPresent;
    }
}

void reportFrameStats(const FrameStats& s) {
    plotCounter("rs/frame_stats/Draw Calls", s.drawCalls);
    plotCounter("rs/frame_stats/Triangles", s.triangles);
    plotCounter("rs/frame_stats/Passes", s.passes);
    plotCounter("rs/frame_stats/SetState", s.stateSettings);
    plotCounter("rs/frame_stats/transfer/Constant Data", double(s.constantDataBytes));
    plotCounter("rs/frame_stats/transfer/Image Data", double(s.imageDataBytes));
    plotCounter("rs/frame_stats/transfer/Buffer Data", double(s.bufferDataBytes));
}

void executeDestroyEntry(RenderSystem* rs, const std::uint8_t* data, std::uint32_t length,
                         utils::IHeap& scratch) {
    KV_PROFILE_ZONE("destroy commands");
    const std::uint32_t count = length / sizeof(std::uint32_t);
    auto* ids = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * count, 4));
    if (ids == nullptr) {
        return;
    }
    std::memcpy(ids, data, sizeof(std::uint32_t) * count);
    std::sort(ids, ids + count);
    // Zero handles sort first and are skipped by the destroy step.
    static_assert(sizeof(ResourceHandle) == sizeof(std::uint32_t));
    destroyHandles(rs, reinterpret_cast<const ResourceHandle*>(ids), count);
    scratch.dealloc(ids);
}

void executeEntry(RenderSystem* rs, const CommitBuffer& buffer, const CommitEntry& e, utils::IHeap& scratch) {
    KV_PROFILE_ZONE("execute commit buffer entry");
    const std::uint8_t* data = buffer.entryData(e);
    switch (e.kind) {
    case kCommitResourceContexts: {
        const auto count = static_cast<std::uint32_t>(e.length / sizeof(void*));
        KV_PROFILE_ZONE_FMT("resource commands [# %d]", int(count));
        executeResourceContexts(rs, reinterpret_cast<ResourceContext* const*>(data), count);
        break;
    }
    case kCommitRenderContexts:
        executeRenderContexts(rs, reinterpret_cast<RenderContext* const*>(data),
                              static_cast<std::uint32_t>(e.length / sizeof(void*)));
        break;
    case kCommitCallback: {
        KV_PROFILE_ZONE("callback commands");
        CommitCallbackHeader header;
        std::memcpy(&header, data, sizeof(header));
        void* argument = header.length > 0 ? const_cast<std::uint8_t*>(data) + sizeof(header) : nullptr;
        header.function(argument);
        break;
    }
    case kCommitDestroy:
        executeDestroyEntry(rs, data, e.length, scratch);
        break;
    default:
        KV_FAIL("unknown commit entry kind %u", e.kind);
    }
}

void destroyLiveResources(RenderSystem* rs) {
    // In dependency order: descriptors and framebuffers refer to images, buffers and samplers.
    const ResourceKind order[] = {ResourceKind::ResourceDescriptor,
                                  ResourceKind::SwapChain,
                                  ResourceKind::FrameBuffer,
                                  ResourceKind::Image,
                                  ResourceKind::Buffer,
                                  ResourceKind::Sampler,
                                  ResourceKind::Shader};
    for (ResourceKind kind : order) {
        ResourceSlotTable* table = rs->tableOf(kind);
        for (std::uint32_t slot = 0; slot < table->capacity(); ++slot) {
            const ResourceHandle h = table->handleAt(slot);
            if (h.id != 0) {
                destroyHandles(rs, &h, 1);
            }
        }
    }
}

} // namespace

void plotCounter(const char* name, double value) {
    utils::profilerPlot(value, utils::profilerDynamicString("%s", name));
}

RenderSystem* currentRenderSystem() {
    RenderSystem* rs = g_current.load(std::memory_order_acquire);
    KV_CHECK_MSG(rs != nullptr, "no render system");
    return rs;
}

RenderSystem::RenderSystem(utils::IHeap* heap_, RHIDevice* device_, io::IOManager* ioManager_)
    : heap(heap_), device(device_), cmd(rhiGetCommandBuffer(rhiGetCommandContext(device_), 0)),
      ioManager(ioManager_), freeRenderContexts(heap_), freeResourceContexts(heap_), allRenderContexts(heap_),
      allResourceContexts(heap_),
      renderAllocator(utils::pageHeap(), kRenderBlockSize, kRenderBlocksPerAllocator),
      resourceAllocator(utils::pageHeap(), kResourceBlockSize, kResourceBlocksPerAllocator),
      mergedCommands(heap_), buffers(heap_, ResourceKind::Buffer, kBufferSlots),
      images(heap_, ResourceKind::Image, kImageSlots), shaders(heap_, ResourceKind::Shader, kShaderSlots),
      descriptors(heap_, ResourceKind::ResourceDescriptor, kResourceDescriptorSlots),
      frameBuffers(heap_, ResourceKind::FrameBuffer, kFrameBufferSlots),
      samplers(heap_, ResourceKind::Sampler, kSamplerSlots),
      swapChains(heap_, ResourceKind::SwapChain, kSwapChainSlots), shaderIds(heap_),
      freeBindingRecords(heap_), constants(heap_), commitQueue(heap_), presentList(heap_) {
    bindingPool = static_cast<BindingRecord*>(
        heap->allocate(sizeof(BindingRecord) * kBindingRecordPoolSize, alignof(BindingRecord)));
    KV_CHECK_MSG(bindingPool != nullptr && freeBindingRecords.reserve(kBindingRecordPoolSize),
                 "out of memory");
    for (std::uint32_t i = kBindingRecordPoolSize; i > 0; --i) {
        BindingRecord* r = new (&bindingPool[i - 1]) BindingRecord{};
        r->pooled = true;
        (void)freeBindingRecords.pushBack(r);
    }
}

RenderSystem::~RenderSystem() {
    for (RenderContext* c : allRenderContexts) {
        c->~RenderContext();
        heap->dealloc(c);
    }
    for (ResourceContext* c : allResourceContexts) {
        c->~ResourceContext();
        heap->dealloc(c);
    }
    heap->dealloc(bindingPool);
}

ResourceSlotTable* RenderSystem::tableOf(ResourceKind kind) {
    switch (kind) {
    case ResourceKind::Shader:
        return &shaders;
    case ResourceKind::Image:
        return &images;
    case ResourceKind::Buffer:
        return &buffers;
    case ResourceKind::ResourceDescriptor:
        return &descriptors;
    case ResourceKind::FrameBuffer:
        return &frameBuffers;
    case ResourceKind::Sampler:
        return &samplers;
    case ResourceKind::SwapChain:
        return &swapChains;
    }
    return nullptr;
}

RenderSystem* rsCreateRenderSystem(utils::IHeap* heap, io::IOManager* ioManager) {
    RenderSystemDesc desc;
    desc.ioManager = ioManager;
    return rsCreateRenderSystem(heap, desc);
}

RenderSystem* rsCreateRenderSystem(utils::IHeap* heap, const RenderSystemDesc& desc) {
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    RHIDevice* device =
        desc.backend != nullptr ? rhiCreateDevice(heap, *desc.backend) : rhiCreateDevice(heap);
    if (device == nullptr) {
        return nullptr;
    }
    void* memory = heap->allocate(sizeof(RenderSystem), alignof(RenderSystem));
    if (memory == nullptr) {
        rhiDestroyDevice(device);
        return nullptr;
    }
    auto* rs = new (memory) RenderSystem(heap, device, desc.ioManager);
    RenderSystem* expected = nullptr;
    g_current.compare_exchange_strong(expected, rs);
    KV_CHECK_MSG(rs->constants.createBuffers(device), "constant buffer creation failed");

    RenderShaderRegistryDesc registryDesc;
    registryDesc.io_manager = desc.ioManager;
    registryDesc.folder = desc.shaderFolder;
    // The registry records into contexts of the instance being created.
    RenderSystem* previous = g_current.exchange(rs);
    rs->registry = createRenderShaderRegistry(heap, registryDesc);
    executeCommitQueue(rs);
    if (previous != nullptr) {
        g_current.store(previous);
    }
    return rs;
}

void rsDestroyRenderSystem(RenderSystem* rs) {
    if (rs == nullptr) {
        return;
    }
    RenderSystem* previous = g_current.exchange(rs);
    if (rs->registry != nullptr) {
        destroyRenderShaderRegistry(rs->registry);
        rs->registry = nullptr;
    }
    // Whatever was committed but never executed is dropped with its contexts; live resources are destroyed
    // so that the device goes last with nothing in its pools.
    destroyLiveResources(rs);
    rs->constants.destroyBuffers();
    RHIDevice* device = rs->device;
    utils::IHeap* heap = rs->heap;
    rs->~RenderSystem();
    heap->dealloc(rs);
    rhiDestroyDevice(device);
    RenderSystem* restore = previous == rs ? nullptr : previous;
    g_current.store(restore);
}

void executeCommitQueue(RenderSystem* rs) {
    // A callback that maps an image would execute the queue again from inside the execution; the entries
    // still being executed must not be swapped away under it.
    if (rs->executing) {
        return;
    }
    rs->executing = true;
    rs->stats = {};
    utils::ScopedTemporaryHeap<4096> scratch;
    const CommitBuffer& buffer = rs->commitQueue.swap();
    for (std::uint32_t i = 0; i < buffer.entryCount; ++i) {
        executeEntry(rs, buffer, buffer.entries[i], scratch);
    }
    reportFrameStats(rs->stats);
    rs->lastStats = rs->stats;
    rs->executing = false;
    rs->executions.fetch_add(1, std::memory_order_release);
}

void rsExecute() {
    KV_PROFILE_ZONE("rs: execute");
    executeCommitQueue(currentRenderSystem());
}

bool rsPresent() {
    RenderSystem* rs = currentRenderSystem();
    utils::ScopedTemporaryHeap<4096> scratch;
    utils::Array<QueuedPresent> list(&scratch);
    {
        sys::ScopedLock lock(rs->resourceContextsMutex);
        if (rs->presentList.empty()) {
            return false;
        }
        if (!list.reserve(rs->presentList.size())) {
            return false;
        }
        for (const QueuedPresent& queued : rs->presentList) {
            (void)list.pushBack(queued);
        }
        rs->presentList.clear();
    }
    for (const QueuedPresent& queued : list) {
        rs->resourceContextsMutex.lock();
        auto* swapChain = static_cast<RHISwapChain*>(rs->swapChains.lookup({queued.swapChain}));
        rs->resourceContextsMutex.unlock();
        if (swapChain != nullptr) {
            rhiSwapChainPresent(swapChain, queued.region);
            recordPresent(rs, queued.swapChain, rhiSwapChainGetDesc(swapChain));
        }
    }
    list.freeStorage();
    return true;
}

bool rsQueuePresent(ResourceHandle swapChain, const RHIPresentRegion& region) {
    RenderSystem* rs = currentRenderSystem();
    const PresentArgs args{{swapChain.id, region}, rs};
    return rs->commitQueue.pushCallback(addToPresentList, &args, sizeof(args));
}

bool rsEnqueueCallback(RenderCallback function, const void* data, std::uint32_t length) {
    return currentRenderSystem()->commitQueue.pushCallback(function, data, length);
}

const RHIDeviceCaps& rsGetCaps() {
    return rhiGetCaps(currentRenderSystem()->device);
}

std::uint32_t rsGetApi() {
    switch (rsGetCaps().apiTag) {
    case kRHIApiTagD3D:
        return 1;
    case kRHIApiTagGLES:
        return 3;
    case kRHIApiTagMetal:
        return 4;
    default:
        return 0;
    }
}

void* rsGetNativeDevice() {
    return rhiGetNativeDevice(currentRenderSystem()->device);
}

FrameStats rsGetFrameStats() {
    return currentRenderSystem()->lastStats;
}

std::uint64_t rsExecutionCount() {
    return currentRenderSystem()->executions.load(std::memory_order_acquire);
}

RenderShaderRegistry* rsGetShaderRegistry() {
    return currentRenderSystem()->registry;
}

bool rsDestroyResources(std::uint32_t count, const ResourceHandle* handles) {
    if (count == 0) {
        return true;
    }
    if (count > kCommitBufferDataBytes / sizeof(std::uint32_t)) {
        return false;
    }
    return currentRenderSystem()->commitQueue.push(kCommitDestroy, handles,
                                                   static_cast<std::uint32_t>(count * sizeof(std::uint32_t)));
}

void rsDestroySwapChain(ResourceHandle swapChain) {
    (void)rsDestroyResources(1, &swapChain);
}

bool rsGetImageDescriptor(ResourceHandle image, ImageDescriptor* out) {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    if (!rs->images.isLive(image)) {
        return false;
    }
    *out = rs->images.desc(handleSlot(image)).descriptor;
    return true;
}

void rsSetImageContent(ResourceHandle image, std::uint64_t submitKey) {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    if (rs->images.isLive(image)) {
        rs->images.desc(handleSlot(image)).contentKey = submitKey;
    }
}

std::uint64_t rsGetImageContent(ResourceHandle image) {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    return rs->images.isLive(image) ? rs->images.desc(handleSlot(image)).contentKey : 0;
}

ResourceHandle rsGetSwapChainFrameBuffer(ResourceHandle swapChain) {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    if (!rs->swapChains.isLive(swapChain)) {
        return RENDER_RESOURCE_INVALID;
    }
    return rs->swapChains.desc(handleSlot(swapChain)).frameBuffer;
}

RHISwapChainDesc rsGetSwapChainDesc(ResourceHandle swapChain) {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    if (!rs->swapChains.isLive(swapChain)) {
        return {};
    }
    return rs->swapChains.desc(handleSlot(swapChain)).desc;
}

struct ImageMapping {
    RHICommandBuffer* cmd;
    RHITexture* texture;
};

ImageMapping* rsMapImage(ResourceHandle image, ImageMapData* out) {
    RenderSystem* rs = currentRenderSystem();
    executeCommitQueue(rs);
    rs->resourceContextsMutex.lock();
    auto* texture = static_cast<RHITexture*>(rs->images.lookup(image));
    auto* mapping =
        texture != nullptr
            ? static_cast<ImageMapping*>(rs->heap->allocate(sizeof(ImageMapping), alignof(ImageMapping)))
            : nullptr;
    if (mapping == nullptr) {
        rs->resourceContextsMutex.unlock();
        return nullptr;
    }
    const RHITextureMapping m = rhiTextureMap(rs->cmd, texture, ERHIMapAccess::Read);
    *mapping = {rs->cmd, texture};
    if (out != nullptr) {
        *out = {m.data, m.depthPitch, m.rowPitch, m.depthPitch};
    }
    // "resource_contexts" stays locked until rsUnmapImage.
    return mapping;
}

void rsUnmapImage(ImageMapping* mapping) {
    if (mapping == nullptr) {
        return;
    }
    RenderSystem* rs = currentRenderSystem();
    rhiTextureUnmap(mapping->cmd, mapping->texture);
    rs->resourceContextsMutex.unlock();
    rs->heap->dealloc(mapping);
}

} // namespace gfx
