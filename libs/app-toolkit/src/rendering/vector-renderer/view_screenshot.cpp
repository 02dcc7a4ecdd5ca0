#include "app/rendering/vector-renderer/view_screenshot.h"

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "gfx/render_system.h"
#include "ui/graphics_resources.h"
#include "ui/view.h"
#include "utils/profiler.h"
#include "vg_rs/adapter.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// UIView::renderView's flag that draws every view directly instead of from its surface cache.
constexpr std::uint32_t kScreenshotRenderIgnoreCaches = 1;

std::uint32_t screenshotPixels(float points, float scale) {
    return static_cast<std::uint32_t>(std::max(0.0f, std::trunc(points * scale + 0.5f)));
}

// Draws the view into a new surface and wraps the surface's image as a bitmap; runs inside a vector frame.
std::shared_ptr<UIBitmap> screenshotIntoSurface(UIDrawContextImpl& drawContext, ui::UIView& view,
                                                std::uint32_t flags) {
    if ((flags & kScreenshotDisplayPass) != 0) {
        view.updateSurfaceCaches(drawContext);
    }
    const std::shared_ptr<UISurfaceCache> target =
        drawContext.createGraphicsResource(drawContext.createSurface(view.getSize()));
    if (target->surface() == nullptr) {
        return {};
    }
    const UIColor clear =
        (flags & kScreenshotOpaque) != 0 ? view.getBackgroundColor(true) : UIColor{0, 0, 0, 0};
    drawContext.beginDrawToBitmapRenderTarget(target->surface(), clear);
    // The view lands at the bitmap's origin wherever it sits in its parent.
    const math::vec2 position = view.getPresentationPosition();
    const float s = drawContext.snap(0);
    view.renderView(drawContext, {s - position.x, s - position.y},
                    (flags & kScreenshotDisplayPass) != 0 ? 0 : kScreenshotRenderIgnoreCaches);
    drawContext.endDrawToBitmapRenderTarget();
    return target->createBitmap(drawContext.graphicsContext());
}

} // namespace

std::shared_ptr<UIBitmap> createViewScreenshot(vg_rs::Renderer* renderer, UIDrawContextImpl& drawContext,
                                               ui::UIView& view, std::uint32_t flags, float scale) {
    KV_PROFILE_ZONE("createViewScreenshot");
    if (!view.isRenderable() || drawContext.graphicsContext() == nullptr || !(scale > 0)) {
        return {};
    }
    if (drawContext.isScreenPassOpen() || drawContext.isDrawingToBitmap()) {
        return screenshotIntoSurface(drawContext, view, flags);
    }
    const UISize size = view.getSize();
    vg_rs::beginFrame(renderer, scale);
    drawContext.prepareFrame(drawContext.getFrameTime(), screenshotPixels(size.width, scale),
                             screenshotPixels(size.height, scale), scale);
    std::shared_ptr<UIBitmap> bitmap = screenshotIntoSurface(drawContext, view, flags);
    vg_rs::endFrame(renderer);
    gfx::rsExecute();
    drawContext.purgeReleasedImages();
    return bitmap;
}

} // namespace app
