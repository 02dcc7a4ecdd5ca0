#include "render_system_impl.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <cstring>
#include <new>

namespace gfx {
namespace {

constexpr std::uint32_t kRecordAlignment = 16;
constexpr std::uint32_t kInitialEntryCapacity = 1024;

std::uint64_t resourceAlignUp(std::uint64_t v, std::uint64_t a) {
    return (v + a - 1) / a * a;
}

// Image creation record: the header, the sub-resource records, then their data.
struct ImageRecord {
    ImageDescriptor desc;
    std::uint32_t count;
    RHISubresourceData* subresources;
};

// Record of an image update read from the caller's memory.
struct ExternalImageUpdate {
    ImageUpdate update;
    const void* data;
};

struct SwapChainSize {
    std::uint32_t width;
    std::uint32_t height;
};

ERHIBufferUsage translateUsage(std::uint32_t usage) {
    switch (usage) {
    case kBufferUsageDefault:
        return ERHIBufferUsage::Default;
    case kBufferUsageImmutable:
        return ERHIBufferUsage::Immutable;
    case kBufferUsageDynamic:
    case kBufferUsageDynamicAlt:
        return ERHIBufferUsage::Dynamic;
    default:
        return ERHIBufferUsage::DefaultAlt;
    }
}

RHIFrameBufferAttachment toRHI(RenderSystem* rs, const FrameBufferAttachment& a) {
    RHIFrameBufferAttachment r;
    r.texture = static_cast<RHITexture*>(rs->images.lookup(a.image));
    r.mipLevel = a.mipLevel;
    r.firstArraySlice = a.firstArraySlice;
    r.arraySliceCount = a.arraySliceCount;
    r.loadAction = a.loadAction;
    r.storeAction = a.storeAction;
    r.clear = a.clear;
    if (a.storeAction == kRHIStoreActionResolve) {
        r.resolveTarget = static_cast<RHITexture*>(rs->images.lookup(a.resolveImage));
    }
    return r;
}

void* createFrameBuffer(RenderSystem* rs, const FrameBufferDescription& d) {
    RHIFrameBufferDesc desc;
    desc.colorAttachmentCount = d.colorAttachmentCount;
    for (std::uint32_t i = 0; i < d.colorAttachmentCount; ++i) {
        desc.colorAttachments[i] = toRHI(rs, d.colorAttachments[i]);
    }
    if (d.depthAttachment.image.id != 0) {
        desc.depthAttachment = toRHI(rs, d.depthAttachment);
    }
    desc.debugName = d.debugName;
    RHIFrameBuffer* fb = rhiCreateFrameBuffer(rs->device, desc);
    KV_CHECK_MSG(fb != nullptr && "rhi_framebuffer", "FB creation failed");
    return fb;
}

void* createBindingRecord(RenderSystem* rs, const ResourceDescriptorDescription& d) {
    BindingRecord* r = acquireBindingRecord(rs);
    if (r == nullptr) {
        return nullptr;
    }
    r->bufferCount = d.bufferCount;
    for (std::uint32_t i = 0; i < d.bufferCount; ++i) {
        r->buffers[i] = static_cast<RHIBuffer*>(rs->buffers.lookup(d.buffers[i].buffer));
        r->bufferRanges[i] = {d.buffers[i].offset, d.buffers[i].size};
    }
    r->textureCount = d.imageCount;
    for (std::uint32_t i = 0; i < d.imageCount; ++i) {
        RHITextureResourceDescriptorDesc desc;
        desc.viewFormat = d.images[i].viewFormat;
        desc.texture = static_cast<RHITexture*>(rs->images.lookup(d.images[i].image));
        r->textures[i] = rhiCreateTextureResourceDescriptor(rs->device, desc);
    }
    r->samplerCount = d.samplerCount;
    for (std::uint32_t i = 0; i < d.samplerCount; ++i) {
        r->samplers[i] = static_cast<RHITextureSampler*>(rs->samplers.lookup(d.samplers[i]));
    }
    return r;
}

void* createBuffer(RenderSystem* rs, const BufferDescriptor& d) {
    KV_CHECK_MSG(d.nativeBuffer == nullptr && "false", "Function not implemented on this platform.");
    RHIBufferDesc desc;
    desc.kind = static_cast<ERHIBufferKind>(d.type);
    desc.usage = translateUsage(d.usage);
    desc.cpuAccess = static_cast<ERHICpuAccess>(d.cpuAccess);
    desc.stride = d.stride;
    desc.sizeInBytes = d.sizeInBytes;
    desc.initialData = d.initialData;
    desc.debugName = d.debugName;
    return rhiCreateBuffer(rs->device, desc);
}

void* createImage(RenderSystem* rs, const ImageRecord& r) {
    if (r.desc.nativeTexture != 0) {
        return rhiCreateTextureFromNative(rs->device, r.desc.nativeTexture);
    }
    return rhiCreateTexture(rs->device, r.desc.desc, r.count != 0 ? r.subresources : nullptr,
                            static_cast<std::int32_t>(r.count));
}

void createSwapChain(RenderSystem* rs, ResourceHandle handle, const SwapChainRecord& record) {
    RHISwapChain* swapChain = rhiCreateSwapChain(rs->device, record.request);
    if (swapChain == nullptr) {
        return; // the window cannot take the device's context: the handle stays without an object
    }
    RHIFrameBuffer* fb = rhiSwapChainGetFrameBuffer(swapChain);
    KV_CHECK_MSG(fb != nullptr && "fb", "No RHI framebuffer resource available");
    if (!rs->swapChains.isLive(handle)) {
        rhiDestroySwapChain(swapChain);
        return;
    }
    if (rs->frameBuffers.isLive(record.frameBuffer)) {
        rs->frameBuffers.setObject(handleSlot(record.frameBuffer), fb);
    }
    rs->swapChains.setObject(handleSlot(handle), swapChain);
}

// Destroys an RHI object whose handle died before its creation executed.
void destroyOrphan(ResourceKind kind, void* object, RenderSystem* rs) {
    switch (kind) {
    case ResourceKind::Image:
        rhiDestroyTexture(static_cast<RHITexture*>(object));
        break;
    case ResourceKind::Buffer:
        rhiDestroyBuffer(static_cast<RHIBuffer*>(object));
        break;
    case ResourceKind::ResourceDescriptor: {
        auto* r = static_cast<BindingRecord*>(object);
        for (std::uint32_t i = 0; i < r->textureCount; ++i) {
            rhiDestroyTextureResourceDescriptor(r->textures[i]);
        }
        releaseBindingRecord(rs, r);
        break;
    }
    case ResourceKind::FrameBuffer:
        rhiDestroyFrameBuffer(static_cast<RHIFrameBuffer*>(object));
        break;
    case ResourceKind::Sampler:
        rhiDestroyTextureSampler(static_cast<RHITextureSampler*>(object));
        break;
    default:
        break;
    }
}

ResourceKind kindOfCode(std::uint32_t code) {
    switch (code) {
    case kCreateBuffer:
        return ResourceKind::Buffer;
    case kCreateImage:
        return ResourceKind::Image;
    case kCreateShader:
        return ResourceKind::Shader;
    case kCreateFrameBuffer:
        return ResourceKind::FrameBuffer;
    case kCreateResourceDescriptor:
        return ResourceKind::ResourceDescriptor;
    case kCreateSampler:
        return ResourceKind::Sampler;
    default:
        return ResourceKind::SwapChain;
    }
}

void executeCreation(RenderSystem* rs, const ResourceCommandEntry& e) {
    KV_PROFILE_ZONE_FMT("Resource(%u) cmd: %u", unsigned(handleKind(e.handle)), e.code);
    if (e.handle.id == 0 || handleKind(e.handle) != kindOfCode(e.code)) {
        return;
    }
    const ResourceKind kind = handleKind(e.handle);
    void* object = nullptr;
    switch (e.code) {
    case kCreateShader:
        createShaderObject(rs, e.handle, static_cast<const std::uint8_t*>(e.record) + kShaderRecordOffset);
        return;
    case kCreateSwapChain:
        createSwapChain(rs, e.handle, *static_cast<const SwapChainRecord*>(e.record));
        return;
    case kCreateImage:
        object = createImage(rs, *static_cast<const ImageRecord*>(e.record));
        break;
    case kCreateBuffer:
        object = createBuffer(rs, *static_cast<const BufferDescriptor*>(e.record));
        break;
    case kCreateResourceDescriptor:
        object = createBindingRecord(rs, *static_cast<const ResourceDescriptorDescription*>(e.record));
        break;
    case kCreateFrameBuffer:
        object = createFrameBuffer(rs, *static_cast<const FrameBufferDescription*>(e.record));
        break;
    case kCreateSampler:
        object = rhiCreateTextureSampler(rs->device, *static_cast<const RHISamplerDesc*>(e.record));
        break;
    default:
        return;
    }
    ResourceSlotTable* table = rs->tableOf(kind);
    if (table->isLive(e.handle)) {
        table->setObject(handleSlot(e.handle), object);
    } else if (object != nullptr) {
        destroyOrphan(kind, object, rs);
    }
}

// Bytes a region of `rowPitch`/`slicePitch` rows and slices reads, for the last row only its pixels.
std::uint64_t regionBytes(const ImageDescriptor& image, const RHITextureRegion& region,
                          std::uint32_t rowPitch, std::uint32_t slicePitch) {
    const std::uint64_t h = region.height > 0 ? region.height : 1;
    const std::uint64_t d = region.depth > 0 ? region.depth : 1;
    return (d - 1) * slicePitch + (h - 1) * rowPitch +
           imageSurfaceSize(region.width, 1, 1, image.desc.format);
}

bool regionInsideImage(const ImageDescriptor& image, const RHITextureRegion& r) {
    const RHITextureDesc& d = image.desc;
    const std::uint32_t mips = d.mipCount != 0 ? d.mipCount : imageMipCount(d.width);
    if (r.mipLevel >= mips || r.layer >= (d.layerCount > 0 ? d.layerCount : 1)) {
        return false;
    }
    const ImageExtent e = imageMipSize({d.width, d.height, d.depth}, r.mipLevel);
    const std::uint64_t h = r.height > 0 ? r.height : 1;
    const std::uint64_t depth = r.depth > 0 ? r.depth : 1;
    return std::uint64_t(r.x) + r.width <= e.width && std::uint64_t(r.y) + h <= e.height &&
           std::uint64_t(r.z) + depth <= e.depth;
}

void updateImage(RenderSystem* rs, ResourceHandle handle, const ImageUpdate& u, const void* data) {
    auto* texture = static_cast<RHITexture*>(rs->images.lookup(handle));
    if (texture == nullptr) {
        return;
    }
    const ImageDescriptor& image = rs->images.desc(handleSlot(handle)).descriptor;
    if (!regionInsideImage(image, u.region) ||
        regionBytes(image, u.region, u.rowPitch, u.slicePitch) > u.dataSize) {
        return;
    }
    rhiTextureUpdateData(rs->cmd, texture, u.region, data, u.rowPitch, u.slicePitch);
    rs->stats.imageDataBytes += u.slicePitch;
}

void executeUpdate(RenderSystem* rs, const ResourceCommandEntry& e) {
    switch (e.code) {
    case kUpdateBuffer: {
        const auto* u = static_cast<const BufferUpdate*>(e.record);
        auto* buffer = static_cast<RHIBuffer*>(rs->buffers.lookup(e.handle));
        // Updates that would write past the end of the buffer are dropped, never clipped halfway.
        if (u->size == 0 || buffer == nullptr ||
            std::uint64_t(u->offset) + u->size > rs->buffers.desc(handleSlot(e.handle)).sizeInBytes) {
            return;
        }
        rhiBufferUpdateData(rs->cmd, buffer, u + 1, u->size, u->offset);
        rs->stats.bufferDataBytes += u->size;
        return;
    }
    case kUpdateImage: {
        const auto* u = static_cast<const ImageUpdate*>(e.record);
        updateImage(rs, e.handle, *u, u + 1);
        return;
    }
    case kUpdateImageExternal: {
        const auto* u = static_cast<const ExternalImageUpdate*>(e.record);
        updateImage(rs, e.handle, u->update, u->data);
        return;
    }
    case kUpdateSwapChainSize: {
        const auto* size = static_cast<const SwapChainSize*>(e.record);
        auto* swapChain = static_cast<RHISwapChain*>(rs->swapChains.lookup(e.handle));
        if (swapChain == nullptr) {
            return;
        }
        rhiSwapChainResize(swapChain, static_cast<std::int32_t>(size->width),
                           static_cast<std::int32_t>(size->height));
        const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
        ResourceHandle frameBuffer;
        {
            sys::ScopedLock lock(rs->resourceContextsMutex);
            SwapChainRecord& record = rs->swapChains.desc(handleSlot(e.handle));
            record.desc = desc;
            frameBuffer = record.frameBuffer;
        }
        if (rs->frameBuffers.isLive(frameBuffer)) {
            rs->frameBuffers.setObject(handleSlot(frameBuffer), rhiSwapChainGetFrameBuffer(swapChain));
        }
        return;
    }
    default:
        return;
    }
}

template<class Record>
Record* recordCopy(ResourceContext* context, std::uint32_t code, const Record& value) {
    void* memory = context->allocateRecord(code, sizeof(Record));
    return memory != nullptr ? new (memory) Record(value) : nullptr;
}

ResourceHandle recordCreation(ResourceContext* context, ResourceHandle handle, std::uint32_t code,
                              void* record) {
    if (record == nullptr || !context->addCreation(handle, code, record)) {
        // Nothing recorded: give the slot back at once rather than leave a handle that never gets an object.
        if (handle.id != 0) {
            destroyHandles(context->system(), &handle, 1);
        }
        return RENDER_RESOURCE_INVALID;
    }
    return handle;
}

} // namespace

// --- context ---

void BufferUpdate::set(std::uint32_t newOffset, std::uint32_t newSize) {
    offset = newOffset;
    size = newSize < capacity ? newSize : capacity;
}

ResourceContext::ResourceContext(RenderSystem* system)
    : system_(system), creations_(system->heap), updates_(system->heap), releases_(system->heap),
      stream_(&system->resourceAllocator, this) {
    (void)creations_.reserve(kInitialEntryCapacity);
    (void)updates_.reserve(kInitialEntryCapacity);
}

ResourceContext::~ResourceContext() {
    runReleases();
    creations_.freeStorage();
    updates_.freeStorage();
    releases_.freeStorage();
}

void* ResourceContext::allocateRecord(std::uint32_t code, std::uint64_t bytes) {
    if (bytes > 0xFFFFFFFFull - 4096) {
        overflowed_ = true;
        return nullptr;
    }
    RenderCommandHeader* header = stream_.appendCommand(static_cast<std::int32_t>(code),
                                                        static_cast<std::uint32_t>(bytes), kRecordAlignment);
    if (header == nullptr) {
        overflowed_ = true;
        return nullptr;
    }
    // Headers start 16-byte aligned and take 8 bytes, so every record is 8-byte aligned.
    return header + 1;
}

bool ResourceContext::addCreation(ResourceHandle handle, std::uint32_t code, void* record) {
    if (creations_.pushBack(ResourceCommandEntry{handle, code, record}) == nullptr) {
        overflowed_ = true;
        return false;
    }
    return true;
}

bool ResourceContext::addUpdate(ResourceHandle handle, std::uint32_t type, void* record) {
    if (updates_.pushBack(ResourceCommandEntry{handle, type, record}) == nullptr) {
        overflowed_ = true;
        return false;
    }
    return true;
}

bool ResourceContext::addRelease(void (*release)(void*), void* releaseContext) {
    if (releases_.pushBack(Release{release, releaseContext}) == nullptr) {
        overflowed_ = true;
        return false;
    }
    return true;
}

void ResourceContext::runReleases() {
    for (const Release& r : releases_) {
        r.release(r.context);
    }
    releases_.clear();
}

void ResourceContext::reset() {
    runReleases();
    creations_.clear();
    updates_.clear();
    stream_.clear();
    overflowed_ = false;
}

ResourceContext* rsAcquireResourceContext() {
    RenderSystem* rs = currentRenderSystem();
    sys::ScopedLock lock(rs->resourceContextsMutex);
    if (!rs->freeResourceContexts.empty()) {
        ResourceContext* context = rs->freeResourceContexts.back();
        rs->freeResourceContexts.popBack();
        context->reset();
        return context;
    }
    void* memory = rs->heap->allocate(sizeof(ResourceContext), alignof(ResourceContext));
    KV_CHECK_MSG(memory != nullptr, "out of memory");
    auto* context = new (memory) ResourceContext(rs);
    KV_CHECK_MSG(rs->allResourceContexts.pushBack(context) != nullptr, "out of memory");
    return context;
}

void returnResourceContext(RenderSystem* rs, ResourceContext* context) {
    sys::ScopedLock lock(rs->resourceContextsMutex);
    context->reset();
    (void)rs->freeResourceContexts.pushBack(context);
}

bool rsCommitResourceContexts(std::uint32_t count, ResourceContext* const* contexts) {
    if (count > kCommitBufferDataBytes / sizeof(void*)) {
        return false;
    }
    return currentRenderSystem()->commitQueue.push(kCommitResourceContexts, contexts,
                                                   static_cast<std::uint32_t>(count * sizeof(void*)));
}

bool rsCommitResourceContext(ResourceContext* context) {
    return rsCommitResourceContexts(1, &context);
}

void rsDiscardResourceContext(ResourceContext* context) {
    if (context == nullptr) {
        return;
    }
    RenderSystem* rs = context->system();
    for (const ResourceCommandEntry& e : context->creations()) {
        if (e.code == kCreateShader && isShaderRecreation(e.record)) {
            continue; // the existing shader stays as it is
        }
        destroyHandles(rs, &e.handle, 1);
    }
    context->runReleases();
    returnResourceContext(rs, context);
}

void executeResourceContexts(RenderSystem* rs, ResourceContext* const* contexts, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        ResourceContext* context = contexts[i];
        {
            KV_PROFILE_ZONE("create resources");
            for (const ResourceCommandEntry& e : context->creations()) {
                executeCreation(rs, e);
            }
        }
        {
            KV_PROFILE_ZONE("update");
            for (const ResourceCommandEntry& e : context->updates()) {
                executeUpdate(rs, e);
            }
        }
        // Outside the contexts' lock: the memory the updates read goes back to its owners.
        context->runReleases();
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        returnResourceContext(rs, contexts[i]);
    }
}

