#include "support/recording_draw_context.h"
#include "ui/graphics_resources.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using testing_support::RecordingDrawContext;

// Bitmaps with fixed pixel sizes; counts releases.
class FakeGraphicsContext final : public UIGraphicsContext {
public:
    void releaseBitmap(UIBitmapHandle bitmap) override { ++released[bitmap]; }
    void getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                            std::uint32_t* height) const override {
        const auto found = sizes.find(bitmap);
        *width = found != sizes.end() ? found->second.first : 0;
        *height = found != sizes.end() ? found->second.second : 0;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle surface) override {
        if (surface == nullptr || context == nullptr) {
            return nullptr;
        }
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        context->getSurfaceSize(surface, &w, &h);
        auto* handle = reinterpret_cast<UIBitmapHandle>(0x100 + sizes.size());
        sizes[handle] = {w, h};
        return handle;
    }

    std::map<UIBitmapHandle, std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::map<UIBitmapHandle, int> released;
    UIDrawContext* context = nullptr;
};

TEST(GraphicsResourcesTest, PolygonsGoBackToTheirContextOnce) {
    RecordingDrawContext context;
    const math::vec2 points[] = {{0, 0}, {10, 0}, {5, 5}};
    {
        std::shared_ptr<UIPolygon> polygon = context.makeUIPolygon(context.createPolygon(points, 3, 0));
        std::shared_ptr<UIPolygon> second = polygon;
        EXPECT_EQ(context.livePolygons(), 1);
        polygon.reset();
        EXPECT_EQ(context.releasedPolygons, 0);
    }
    EXPECT_EQ(context.releasedPolygons, 1);
    EXPECT_EQ(context.livePolygons(), 0);
    // A null handle is held but never released.
    context.makeUIPolygon(context.createPolygon(points, 1, 0)).reset();
    EXPECT_EQ(context.releasedPolygons, 1);
}

TEST(GraphicsResourcesTest, BitmapSizesFollowDpiAndScale) {
    FakeGraphicsContext graphics;
    auto* handle = reinterpret_cast<UIBitmapHandle>(0x10);
    graphics.sizes[handle] = {200, 100};
    {
        std::shared_ptr<UIBitmap> bitmap = graphics.makeUIBitmap(handle);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_FLOAT_EQ(bitmap->size().width, 200);
        bitmap->setDpi(192, 192);
        EXPECT_FLOAT_EQ(bitmap->size().width, 100);
        EXPECT_FLOAT_EQ(bitmap->size().height, 50);
    }
    EXPECT_EQ(graphics.released[handle], 1);
    EXPECT_EQ(graphics.makeUIBitmap(nullptr), nullptr);

    RecordingDrawContext context;
    graphics.context = &context;
    context.prepareFrame(0, 100, 100, 2);
    {
        std::shared_ptr<UISurfaceCache> cache =
            context.createGraphicsResource(context.createSurface({40, 30}));
        std::shared_ptr<UIBitmap> bitmap = cache->createBitmap(&graphics);
        ASSERT_NE(bitmap, nullptr);
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        graphics.getBitmapPixelSize(bitmap->handle(), &w, &h);
        EXPECT_EQ(w, 80u);
        EXPECT_FLOAT_EQ(bitmap->size().width, 40);
        EXPECT_FLOAT_EQ(bitmap->size().height, 30);
        EXPECT_EQ(context.liveSurfaces(), 1);
    }
    EXPECT_EQ(context.liveSurfaces(), 0);
    EXPECT_EQ(context.releasedSurfaces, 1);
}

} // namespace
