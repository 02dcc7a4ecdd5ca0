#include "rendering/vector-renderer/pipeline_priming.h"

#include "ui/draw_context.h"
#include "ui/graphics_types.h"
#include "ui/ui_rect.h"

#include <array>

namespace {

// Texture sides in device pixels: 16 is a power of two, 17 is not (the rasterizer keys on each side).
constexpr std::array<float, 2> kPrimingSides = {16, 17};
constexpr float kPrimingTargetSide = 40;
constexpr UIColor kPrimingFirst{0.2f, 0.4f, 0.6f, 1};
constexpr UIColor kPrimingSecond{0.9f, 0.5f, 0.1f, 0.5f};
// drawSurfaceCache's flags: 0 draws pixel exact (nearest), any other value filtered (linear).
constexpr std::array<std::uint32_t, 2> kPrimingFilters = {0, 1};

UIRect primingRect(float side) {
    return UIRect{0, 0, side, side};
}

// Solid and gradient paints, as rectangles (the fast path) and as paths.
void primePaints(UIDrawContext& context, const UIRect& area) {
    context.fillRect(area, kPrimingFirst);
    context.fillRoundedRect(area, area.width() / 4, kPrimingSecond);
    context.strokeEllipse(area, kPrimingFirst, 1.5f);
    const float right = area.right;
    const float bottom = area.bottom;
    context.setPaint(UIPaint::makeLinearGradient(kPrimingFirst, {area.left, area.top}, kPrimingSecond,
                                                 {right, bottom}, 1));
    context.fillRect(area);
    context.fillRoundedRect(area, area.width() / 4);
    context.setPaint(UIPaint::makeRadialGradient(kPrimingFirst, kPrimingSecond,
                                                 {(area.left + right) / 2, (area.top + bottom) / 2}, 1,
                                                 area.width() / 2, 1));
    context.fillRect(area);
    context.fillEllipse(area);
}

// Every side combination, pixel exact and filtered, drawn from surfaces of those sizes.
void primeTextures(UIDrawContext& context, const UIRect& area, UISurfaceHandle* sources) {
    for (std::size_t i = 0; i < kPrimingSides.size() * kPrimingSides.size(); ++i) {
        UISurfaceHandle source = sources[i];
        if (source == nullptr) {
            continue;
        }
        const UISize size = context.getSurfaceViewSize(source);
        const UIRect whole{0, 0, size.height, size.width};
        for (std::uint32_t filter : kPrimingFilters) {
            (void)context.drawSurfaceCache(source, whole, area, 1.0f, filter);
            (void)context.drawSurfaceCache(source, whole, area, 0.5f, filter);
        }
    }
}

} // namespace

UIPipelinePriming::~UIPipelinePriming() {
    release();
}

void UIPipelinePriming::draw(UIDrawContext& context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    release();
    if (!context.supportsBitmapTargets()) {
        return;
    }
    context_ = &context;
    const float scale = context.getScale() > 0 ? context.getScale() : 1.0f;
    const UIPaint paint = context.getPaint();
    std::array<UISurfaceHandle, kPrimingSides.size() * kPrimingSides.size()> sources{};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const UISize size{kPrimingSides[i % kPrimingSides.size()] / scale,
                          kPrimingSides[i / kPrimingSides.size()] / scale};
        sources[i] = context.createSurface(size);
        if (sources[i] != nullptr) {
            surfaces_.push_back(sources[i]);
            context.beginDrawToBitmapRenderTarget(sources[i], kPrimingSecond);
            primePaints(context, UIRect{0, 0, size.height, size.width});
            context.endDrawToBitmapRenderTarget();
        }
    }
    UISurfaceHandle target =
        context.createSurface(UISize{kPrimingTargetSide / scale, kPrimingTargetSide / scale});
    if (target != nullptr) {
        surfaces_.push_back(target);
        context.beginDrawToBitmapRenderTarget(target, kPrimingFirst);
        const UIRect area = primingRect(kPrimingTargetSide / scale);
        primePaints(context, area);
        primeTextures(context, area, sources.data());
        context.endDrawToBitmapRenderTarget();
    }
    context.setPaint(paint);
}

void UIPipelinePriming::release() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (UISurfaceHandle surface : surfaces_) {
        context_->releaseSurface(surface);
    }
    surfaces_.clear();
}