// --- creation ---

ResourceHandle rsCreateBuffer(ResourceContext* context, const BufferDescriptor& desc) {
    RenderSystem* rs = context->system();
    const std::uint64_t dataBytes = desc.initialData != nullptr ? desc.sizeInBytes : 0;
    auto* record = static_cast<BufferDescriptor*>(context->allocateRecord(
        kCreateBuffer, resourceAlignUp(sizeof(BufferDescriptor), kRecordAlignment) + dataBytes));
    BufferDescriptor stored = desc;
    stored.initialData = nullptr;
    const ResourceHandle handle = rs->buffers.allocate(stored);
    if (record == nullptr) {
        return recordCreation(context, handle, kCreateBuffer, nullptr);
    }
    new (record) BufferDescriptor(desc);
    if (dataBytes > 0) {
        auto* data = reinterpret_cast<std::uint8_t*>(record) +
                     resourceAlignUp(sizeof(BufferDescriptor), kRecordAlignment);
        std::memcpy(data, desc.initialData, dataBytes);
        record->initialData = data;
    }
    return recordCreation(context, handle, kCreateBuffer, record);
}

ResourceHandle rsCreateMappedBuffer(ResourceContext* context, const BufferDescriptor& desc, void** mapped) {
    KV_CHECK_MSG(mapped != nullptr && "mapped_ptr", "Must not be nullptr");
    *mapped = nullptr;
    RenderSystem* rs = context->system();
    const std::uint64_t header = resourceAlignUp(sizeof(BufferDescriptor), kRecordAlignment);
    auto* record =
        static_cast<BufferDescriptor*>(context->allocateRecord(kCreateBuffer, header + desc.sizeInBytes));
    BufferDescriptor stored = desc;
    stored.initialData = nullptr;
    const ResourceHandle handle = rs->buffers.allocate(stored);
    if (record == nullptr) {
        return recordCreation(context, handle, kCreateBuffer, nullptr);
    }
    new (record) BufferDescriptor(desc);
    auto* data = reinterpret_cast<std::uint8_t*>(record) + header;
    record->initialData = data;
    *mapped = data;
    return recordCreation(context, handle, kCreateBuffer, record);
}

