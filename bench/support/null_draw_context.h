#pragma once

// A drawing context that draws nothing and makes no surfaces, polygons or caches: benchmarks derive from it
// and override the primitives whose calls they want to see.

#include "ui/draw_context.h"
#include "ui/graphics_resources.h"

#include <cstdint>
#include <memory>

namespace bench_support {

class NullDrawContext : public UIDrawContext {
public:
    explicit NullDrawContext(UITextContext* textContext) : UIDrawContext(textContext) {}

    void bindGraphicsContext(UIGraphicsContext*) override {}
    void beginFrame() override {}
    void setOrigin(math::vec2 origin) override { recordOrigin(origin); }
    void pushClipRect(const UIRect&) override {}
    void popClip() override {}
    void drawLine(math::vec2, math::vec2) override {}
    void drawPolyline(const math::vec2*, int) override {}
    void strokeRect(const UIRect&, std::uint32_t) override {}
    void fillRect(const UIRect&) override {}
    void strokeRoundedRectVarying(const UIRect&, const float*) override {}
    void strokeRoundedRect(const UIRect&, float) override {}
    void fillRoundedRectVarying(const UIRect&, const float*) override {}
    void fillRoundedRect(const UIRect&, float) override {}
    void strokeEllipse(const UIRect&) override {}
    void fillEllipse(const UIRect&) override {}
    void strokePolygon(UIPolygonHandle, math::vec2, float) override {}
    void fillPolygon(UIPolygonHandle, math::vec2, float) override {}
    void fillArc(const UIRect&, float, float, float) override {}
    void strokeArc(const UIRect&, float, float) override {}
    bool drawSurfaceCache(UISurfaceHandle, const UIRect&, const UIRect&, float, std::uint32_t) override {
        return false;
    }
    bool supportsBitmapTargets() const override { return false; }
    UIPolygonHandle createPolygon(const math::vec2*, int, float) override { return nullptr; }
    void releasePolygon(UIPolygonHandle) override {}
    UISurfaceHandle createSurface(UISize) override { return nullptr; }
    void releaseSurface(UISurfaceHandle) override {}
    void getSurfaceSize(UISurfaceHandle, std::uint32_t* w, std::uint32_t* h) const override { *w = *h = 0; }
    UISize getSurfaceViewSize(UISurfaceHandle) const override { return {}; }
    std::shared_ptr<UISurfaceCache> createGraphicsResource(UISurfaceHandle) override { return nullptr; }
    UICommandListCacheHandle createCommandListCache() override { return nullptr; }
    void destroyCommandListCache(UICommandListCacheHandle) override {}
    void* getCachePayload(UICommandListCacheHandle) override { return nullptr; }
};

} // namespace bench_support
