#include "ui/ca_render_pictures.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"

#include <stb/stb_image.h>

#include <cstring>

namespace {

uint32_t renderPicturesLoad(void*, const void* data, uint64_t size, uint32_t outSize[2]) {
    int w = 0;
    int h = 0;
    int n = 0;
    if (size == 0 || size > static_cast<uint64_t>(INT32_MAX) ||
        stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &n) == 0 ||
        static_cast<uint32_t>(w) > ImageSourceBitmap::kMaxSide ||
        static_cast<uint32_t>(h) > ImageSourceBitmap::kMaxSide ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > ImageSourceBitmap::kMaxPixels) {
        return 0;
    }
    stbi_uc* pixels =
        stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &n, 4);
    if (pixels == nullptr) {
        return 0;
    }
    gfx::ResourceHandle image;
    if (gfx::ResourceContext* context = gfx::rsAcquireResourceContext(); context != nullptr) {
        gfx::ImageDescriptor desc;
        desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        desc.desc.width = static_cast<uint32_t>(w);
        desc.desc.height = static_cast<uint32_t>(h);
        gfx::RHISubresourceData subresource;
        subresource.data = pixels;
        subresource.rowPitch = static_cast<uint64_t>(w) * 4;
        subresource.byteSize = subresource.rowPitch * static_cast<uint64_t>(h);
        subresource.slicePitch = subresource.byteSize;
        image = gfx::rsCreateImage(context, desc, &subresource, 1);
        if (!gfx::rsCommitResourceContext(context)) {
            image = {};
        }
    }
    stbi_image_free(pixels);
    if (image.valid()) {
        outSize[0] = static_cast<uint32_t>(w);
        outSize[1] = static_cast<uint32_t>(h);
    }
    return image.id;
}

void renderPicturesRelease(void*, uint32_t image) {
    const gfx::ResourceHandle handle{image};
    (void)gfx::rsDestroyResources(1, &handle);
}

bool renderPicturesRead(void*, uint32_t image, std::vector<uint8_t>* pixels, uint32_t* width,
                        uint32_t* height, uint32_t* rowPitch) {
    const gfx::ResourceHandle handle{image};
    gfx::ImageDescriptor desc;
    if (!gfx::rsGetImageDescriptor(handle, &desc) || desc.desc.format != gfx::ERHIFormat::RGBA8_UNORM ||
        desc.desc.width == 0 || desc.desc.height == 0) {
        return false;
    }
    gfx::ImageMapData map;
    gfx::ImageMapping* mapping = gfx::rsMapImage(handle, &map);
    if (mapping == nullptr) {
        return false;
    }
    const uint64_t row = static_cast<uint64_t>(desc.desc.width) * 4;
    const bool readable = map.data != nullptr && map.rowPitch >= row;
    if (readable) {
        pixels->resize(row * desc.desc.height);
        for (uint32_t y = 0; y < desc.desc.height; ++y) {
            std::memcpy(pixels->data() + row * y, static_cast<const uint8_t*>(map.data) + map.rowPitch * y,
                        row);
        }
        *width = desc.desc.width;
        *height = desc.desc.height;
        *rowPitch = static_cast<uint32_t>(row);
    }
    gfx::rsUnmapImage(mapping);
    return readable;
}

} // namespace

CaSourceControlServices caRenderPictureServices(io::IOManager* ioManager) {
    CaSourceControlServices services;
    services.io_manager = ioManager;
    services.textures.load = renderPicturesLoad;
    services.textures.release = renderPicturesRelease;
    services.readPixels = renderPicturesRead;
    return services;
}