namespace {

ImageRecord* allocateImageRecord(ResourceContext* context, const ImageDescriptor& desc, std::uint32_t count,
                                 std::uint64_t dataBytes, std::uint8_t** data) {
    const std::uint64_t recordsAt = resourceAlignUp(sizeof(ImageRecord), kRecordAlignment);
    const std::uint64_t dataAt =
        resourceAlignUp(recordsAt + sizeof(RHISubresourceData) * count, kRecordAlignment);
    void* memory = context->allocateRecord(kCreateImage, dataAt + dataBytes);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* record = new (memory) ImageRecord{desc, count, nullptr};
    record->subresources =
        reinterpret_cast<RHISubresourceData*>(static_cast<std::uint8_t*>(memory) + recordsAt);
    *data = static_cast<std::uint8_t*>(memory) + dataAt;
    return record;
}

} // namespace

ResourceHandle rsCreateImage(ResourceContext* context, const ImageDescriptor& desc,
                             const RHISubresourceData* subresources, std::uint32_t count) {
    RenderSystem* rs = context->system();
    if (subresources == nullptr) {
        count = 0;
    }
    std::uint64_t dataBytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        dataBytes += resourceAlignUp(subresources[i].byteSize, kRecordAlignment);
    }
    std::uint8_t* data = nullptr;
    ImageRecord* record = allocateImageRecord(context, desc, count, dataBytes, &data);
    const ResourceHandle handle = rs->images.allocate(ImageSlot(desc));
    if (record == nullptr) {
        return recordCreation(context, handle, kCreateImage, nullptr);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        RHISubresourceData& r = record->subresources[i];
        r = subresources[i];
        if (r.data != nullptr && r.byteSize > 0) {
            std::memcpy(data, r.data, r.byteSize);
        }
        r.data = data;
        data += resourceAlignUp(r.byteSize, kRecordAlignment);
    }
    return recordCreation(context, handle, kCreateImage, record);
}

