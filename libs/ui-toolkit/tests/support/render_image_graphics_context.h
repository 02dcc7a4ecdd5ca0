#pragma once

// A graphics context that draws render-system images (a render view's colour image) through the vector
// context, for headless tests of views that show 3-D content: each image is registered with the vector
// renderer's adapter once and drawn as a textured quad at the drawing context's origin.

#include "gfx/render_types.h"
#include "ui/graphics_resources.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <cstdint>
#include <map>

namespace testing_support {

class RenderImageGraphicsContext final : public UIGraphicsContext {
public:
    explicit RenderImageGraphicsContext(vg::Context* context) : context_(context) {}
    ~RenderImageGraphicsContext() override {
        for (const auto& [id, entry] : images_) {
            vg::destroyImage(context_, entry.image);
            vg_rs::unregisterRenderImage(entry.texture);
        }
    }
    RenderImageGraphicsContext(const RenderImageGraphicsContext&) = delete;
    RenderImageGraphicsContext& operator=(const RenderImageGraphicsContext&) = delete;

    void releaseBitmap(UIBitmapHandle) override {}
    void getBitmapPixelSize(UIBitmapHandle, std::uint32_t* width, std::uint32_t* height) const override {
        *width = 0;
        *height = 0;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle) override { return nullptr; }

    void drawRenderImage(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight, const UIRect& source,
                         float alpha, const UIRect& destination, std::uint32_t, UIDrawContext*) override {
        ++drawnImages;
        const vg::ImageHandle handle = imageOf(static_cast<std::uint32_t>(image), pixelWidth, pixelHeight);
        const float uv[4] = {source.left, source.top, source.right, source.bottom};
        vg_rs::drawImageQuad(context_, destination.left, destination.top, destination.width(),
                             destination.height(), alpha, handle, uv);
    }

    int drawnImages = 0;

private:
    struct Entry {
        std::uint16_t texture;
        vg::ImageHandle image;
    };

    vg::ImageHandle imageOf(std::uint32_t id, std::uint32_t width, std::uint32_t height) {
        const auto found = images_.find(id);
        if (found != images_.end()) {
            return found->second.image;
        }
        Entry entry;
        entry.texture = vg_rs::registerRenderImage(gfx::ResourceHandle{id});
        entry.image = vg::createImageFromAdapterTexture(context_, static_cast<std::uint16_t>(width),
                                                        static_cast<std::uint16_t>(height), entry.texture);
        images_.emplace(id, entry);
        return entry.image;
    }

    vg::Context* context_;
    std::map<std::uint32_t, Entry> images_;
};

} // namespace testing_support
