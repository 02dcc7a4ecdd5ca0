#pragma once

// A headless window whose screenshots are real: createScreenshot draws the view through the given vector
// drawing context (EGL, llvmpipe in the tests) into a bitmap of the graphics context bound to it, as the
// application's window does.

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/view_screenshot.h"
#include "gfx/render_system.h"
#include "ui/view.h"
#include "ui/window.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace testing_support {

// The pixels of a screenshot (a bitmap of UIGraphicsContextImpl made from a surface) as tightly packed RGBA8
// rows, top row first; empty when its image cannot be mapped.
inline std::vector<std::uint8_t> screenshotPixels(const UIBitmap& bitmap) {
    const BitmapHandle* handle = bitmap.handle();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const gfx::ResourceHandle image = UIDrawContextImpl::retainSurfaceImage(handle->surface, &width, &height);
    if (!image.valid()) {
        return {};
    }
    gfx::ImageMapData map;
    gfx::ImageMapping* mapping = gfx::rsMapImage(image, &map);
    UIDrawContextImpl::releaseSurfaceOfBitmap(handle->surface);
    if (mapping == nullptr) {
        return {};
    }
    const std::size_t row = std::size_t(handle->pixelWidth) * 4;
    std::vector<std::uint8_t> out(row * handle->pixelHeight);
    for (std::uint32_t y = 0; y < handle->pixelHeight; ++y) {
        std::memcpy(out.data() + y * row, static_cast<const std::uint8_t*>(map.data) + y * map.rowPitch, row);
    }
    gfx::rsUnmapImage(mapping);
    return out;
}

class ScreenshotWindow final : public ui::UIWindow {
public:
    ScreenshotWindow(vg_rs::Renderer* renderer, UIDrawContextImpl* drawContext, float scale = 1.0f)
        : renderer_(renderer), drawContext_(drawContext), scale_(scale) {}

    void render() override {}
    void update(std::uint32_t, std::uint64_t) override {}
    float getScale() const override { return scale_; }
    std::shared_ptr<UIBitmap> createScreenshot(ui::UIView* view, std::uint32_t flags) override {
        ++screenshots;
        lastFlags = flags;
        return view != nullptr ? app::createViewScreenshot(renderer_, *drawContext_, *view, flags, scale_)
                               : nullptr;
    }

    int screenshots = 0;
    std::uint32_t lastFlags = 0;

private:
    vg_rs::Renderer* renderer_;
    UIDrawContextImpl* drawContext_;
    float scale_;
};

} // namespace testing_support