ResourceHandle rsCreateImageWithLayout(ResourceContext* context, const ImageDescriptor& desc,
                                       ImageLayout* layout) {
    RenderSystem* rs = context->system();
    const std::uint64_t imageBytes = imageSizeInBytes(desc.desc);
    KV_CHECK_MSG(imageBytes != 0 && "image_size_in_bytes", "Image size computation failed");
    ImageDescriptor stored = desc;
    const RHITextureDesc& d = desc.desc;
    // With mip count 0 the device gets the number of levels laid out here, so data exists for every level.
    const std::uint32_t mips = d.mipCount != 0 ? d.mipCount : imageMipCount(d.width);
    stored.desc.mipCount = mips;
    const std::uint64_t count64 = std::uint64_t(mips) * d.layerCount;
    KV_CHECK_MSG(count64 <= 0xFFFFFF, "too many sub-resources");
    const auto count = static_cast<std::uint32_t>(count64);

    std::uint64_t dataBytes = 0;
    for (std::uint32_t mip = 0; mip < mips; ++mip) {
        const ImageExtent e = imageMipSize({d.width, d.height, d.depth}, mip);
        dataBytes +=
            resourceAlignUp(imageSurfaceSize(e.width, e.height, e.depth, d.format), kRecordAlignment) *
            d.layerCount;
    }
    std::uint8_t* data = nullptr;
    ImageRecord* record = allocateImageRecord(context, stored, count, dataBytes, &data);
    const ResourceHandle handle = rs->images.allocate(ImageSlot(stored));
    if (record == nullptr) {
        *layout = {};
        return recordCreation(context, handle, kCreateImage, nullptr);
    }
    std::uint32_t index = 0;
    for (std::uint32_t mip = 0; mip < mips; ++mip) {
        const ImageExtent e = imageMipSize({d.width, d.height, d.depth}, mip);
        for (std::uint32_t layer = 0; layer < d.layerCount; ++layer) {
            RHISubresourceData& r = record->subresources[index++];
            r.data = data;
            r.byteSize = imageSurfaceSize(e.width, e.height, e.depth, d.format);
            r.rowPitch = imageSurfaceSize(e.width, 1, 1, d.format);
            r.slicePitch = imageSurfaceSize(e.width, e.height, 1, d.format);
            data += resourceAlignUp(r.byteSize, kRecordAlignment);
        }
    }
    *layout = {d.width, d.height, d.depth, d.layerCount, mips, count, record->subresources};
    return recordCreation(context, handle, kCreateImage, record);
}

