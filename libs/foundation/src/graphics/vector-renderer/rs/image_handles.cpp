// Image handles of the draw and graphics contexts: vector-context images and render-system images wrapped
// through the adapter's registry, each drawn by a vector-context image.

#include "graphics/vector-renderer/rs/adapter_state.h"
#include "vg/vg.h"

namespace vg_rs {

namespace {

// The registry entry of a wrapped render image, or null when the handle names none (stale or foreign).
ImageDescriptor* wrappedEntry(ImageHandle image) {
    AdapterContext& c = adapter();
    if (image.src != ImageHandle::S_RSImage || image.idx == 0 || image.idx > c.images.size()) {
        return nullptr;
    }
    ImageDescriptor& d = imageSlot(image.idx);
    return d.state == ImageDescriptor::S_RSRenderImage && vg::isValid(d.vgHandle) ? &d : nullptr;
}

// The registry index of the texture a vector-context image draws (0 when none).
std::uint16_t vgImageTexture(vg::Context* ctx, ImageHandle image) {
    if (image.src != ImageHandle::S_VGImage) {
        return 0;
    }
    const std::uint16_t idx = vg::getImageTextureIdx(ctx, vg::ImageHandle{image.idx});
    return idx <= adapter().images.size() ? idx : 0;
}

} // namespace

ImageHandle createImageFromRenderImage(vg::Context* ctx, gfx::ResourceHandle renderImage) {
    const std::uint16_t idx = registerRenderImage(renderImage);
    if (idx == 0) {
        return ImageHandle{};
    }
    gfx::ImageDescriptor desc;
    const bool known = gfx::rsGetImageDescriptor(renderImage, &desc);
    const vg::ImageHandle vgImage =
        vg::createImageFromAdapterTexture(ctx, known ? static_cast<std::uint16_t>(desc.desc.width) : 0,
                                          known ? static_cast<std::uint16_t>(desc.desc.height) : 0, idx);
    if (!vg::isValid(vgImage)) {
        unregisterRenderImage(idx);
        return ImageHandle{};
    }
    imageSlot(idx).vgHandle = vgImage.idx;
    return ImageHandle{idx, ImageHandle::S_RSImage};
}

bool destroyImage(vg::Context* ctx, ImageHandle image) {
    if (image.src == ImageHandle::S_VGImage) {
        if (!vg::isImageValid(ctx, vg::ImageHandle{image.idx})) {
            return false;
        }
        // The vector image of a wrapped render image takes its registration along.
        const std::uint16_t texture = vgImageTexture(ctx, image);
        vg::destroyImage(ctx, vg::ImageHandle{image.idx});
        if (ImageDescriptor* d = wrappedEntry(ImageHandle{texture, ImageHandle::S_RSImage});
            d != nullptr && d->vgHandle == image.idx) {
            unregisterRenderImage(texture);
        }
        return true;
    }
    ImageDescriptor* d = wrappedEntry(image);
    if (d == nullptr) {
        return false;
    }
    vg::destroyImage(ctx, vg::ImageHandle{d->vgHandle});
    unregisterRenderImage(image.idx);
    return true;
}

gfx::ResourceHandle getRenderImage(vg::Context* ctx, ImageHandle image) {
    if (const ImageDescriptor* d = wrappedEntry(image)) {
        return d->image;
    }
    const std::uint16_t texture = vgImageTexture(ctx, image);
    return texture != 0 ? imageSlot(texture).image : gfx::RENDER_RESOURCE_INVALID;
}

std::uint16_t getVGHandle(ImageHandle image) {
    if (image.src == ImageHandle::S_VGImage) {
        return image.idx;
    }
    const ImageDescriptor* d = wrappedEntry(image);
    return d != nullptr ? d->vgHandle : vg::kInvalidHandle;
}

bool setImageFilter(vg::Context* ctx, ImageHandle image, std::uint32_t filter) {
    const std::uint16_t texture = wrappedEntry(image) != nullptr ? image.idx : vgImageTexture(ctx, image);
    if (texture == 0) {
        return false;
    }
    setTextureFilter(texture, filter == 1 ? 1 : 0);
    return true;
}

} // namespace vg_rs
