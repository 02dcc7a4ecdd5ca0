#pragma once

#include "ui/draw_context.h"
#include "ui/graphics_resources.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A drawing context that draws nothing: it records the primitives it is asked for (with the paint kind at the
// time), hands out numbered polygons and surfaces and counts their releases, and answers isRectVisible from a
// settable clip.
class RecordingDrawContext final : public UIDrawContext {
public:
    struct Call {
        std::string name;
        UIRect rect;
        UIPaint::Kind paint = UIPaint::SolidColor;
        math::vec2 origin{}; // the context origin at the time
        float alpha = 1;     // the context alpha at the time
        UIColor color;       // the paint's first colour
    };

    explicit RecordingDrawContext(UITextContext* textContext = nullptr) : UIDrawContext(textContext) {}

    void bindGraphicsContext(UIGraphicsContext* graphicsContext) override {
        setGraphicsContext(graphicsContext);
        setBitmapTarget(nullptr);
    }
    void beginFrame() override {}
    void setOrigin(math::vec2 origin) override {
        recordOrigin(origin);
        ++originResets;
    }
    void pushClipRect(const UIRect& rect) override { clips.push_back(rect); }
    void popClip() override { ++poppedClips; }
    void drawLine(math::vec2, math::vec2) override { record("drawLine", {}); }
    void drawPolyline(const math::vec2*, int) override { record("drawPolyline", {}); }
    void strokeRect(const UIRect& rect, std::uint32_t) override { record("strokeRect", rect); }
    void fillRect(const UIRect& rect) override { record("fillRect", rect); }
    void strokeRoundedRectVarying(const UIRect& rect, const float*) override {
        record("strokeRoundedRect", rect);
    }
    void strokeRoundedRect(const UIRect& rect, float) override { record("strokeRoundedRect", rect); }
    void fillRoundedRectVarying(const UIRect& rect, const float*) override {
        record("fillRoundedRect", rect);
    }
    void fillRoundedRect(const UIRect& rect, float) override { record("fillRoundedRect", rect); }
    void strokeEllipse(const UIRect& rect) override { record("strokeEllipse", rect); }
    void fillEllipse(const UIRect& rect) override { record("fillEllipse", rect); }
    void strokePolygon(UIPolygonHandle, math::vec2, float) override { record("strokePolygon", {}); }
    void fillPolygon(UIPolygonHandle, math::vec2, float) override { record("fillPolygon", {}); }
    void fillArc(const UIRect& rect, float, float, float) override { record("fillArc", rect); }
    void strokeArc(const UIRect& rect, float, float) override { record("strokeArc", rect); }
    bool drawSurfaceCache(UISurfaceHandle surface, const UIRect&, const UIRect& destination, float,
                          std::uint32_t) override {
        record("drawSurfaceCache", destination);
        return surface != nullptr && !refuseSurfaces;
    }
    bool supportsBitmapTargets() const override { return false; }
    UIPolygonHandle createPolygon(const math::vec2*, int count, float) override {
        if (count < 2) {
            return nullptr;
        }
        countPolygon(1);
        return reinterpret_cast<UIPolygonHandle>(++nextHandle);
    }
    void releasePolygon(UIPolygonHandle) override {
        countPolygon(-1);
        ++releasedPolygons;
    }
    UISurfaceHandle createSurface(UISize size) override {
        countSurface(1);
        surfaces.push_back(size);
        return reinterpret_cast<UISurfaceHandle>(surfaces.size());
    }
    void releaseSurface(UISurfaceHandle) override {
        countSurface(-1);
        ++releasedSurfaces;
    }
    void getSurfaceSize(UISurfaceHandle surface, std::uint32_t* width, std::uint32_t* height) const override {
        const UISize size = getSurfaceViewSize(surface);
        *width = static_cast<std::uint32_t>(std::lround(size.width * getScale()));
        *height = static_cast<std::uint32_t>(std::lround(size.height * getScale()));
    }
    UISize getSurfaceViewSize(UISurfaceHandle surface) const override {
        const auto index = reinterpret_cast<std::size_t>(surface);
        return index >= 1 && index <= surfaces.size() ? surfaces[index - 1] : UISize{};
    }
    std::shared_ptr<UISurfaceCache> createGraphicsResource(UISurfaceHandle surface) override {
        auto cache = std::make_shared<UISurfaceCache>();
        cache->bind(surface, this, getSurfaceViewSize(surface));
        return cache;
    }
    UICommandListCacheHandle createCommandListCache() override { return nullptr; }
    void destroyCommandListCache(UICommandListCacheHandle) override {}
    void* getCachePayload(UICommandListCacheHandle) override { return nullptr; }
    bool isRectVisible(const UIRect& rect) const override {
        return rect.left < clip.right && rect.right > clip.left && rect.top < clip.bottom &&
               rect.bottom > clip.top;
    }

    std::vector<Call> calls;
    std::vector<UISize> surfaces;
    UIRect clip{-1e9f, -1e9f, 1e9f, 1e9f};
    int releasedPolygons = 0;
    int releasedSurfaces = 0;
    int originResets = 0;
    std::vector<UIRect> clips; // every clip rectangle pushed
    int poppedClips = 0;
    bool refuseSurfaces = false; // drawSurfaceCache answers false, as after a device reset

private:
    void record(const char* name, const UIRect& rect) {
        calls.push_back({name, rect, getPaint().kind, getOrigin(), getAlpha(), getPaint().color0});
    }
    std::uintptr_t nextHandle = 0;
};

} // namespace testing_support