ResourceHandle rsCreateFrameBuffer(ResourceContext* context, const FrameBufferDescription& desc) {
    FrameBufferDescription stored = desc;
    // The description has room for four colour attachments only.
    if (stored.colorAttachmentCount > kMaxColorAttachments) {
        stored.colorAttachmentCount = kMaxColorAttachments;
    }
    RenderSystem* rs = context->system();
    FrameBufferDescription* record = recordCopy(context, kCreateFrameBuffer, stored);
    return recordCreation(context, rs->frameBuffers.allocate(stored), kCreateFrameBuffer, record);
}

ResourceHandle rsCreateResourceDescriptor(ResourceContext* context,
                                          const ResourceDescriptorDescription& desc) {
    ResourceDescriptorDescription stored = desc;
    // At most eight bindings of each kind fit the description.
    auto clamp = [](std::uint8_t& n) { n = n > kMaxDescriptorBindings ? kMaxDescriptorBindings : n; };
    clamp(stored.bufferCount);
    clamp(stored.imageCount);
    clamp(stored.samplerCount);
    RenderSystem* rs = context->system();
    ResourceDescriptorDescription* record = recordCopy(context, kCreateResourceDescriptor, stored);
    return recordCreation(context, rs->descriptors.allocate(stored), kCreateResourceDescriptor, record);
}

