#pragma once

// Resource contexts: pooled recorders of resource creations and updates. Creation calls hand out the new
// handle at once; the GPU objects are made when the committed context executes, in commit order.
//
// Threads: a context is used by one thread at a time; creation takes only the table mutexes.

#include "gfx/image_size.h"
#include "gfx/render_command_stream.h"
#include "gfx/render_types.h"
#include "utils/array.h"

#include <cstdint>

namespace gfx {

struct RenderSystem;

// Creation codes and update types; they are also the stream tags of the records.
enum ResourceCommandCode : std::uint32_t {
    kCreateBuffer = 0,
    kCreateImage = 1,
    kCreateShader = 2,
    kCreateFrameBuffer = 3,
    kCreateResourceDescriptor = 4,
    kCreateSampler = 5,
    kCreateSwapChain = 6,
    kUpdateBuffer = 7,
    kUpdateImage = 8,
    kUpdateSwapChainSize = 9,
    kUpdateImageExternal = 10,
};

struct ResourceCommandEntry {
    ResourceHandle handle;
    std::uint32_t code;
    void* record;
};

// Record of a buffer update; the data follows it.
struct BufferUpdate {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    // Narrows the update after the data was written; size may only shrink.
    void set(std::uint32_t newOffset, std::uint32_t newSize);
    std::uint32_t capacity = 0; // bytes reserved behind the record
};

// Record of an image update; the pixel data follows it.
struct ImageUpdate {
    RHITextureRegion region;
    std::uint32_t rowPitch = 0;
    std::uint32_t slicePitch = 0;
    std::uint64_t dataSize = 0;
};

class ResourceContext {
public:
    explicit ResourceContext(RenderSystem* system);
    ~ResourceContext();
    ResourceContext(const ResourceContext&) = delete;
    ResourceContext& operator=(const ResourceContext&) = delete;

    // Appends a record of `bytes` bytes (16-byte aligned) with the given stream tag; null when out of memory.
    void* allocateRecord(std::uint32_t code, std::uint64_t bytes);
    bool addCreation(ResourceHandle handle, std::uint32_t code, void* record);
    bool addUpdate(ResourceHandle handle, std::uint32_t type, void* record);
    // Remembers a release of memory that an update reads where it lies; false (nothing remembered) when out
    // of memory.
    bool addRelease(void (*release)(void*), void* releaseContext);
    // Runs and forgets the remembered releases (after the updates executed, or when they never will).
    void runReleases();

    const utils::Array<ResourceCommandEntry>& creations() const { return creations_; }
    const utils::Array<ResourceCommandEntry>& updates() const { return updates_; }
    RenderSystem* system() const { return system_; }
    // True once a record could not be stored; such a context creates what it recorded before the failure.
    bool overflowed() const { return overflowed_; }

    void reset();

private:
    RenderSystem* system_;
    utils::Array<ResourceCommandEntry> creations_;
    utils::Array<ResourceCommandEntry> updates_;
    struct Release {
        void (*release)(void*);
        void* context;
    };
    utils::Array<Release> releases_;
    RenderCommandStreamBuffer stream_;
    bool overflowed_ = false;
};

ResourceContext* rsAcquireResourceContext();
[[nodiscard]] bool rsCommitResourceContext(ResourceContext* context);
[[nodiscard]] bool rsCommitResourceContexts(std::uint32_t count, ResourceContext* const* contexts);
// Abandons an uncommitted context: the handles it handed out are released at once.
void rsDiscardResourceContext(ResourceContext* context);

// Creation: the new handle, or RENDER_RESOURCE_INVALID when the kind's table is full.
ResourceHandle rsCreateBuffer(ResourceContext* context, const BufferDescriptor& desc);
// Like rsCreateBuffer, but reserves sizeInBytes bytes of initial data for the caller to fill before commit.
ResourceHandle rsCreateMappedBuffer(ResourceContext* context, const BufferDescriptor& desc, void** mapped);
ResourceHandle rsCreateImage(ResourceContext* context, const ImageDescriptor& desc,
                             const RHISubresourceData* subresources, std::uint32_t count);
// Lays the sub-resources out itself; the caller fills layout->subresources[i].data before commit.
ResourceHandle rsCreateImageWithLayout(ResourceContext* context, const ImageDescriptor& desc,
                                       ImageLayout* layout);
ResourceHandle rsCreateFrameBuffer(ResourceContext* context, const FrameBufferDescription& desc);
ResourceHandle rsCreateResourceDescriptor(ResourceContext* context,
                                          const ResourceDescriptorDescription& desc);
ResourceHandle rsCreateSampler(ResourceContext* context, const RHISamplerDesc& desc);
ResourceHandle rsCreateSwapChain(const RHISwapChainRequest& request);
void rsResizeSwapChain(ResourceHandle swapChain, std::uint32_t width, std::uint32_t height);
// The descriptor of a texture of the device's context (owning thread only); false when the name is not one.
bool rsImageDescFromNative(ImageDescriptor* out, std::uint32_t nativeTexture);

// Updates, executed after the context's creations.
void* rsUpdateBuffer(ResourceContext* context, ResourceHandle buffer, std::uint32_t offset,
                     std::uint32_t size, BufferUpdate** record);
void rsUpdateBufferData(ResourceContext* context, ResourceHandle buffer, const void* data,
                        std::uint32_t offset, std::uint32_t size);
struct ImageUpdateTarget {
    void* data = nullptr;
    std::uint64_t rowPitch = 0;
    std::uint64_t slicePitch = 0;
};
ImageUpdateTarget rsMapImageUpdate(ResourceContext* context, ResourceHandle image,
                                   const RHITextureRegion& region);
void rsUpdateImageData(ResourceContext* context, ResourceHandle image, const RHITextureRegion& region,
                       const void* data, std::uint64_t size, std::uint32_t rowPitch,
                       std::uint32_t slicePitch);
// Like rsUpdateImageData, but the pixels are read where they lie when the context executes, without a copy
// into the context: the caller keeps them readable and unchanged until release(releaseContext) runs, which
// happens once, on the executing thread after the read, or when the context is discarded or destroyed, or
// at once when the update cannot be recorded (then false). release must not call into the render system.
bool rsUpdateImageExternal(ResourceContext* context, ResourceHandle image, const RHITextureRegion& region,
                           const void* data, std::uint64_t size, std::uint32_t rowPitch,
                           std::uint32_t slicePitch, void (*release)(void*), void* releaseContext);

} // namespace gfx
