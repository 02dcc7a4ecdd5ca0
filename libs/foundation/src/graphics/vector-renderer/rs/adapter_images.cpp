#include "graphics/vector-renderer/rs/adapter_state.h"
#include "utils/assert.h"
#include "utils/spooky_hash.h"

#include <cstring>

namespace vg_rs {

namespace {

constexpr std::uint64_t kRenderImageContentSeed = 0x52494d47; // "RIMG"

std::uint16_t allocImageSlot(ImageDescriptor::State state) {
    KV_CHECK_MSG(state != ImageDescriptor::S_Free, "state != ImageDescriptor::S_Free");
    AdapterContext& c = adapter();
    for (std::size_t i = 0; i < c.images.size(); ++i) {
        if (c.images[i].state == ImageDescriptor::S_Free) {
            c.images[i].state = state;
            return static_cast<std::uint16_t>(i + 1);
        }
    }
    KV_CHECK_MSG(c.images.size() < 0xfffe, "image registry full");
    ImageDescriptor d;
    d.state = state;
    c.images.push_back(d);
    return static_cast<std::uint16_t>(c.images.size());
}

void freeImageSlot(std::uint16_t idx) {
    imageSlot(idx) = ImageDescriptor{};
}

void newImageContent(ImageDescriptor& d) {
    d.content = ++adapter().lastContent;
}

// (Re)binds the entry's image with a sampler of the given kind; the old descriptor goes after the frame.
void setImageSampler(ImageDescriptor& d, std::uint32_t kind) {
    AdapterContext& c = adapter();
    if (d.descriptor.valid()) {
        if (d.samplerKind == kind) {
            return;
        }
        c.pendingDestroy.push_back(d.descriptor);
    }
    KV_CHECK_MSG(c.linearSampler.valid() && c.nearestSampler.valid(),
                 "c->linearSampler && c->nearestSampler");
    gfx::ResourceDescriptorDescription desc;
    desc.imageCount = 1;
    desc.images[0].image = d.image;
    desc.samplerCount = 1;
    desc.samplers[0] = kind == 1 ? c.nearestSampler : c.linearSampler;
    d.descriptor = gfx::rsCreateResourceDescriptor(c.frame.resources, desc);
    d.samplerKind = kind;
}

} // namespace

ImageDescriptor& imageSlot(std::uint16_t idx) {
    AdapterContext& c = adapter();
    KV_CHECK_MSG(idx > 0 && idx <= c.images.size(), "idx > 0 && idx <= c->image_registry.size()");
    return c.images[idx - 1u];
}

std::uint16_t createTexture(std::uint16_t width, std::uint16_t height, TextureFormat format,
                            std::uint32_t flags, const void* rgbaPixels) {
    AdapterContext& c = adapter();
    KV_CHECK_MSG(format == TextureFormat::RGBA8 || format == TextureFormat::R8, "texture format");
    KV_CHECK_MSG(rgbaPixels == nullptr || format == TextureFormat::RGBA8, "initial data for RGBA8 only");
    KV_CHECK_MSG(flags == 0 || flags == 320 || flags == 1024, "flags must be none");
    const std::uint16_t idx = allocImageSlot(ImageDescriptor::S_VGBuffer);
    ImageDescriptor& d = imageSlot(idx);
    d.flagsCode = flags == 320 ? 1 : (flags == 1024 ? 2 : 0);
    d.format = format == TextureFormat::RGBA8 ? gfx::ERHIFormat::RGBA8_UNORM : gfx::ERHIFormat::R8_UNORM;
    gfx::ImageDescriptor desc;
    desc.desc.format = d.format;
    desc.desc.usage = gfx::kRHITextureUsageSampled;
    desc.desc.width = width;
    desc.desc.height = height;
    gfx::RHISubresourceData data;
    if (rgbaPixels != nullptr) {
        data.data = rgbaPixels;
        data.rowPitch = width * 4u;
        data.byteSize = static_cast<std::uint64_t>(width) * height * 4u;
        data.slicePitch = data.byteSize;
    }
    d.image = gfx::rsCreateImage(c.frame.resources, desc, rgbaPixels != nullptr ? &data : nullptr,
                                 rgbaPixels != nullptr ? 1 : 0);
    newImageContent(d);
    setImageSampler(d, 0);
    return idx;
}

TextureUpdate updateTexture(std::uint16_t idx, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                            std::uint16_t height) {
    AdapterContext& c = adapter();
    if (idx == 0 || idx > c.images.size()) {
        return {};
    }
    ImageDescriptor& d = imageSlot(idx);
    KV_CHECK_MSG(d.state == ImageDescriptor::S_VGBuffer, "img->state == ImageDescriptor::S_VGBuffer");
    newImageContent(d);
    gfx::RHITextureRegion region;
    region.x = x;
    region.y = y;
    region.width = width;
    region.height = height;
    const gfx::ImageUpdateTarget target = gfx::rsMapImageUpdate(c.frame.resources, d.image, region);
    return TextureUpdate{target.data, static_cast<std::uint32_t>(target.rowPitch),
                         static_cast<std::uint32_t>(target.slicePitch)};
}

void destroyTexture(std::uint16_t idx) {
    AdapterContext& c = adapter();
    if (idx == 0 || idx > c.images.size()) {
        return;
    }
    ImageDescriptor& d = imageSlot(idx);
    if (d.state != ImageDescriptor::S_VGBuffer) {
        return;
    }
    const gfx::ResourceHandle handles[2] = {d.image, d.descriptor};
    queueDestroy(2, handles);
    freeImageSlot(idx);
}

void setTextureFilter(std::uint16_t idx, std::uint32_t kind) {
    if (idx == 0 || idx > adapter().images.size()) {
        return;
    }
    setImageSampler(imageSlot(idx), kind == 1 ? 1 : 0);
}

std::uint32_t getTextureFilter(std::uint16_t idx) {
    if (idx == 0 || idx > adapter().images.size()) {
        return 0;
    }
    return imageSlot(idx).samplerKind;
}

std::uint64_t textureContent(std::uint16_t idx) {
    if (idx == 0 || idx > adapter().images.size()) {
        return 0;
    }
    const ImageDescriptor& d = imageSlot(idx);
    if (d.state == ImageDescriptor::S_VGBuffer) {
        return d.content;
    }
    const std::uint64_t key = gfx::rsGetImageContent(d.image);
    if (key == 0 || key > adapter().frame.submitKey) {
        return 0; // no reports, or the change runs after this frame's commands
    }
    // Apart from the contents of the adapter's own textures (small counts) and from other images.
    const std::uint64_t words[2] = {d.image.id, key};
    return utils::spookyHash64(words, sizeof words, kRenderImageContentSeed) | (1ull << 63);
}

std::uint16_t registerRenderImage(gfx::ResourceHandle image) {
    KV_CHECK_MSG(image.valid(), "image");
    gfx::ImageDescriptor desc;
    if (gfx::rsGetImageDescriptor(image, &desc) && desc.desc.format != gfx::ERHIFormat::RGBA8_UNORM) {
        return 0; // only RGBA8 images can be drawn by the vector programs
    }
    const std::uint16_t idx = allocImageSlot(ImageDescriptor::S_RSRenderImage);
    ImageDescriptor& d = imageSlot(idx);
    d.image = image;
    d.format = gfx::ERHIFormat::RGBA8_UNORM;
    setImageSampler(d, 1);
    return idx;
}

void unregisterRenderImage(std::uint16_t idx) {
    if (idx == 0 || idx > adapter().images.size()) {
        return;
    }
    ImageDescriptor& d = imageSlot(idx);
    if (d.state != ImageDescriptor::S_RSRenderImage) {
        return;
    }
    queueDestroy(1, &d.descriptor);
    freeImageSlot(idx);
}

Surface createSurface(std::uint32_t width, std::uint32_t height, std::uint32_t flags) {
    AdapterContext& c = adapter();
    Surface s;
    s.ownsTextures = true;
    if (width == 0 && height == 0) {
        return s;
    }
    KV_CHECK_MSG(c.frame.resources != nullptr, "c->frameContext.resource_stream");
    s.requestedWidth = width;
    s.requestedHeight = height;
    s.width = width < 16 ? 16 : width;
    s.height = height < 16 ? 16 : height;
    gfx::ImageDescriptor color;
    color.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
    color.desc.usage = gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget;
    color.desc.width = s.width;
    color.desc.height = s.height;
    s.targetTex = gfx::rsCreateImage(c.frame.resources, color, nullptr, 0);
    // The stencil of the depth image carries clip masks; surfaces drawn without clipping go without it.
    if ((flags & 1u) == 0) {
        gfx::ImageDescriptor depth = color;
        depth.desc.format = gfx::ERHIFormat::D24_UNORM_S8_UINT;
        depth.desc.usage = gfx::kRHITextureUsageDepthStencil;
        s.depthTex = gfx::rsCreateImage(c.frame.resources, depth, nullptr, 0);
    }
    gfx::FrameBufferDescription fb;
    fb.colorAttachmentCount = 1;
    fb.colorAttachments[0].image = s.targetTex;
    fb.colorAttachments[0].loadAction = gfx::kRHILoadActionClear;
    fb.colorAttachments[0].storeAction = gfx::kRHIStoreActionStore;
    if (s.depthTex.valid()) {
        fb.depthAttachment.image = s.depthTex;
        fb.depthAttachment.loadAction = gfx::kRHILoadActionClear;
        fb.depthAttachment.clear.depthStencil.depth = 1.0f;
        fb.depthAttachment.clear.depthStencil.stencil = 0;
    }
    s.renderPass = gfx::rsCreateFrameBuffer(c.frame.resources, fb);
    KV_CHECK_MSG(s.targetTex.valid(), "surf.targetTex");
    return s;
}

void reportSurfaceDrawn(const Surface& s) {
    if (s.targetTex.valid()) {
        gfx::rsSetImageContent(s.targetTex, adapter().frame.submitKey);
    }
}

void destroySurface(Surface& s) {
    if (s.ownsTextures) {
        const gfx::ResourceHandle images[2] = {s.targetTex, s.depthTex};
        queueDestroy(2, images);
    }
    queueDestroy(1, &s.renderPass);
    s = Surface{};
}

} // namespace vg_rs