ResourceHandle rsCreateSampler(ResourceContext* context, const RHISamplerDesc& desc) {
    RenderSystem* rs = context->system();
    RHISamplerDesc* record = recordCopy(context, kCreateSampler, desc);
    return recordCreation(context, rs->samplers.allocate(desc), kCreateSampler, record);
}

ResourceHandle rsCreateSwapChain(const RHISwapChainRequest& request) {
    RenderSystem* rs = currentRenderSystem();
    ResourceContext* context = rsAcquireResourceContext();
    FrameBufferDescription fbDesc;
    fbDesc.colorAttachmentCount = 1;
    fbDesc.debugName = "SwapChain";
    const ResourceHandle frameBuffer = rs->frameBuffers.allocate(fbDesc);
    if (frameBuffer.id == 0) {
        returnResourceContext(rs, context);
        return RENDER_RESOURCE_INVALID;
    }
    SwapChainRecord record;
    record.frameBuffer = frameBuffer;
    record.request = request;
    const auto w = static_cast<std::uint32_t>(request.width > 0 ? request.width : 0);
    const auto h = static_cast<std::uint32_t>(request.height > 0 ? request.height : 0);
    record.desc = {0, w, h, w, h, 0, 0, {}};
    const ResourceHandle handle = rs->swapChains.allocate(record);
    SwapChainRecord* copy = recordCopy(context, kCreateSwapChain, record);
    if (handle.id == 0 || copy == nullptr || !context->addCreation(handle, kCreateSwapChain, copy) ||
        !rsCommitResourceContext(context)) {
        // Not queued: free both slots again.
        destroyHandles(rs, &handle, 1);
        rs->frameBuffers.releaseIfLive(frameBuffer);
        context->reset();
        returnResourceContext(rs, context);
        return RENDER_RESOURCE_INVALID;
    }
    return handle;
}

