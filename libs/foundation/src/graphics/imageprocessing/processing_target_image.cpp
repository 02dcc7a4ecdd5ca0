#include "gfx/processing_target_image.h"

#include "gfx/image_processing.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "utils/profiler.h"

namespace gfx {

bool ProcessingTargetImage::ensure(ImageProcessing& processing, std::uint32_t w, std::uint32_t h,
                                   ERHIFormat format, std::uint32_t usage, std::uint32_t layerCount) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (image != 0 && width == w && height == h && layers == layerCount) {
        return true;
    }
    release(&processing);
    KV_PROFILE_ZONE("Create D2D Bitmap");
    ImageDescriptor descriptor{};
    descriptor.desc.type = ERHITextureType::Texture2D;
    descriptor.desc.format = format;
    descriptor.desc.usage = usage;
    descriptor.desc.width = w;
    descriptor.desc.height = h;
    descriptor.desc.layerCount = layerCount;
    descriptor.desc.mipCount = 1;
    descriptor.desc.sampleCount = 1;
    ResourceContext* resources = rsAcquireResourceContext();
    if (resources == nullptr) {
        return false;
    }
    const ResourceHandle made = rsCreateImage(resources, descriptor, nullptr, 0);
    if (!rsCommitResourceContext(resources) || !made.valid()) {
        return false;
    }
    image = made.id;
    target = processing.createRenderTarget(made, kImageProcessingTargetKeep);
    if (target == nullptr) {
        release(&processing);
        return false;
    }
    width = w;
    height = h;
    layers = layerCount;
    return true;
}

void ProcessingTargetImage::release(ImageProcessing* processing) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (target != nullptr && processing != nullptr) {
        processing->destroyRenderTarget(target);
    }
    target = nullptr;
    if (image != 0) {
        const ResourceHandle handle{image};
        (void)rsDestroyResources(1, &handle);
    }
    image = 0;
    width = 0;
    height = 0;
    layers = 0;
}

} // namespace gfx
