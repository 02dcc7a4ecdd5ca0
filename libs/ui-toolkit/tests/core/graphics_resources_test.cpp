#include "support/recording_draw_context.h"
#include "ui/graphics_resources.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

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

    void drawBitmap(UIBitmapHandle bitmap, const UIRect& destination, float alpha, const UIRect& source,
                    std::uint32_t flags, UIDrawContext*) override {
        draws.push_back({bitmap, destination, alpha, source, flags});
    }

    struct Draw {
        UIBitmapHandle bitmap;
        UIRect destination;
        float alpha;
        UIRect source;
        std::uint32_t flags;
    };
    std::vector<Draw> draws;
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

// The image operations of the drawing context: flags, snapping, inset and alpha as handed to the graphics
// context.
TEST(GraphicsResourcesTest, ImageDrawsCarryPixelExactAndFlippedFlags) {
    FakeGraphicsContext graphics;
    auto* handle = reinterpret_cast<UIBitmapHandle>(0x20);
    graphics.sizes[handle] = {40, 20};
    RecordingDrawContext context;
    context.bindGraphicsContext(&graphics);
    context.prepareFrame(0, 200, 200, 2.0f);
    context.setAlpha(0.5f);
    std::shared_ptr<UIBitmap> bitmap = graphics.makeUIBitmap(handle);

    context.drawImage(bitmap, UIRect{10.25f, 5.25f, 20.25f, 25.25f}, 0.8f,
                      0); // 20 x 10 units: 40 x 20 pixels
    context.drawImageInRect(handle, UIRect{0, 0, 10, 20}, UIRect{0, 1, 1, 0}, 1.0f, 2); // flipped, inset
    context.setPixelSnappingDisabled(true);
    context.drawImage(bitmap, UIRect{0, 0, 10, 20}, 1.0f, 0);

    ASSERT_EQ(graphics.draws.size(), 3u);
    const auto& exact = graphics.draws[0];
    EXPECT_EQ(exact.flags, UIGraphicsContext::kDrawPixelExact);
    EXPECT_FLOAT_EQ(exact.alpha, 0.4f);
    EXPECT_FLOAT_EQ(exact.destination.left, 5.5f); // snapped to the half-unit grid
    EXPECT_FLOAT_EQ(exact.destination.top, 10.5f);
    EXPECT_FLOAT_EQ(exact.destination.right, 25.5f);
    EXPECT_FLOAT_EQ(exact.source.right, 1.0f);
    const auto& flipped = graphics.draws[1];
    EXPECT_EQ(flipped.flags, UIGraphicsContext::kDrawPixelExact | UIGraphicsContext::kDrawFlipped);
    EXPECT_FLOAT_EQ(flipped.destination.left, 1.0f); // an inset of 2 device pixels is 1 unit
    EXPECT_FLOAT_EQ(flipped.destination.right, 19.0f);
    EXPECT_FLOAT_EQ(flipped.source.left, 1.0f);
    EXPECT_EQ(graphics.draws[2].flags, 0u) << "never pixel exact with snapping off";
}

} // namespace