void rsResizeSwapChain(ResourceHandle swapChain, std::uint32_t width, std::uint32_t height) {
    RenderSystem* rs = currentRenderSystem();
    {
        sys::ScopedLock lock(rs->resourceContextsMutex);
        if (rs->swapChains.isLive(swapChain)) {
            RHISwapChainDesc& desc = rs->swapChains.desc(handleSlot(swapChain)).desc;
            desc.width = desc.clientWidth = width;
            desc.height = desc.clientHeight = height;
        }
    }
    ResourceContext* context = rsAcquireResourceContext();
    SwapChainSize* record = recordCopy(context, kUpdateSwapChainSize, SwapChainSize{width, height});
    if (record == nullptr || !context->addUpdate(swapChain, kUpdateSwapChainSize, record) ||
        !rsCommitResourceContext(context)) {
        returnResourceContext(rs, context);
    }
}

bool rsImageDescFromNative(ImageDescriptor* out, std::uint32_t nativeTexture) {
    RHITextureDesc desc;
    if (!rhiDescribeNativeTexture(currentRenderSystem()->device, nativeTexture, &desc)) {
        return false;
    }
    out->desc = desc;
    out->nativeTexture = 0;
    return true;
}

// --- updates ---

void* rsUpdateBuffer(ResourceContext* context, ResourceHandle buffer, std::uint32_t offset,
                     std::uint32_t size, BufferUpdate** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    void* memory = context->allocateRecord(kUpdateBuffer, sizeof(BufferUpdate) + std::uint64_t(size));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* record = new (memory) BufferUpdate{offset, size, size};
    if (!context->addUpdate(buffer, kUpdateBuffer, record)) {
        return nullptr;
    }
    if (out != nullptr) {
        *out = record;
    }
    return record + 1;
}

