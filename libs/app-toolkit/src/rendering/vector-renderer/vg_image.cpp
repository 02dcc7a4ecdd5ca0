#include "rendering/vector-renderer/vg_image.h"

#include "gfx/resource_context.h"
#include "vg_rs/adapter.h"

#include <algorithm>

namespace app {

namespace {

constexpr std::uint32_t kVgImageMaxSide = 65535;

// Each colour channel times alpha, rounded to nearest.
std::vector<std::uint8_t> vgImagePremultiplied(const std::uint8_t* pixels, std::size_t count) {
    std::vector<std::uint8_t> out(pixels, pixels + count * 4);
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const std::uint32_t a = out[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            out[i + c] = static_cast<std::uint8_t>((out[i + c] * a + 127) / 255);
        }
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> unpremultipliedPixels(const std::uint8_t* pixels, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t rowPitch) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * rowPitch;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width * 4; x += 4) {
            const std::uint32_t a = in[x + 3];
            for (std::uint32_t c = 0; c < 3; ++c) {
                row[x + c] = a == 0 ? 0
                                    : static_cast<std::uint8_t>(
                                          std::min<std::uint32_t>(255, (in[x + c] * 255 + a / 2) / a));
            }
            row[x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

VgImage wrapRenderImage(vg::Context* ctx, gfx::ResourceHandle image, std::uint32_t width,
                        std::uint32_t height) {
    VgImage out;
    if (!image.valid() || width == 0 || height == 0 || width > kVgImageMaxSide || height > kVgImageMaxSide) {
        return out;
    }
    const std::uint16_t texture = vg_rs::registerRenderImage(image);
    if (texture == 0) {
        return out;
    }
    const auto w = static_cast<std::uint16_t>(width);
    const auto h = static_cast<std::uint16_t>(height);
    out.image = vg::createImageFromAdapterTexture(ctx, w, h, texture);
    if (!out.isValid()) {
        vg_rs::unregisterRenderImage(texture);
        return VgImage{};
    }
    out.texture = texture;
    out.source = image;
    out.width = w;
    out.height = h;
    vg_rs::setTextureFilter(texture, 0);
    return out;
}

VgImage uploadImage(vg::Context* ctx, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
    if (pixels == nullptr || width == 0 || height == 0 || width > kVgImageMaxSide ||
        height > kVgImageMaxSide) {
        return VgImage{};
    }
    gfx::ImageDescriptor desc;
    desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
    desc.desc.usage = gfx::kRHITextureUsageSampled;
    desc.desc.width = width;
    desc.desc.height = height;
    const std::vector<std::uint8_t> premultiplied =
        vgImagePremultiplied(pixels, static_cast<std::size_t>(width) * height);
    gfx::RHISubresourceData data;
    data.data = premultiplied.data();
    data.rowPitch = width * 4u;
    data.byteSize = static_cast<std::uint64_t>(width) * height * 4u;
    data.slicePitch = data.byteSize;
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return VgImage{};
    }
    const gfx::ResourceHandle created = gfx::rsCreateImage(resources, desc, &data, 1);
    if (!gfx::rsCommitResourceContext(resources) || !created.valid()) {
        return VgImage{};
    }
    VgImage out = wrapRenderImage(ctx, created, width, height);
    if (!out.isValid()) {
        vg_rs::queueDestroy(1, &created);
        return VgImage{};
    }
    out.owned = created;
    return out;
}

void destroyImage(vg::Context* ctx, VgImage& image) {
    if (vg::isValid(image.image)) {
        vg::destroyImage(ctx, image.image);
    }
    if (image.texture != 0) {
        vg_rs::unregisterRenderImage(image.texture);
    }
    if (image.owned.valid()) {
        vg_rs::queueDestroy(1, &image.owned);
    }
    image = VgImage{};
}

void setImageFilter(const VgImage& image, bool nearest) {
    if (image.texture != 0) {
        vg_rs::setTextureFilter(image.texture, nearest ? 1 : 0);
    }
}

} // namespace app