void rsUpdateBufferData(ResourceContext* context, ResourceHandle buffer, const void* data,
                        std::uint32_t offset, std::uint32_t size) {
    void* room = rsUpdateBuffer(context, buffer, offset, size, nullptr);
    if (room != nullptr && size > 0) {
        std::memcpy(room, data, size);
    }
}

namespace {

void* recordImageUpdate(ResourceContext* context, ResourceHandle image, const RHITextureRegion& region,
                        std::uint64_t size, std::uint32_t rowPitch, std::uint32_t slicePitch) {
    void* memory = context->allocateRecord(kUpdateImage, sizeof(ImageUpdate) + size);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* record = new (memory) ImageUpdate{region, rowPitch, slicePitch, size};
    if (!context->addUpdate(image, kUpdateImage, record)) {
        return nullptr;
    }
    return record + 1;
}

} // namespace

ImageUpdateTarget rsMapImageUpdate(ResourceContext* context, ResourceHandle image,
                                   const RHITextureRegion& region) {
    RenderSystem* rs = context->system();
    ERHIFormat format = ERHIFormat::UNKNOWN;
    {
        sys::ScopedLock lock(rs->resourceContextsMutex);
        if (!rs->images.isLive(image)) {
            return {};
        }
        format = rs->images.desc(handleSlot(image)).descriptor.desc.format;
    }
    const std::uint64_t row = imageSurfaceSize(region.width, 1, 1, format);
    const std::uint64_t slice = imageSurfaceSize(region.width, region.height, 1, format);
    const std::uint64_t size = imageSurfaceSize(region.width, region.height, region.depth, format);
    if (size == 0 || slice > 0xFFFFFFFFull) {
        return {};
    }
    void* data = recordImageUpdate(context, image, region, size, static_cast<std::uint32_t>(row),
                                   static_cast<std::uint32_t>(slice));
    if (data == nullptr) {
        return {};
    }
    return {data, row, slice};
}

void rsUpdateImageData(ResourceContext* context, ResourceHandle image, const RHITextureRegion& region,
                       const void* data, std::uint64_t size, std::uint32_t rowPitch,
                       std::uint32_t slicePitch) {
    void* room = recordImageUpdate(context, image, region, size, rowPitch, slicePitch);
    if (room != nullptr && size > 0) {
        std::memcpy(room, data, size);
    }
}

bool rsUpdateImageExternal(ResourceContext* context, ResourceHandle image, const RHITextureRegion& region,
                           const void* data, std::uint64_t size, std::uint32_t rowPitch,
                           std::uint32_t slicePitch, void (*release)(void*), void* releaseContext) {
    if (!context->addRelease(release, releaseContext)) {
        release(releaseContext);
        return false;
    }
    // From here the context runs the release, whether or not the record can be stored.
    void* memory = context->allocateRecord(kUpdateImageExternal, sizeof(ExternalImageUpdate));
    if (memory == nullptr) {
        return false;
    }
    auto* record = new (memory) ExternalImageUpdate{ImageUpdate{region, rowPitch, slicePitch, size}, data};
    return context->addUpdate(image, kUpdateImageExternal, record);
}

} // namespace gfx
