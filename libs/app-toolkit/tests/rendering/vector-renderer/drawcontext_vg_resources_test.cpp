// The drawing context's lasting resources on the headless vector context: surfaces drawn into as bitmap
// targets and drawn back, the screenshot chain through the graphics context, device loss, cached polygons
// and command-list cache records.

#include "gfx/resource_context.h"
#include "support/draw_frame_fixture.h"
#include "vg/vg.h"

#include <gtest/gtest.h>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kResFrame = 48;
const UIColor kResRed{1, 0, 0, 1};
const UIColor kResBlue{0, 0, 1, 1};
const UIColor kResGreen{0, 1, 0, 1};

class DrawResourcesTest : public testing_support::DrawFrameTest {
protected:
    const std::uint8_t* at(const Pixels& p, int x, int y) const { return pixelAt(p, kResFrame, x, y); }
    static bool isColour(const std::uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    }
};

// A surface rendered before the screen pass (as the window renders invalid view caches) and drawn at two
// places: whole, and its left half stretched, with the context alpha applied.
TEST_F(DrawResourcesTest, SurfacesRenderedAsBitmapTargetsDrawBack) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        UISurfaceHandle surface = nullptr;
        const Pixels pixels = frame(
            kResFrame, kResFrame, scale,
            [&](UIDrawContextImpl& d) {
                EXPECT_TRUE(d.drawSurfaceCache(surface, UIRect{0, 0, 10, 10}, UIRect{0, 0, 10, 10}, 1.0f, 0));
                // The top half stretched over a box twice as high.
                EXPECT_TRUE(d.drawSurfaceCache(surface, UIRect{0, 0, 5, 10}, UIRect{12, 0, 22, 10}, 1.0f, 1));
                d.setAlpha(0.5f);
                d.drawSurfaceCache(surface, UIRect{0, 0, 10, 10}, UIRect{0, 12, 10, 22}, 1.0f, 0);
            },
            [&](UIDrawContextImpl& d) {
                surface = d.createSurface({10, 10});
                ASSERT_NE(surface, nullptr);
                std::uint32_t w = 0;
                std::uint32_t h = 0;
                d.getSurfaceSize(surface, &w, &h);
                EXPECT_EQ(w, static_cast<std::uint32_t>(10 * scale));
                d.beginDrawToBitmapRenderTarget(surface, {1, 1, 0, 1}); // yellow
                EXPECT_TRUE(d.isDrawingToBitmap());
                EXPECT_EQ(d.getFrameSize().width, 10.0f);
                d.fillRect(UIRect{0, 0, 5, 10}, kResRed);
                d.endDrawToBitmapRenderTarget();
                EXPECT_FALSE(d.isDrawingToBitmap());
                EXPECT_EQ(d.getFrameSize().width, kResFrame / scale);
            });
        const auto px = [&](float x, float y) { return at(pixels, int(x * scale), int(y * scale)); };
        EXPECT_TRUE(isColour(px(5, 2), 255, 0, 0));   // the surface's red top half
        EXPECT_TRUE(isColour(px(5, 8), 255, 255, 0)); // its clear colour below
        EXPECT_TRUE(isColour(px(5, 20), 255, 0, 0));  // the top half stretched: red to the bottom
        const std::uint8_t* faded = px(16, 2);        // at half alpha: red over white
        EXPECT_GT(faded[0], faded[1] + 40);
        EXPECT_GT(faded[1], 90);
        EXPECT_LT(faded[1], 170);
        EXPECT_TRUE(isColour(px(20, 20), 255, 255, 255));
        draw->releaseSurface(surface);
        EXPECT_EQ(draw->liveSurfaces(), 0);
    }
}

// A bitmap target opened inside the screen pass: the screen pass continues afterwards with what it had drawn,
// the target is drawn unclipped, and the clip pushed before the target clips again after it.
TEST_F(DrawResourcesTest, BitmapTargetInsideTheScreenPassKeepsTheScreenAndItsClip) {
    const gfx::ResourceHandle target = createTargetImage(kResFrame, kResFrame);
    const gfx::ResourceHandle frameBuffer = keepingFrameBuffer(target);

    vg_rs::beginFrame(renderer, 1.0f);
    draw->prepareFrame(0, kResFrame, kResFrame, 1.0f);
    beginWhiteScreen(frameBuffer, kResFrame, kResFrame);
    draw->setOrigin({4, 4});
    draw->pushClipRect(UIRect{0, 0, 10, 10});
    draw->fillRect(UIRect{0, 0, 20, 20}, kResBlue); // clipped to 10 x 10 at (4, 4)
    UISurfaceHandle surface = draw->createSurface({8, 8});
    std::shared_ptr<UISurfaceCache> cache = draw->createGraphicsResource(surface);
    draw->beginDrawToBitmapRenderTarget(surface, {0, 1, 0, 1});
    // The outer clip (4..14 in the frame) would leave the target's top-left quarter green.
    draw->fillRect(UIRect{0, 0, 8, 8}, kResRed);
    // A clip of the target's own, popped before the end, leaves nothing behind either.
    draw->pushClipRect(UIRect{0, 6, 8, 8}); // top, left, bottom, right
    draw->fillRect(UIRect{0, 0, 8, 8}, kResBlue);
    draw->popClip();
    draw->endDrawToBitmapRenderTarget();
    EXPECT_EQ(draw->getOrigin().x, 4.0f);
    draw->fillRect(UIRect{5, 5, 20, 20}, kResRed); // clipped again: 9..14 in the frame
    draw->popClip();
    EXPECT_TRUE(draw->drawSurfaceCache(surface, UIRect{0, 0, 8, 8}, UIRect{20, 20, 28, 28}, 1.0f, 0));
    draw->endDraw();
    vg_rs::endFrame(renderer);
    gfx::rsExecute();
    const Pixels pixels = readRGBA(target, kResFrame, kResFrame);
    EXPECT_TRUE(isColour(at(pixels, 6, 6), 0, 0, 255));       // drawn before the target: kept
    EXPECT_TRUE(isColour(at(pixels, 20, 20), 255, 255, 255)); // and clipped then
    EXPECT_TRUE(isColour(at(pixels, 12, 12), 255, 0, 0));     // after the target, inside the clip
    EXPECT_TRUE(isColour(at(pixels, 16, 16), 255, 255, 255)); // and outside it: clipped again
    EXPECT_TRUE(isColour(at(pixels, 25, 25), 255, 0, 0));     // the target's top-left corner, unclipped
    EXPECT_TRUE(isColour(at(pixels, 29, 29), 255, 0, 0));
    EXPECT_TRUE(isColour(at(pixels, 31, 29), 0, 0, 255)); // its own clip's band at the right
    cache.reset();
    EXPECT_EQ(draw->liveSurfaces(), 0);
    destroy(frameBuffer);
    destroy(target);
}

// The screenshot chain: surface, graphics resource, bitmap target, bitmap of the surface, encoded.
TEST_F(DrawResourcesTest, SurfaceBitmapsEncodeWhatWasDrawn) {
    std::shared_ptr<UISurfaceCache> cache;
    frame(
        kResFrame, kResFrame, 2.0f, [](UIDrawContextImpl&) {},
        [&](UIDrawContextImpl& d) {
            cache = d.createGraphicsResource(d.createSurface({6, 4}));
            d.beginDrawToBitmapRenderTarget(cache->surface(), {1, 1, 1, 1});
            d.fillRect(UIRect{0, 0, 3, 4}, kResBlue);
            d.endDrawToBitmapRenderTarget();
        });
    std::shared_ptr<UIBitmap> bitmap = cache->createBitmap(graphics.get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FLOAT_EQ(bitmap->size().width, 6.0f); // 12 pixels at scale 2
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(graphics->encodeBitmap(
        bitmap->handle(),
        [&](const void* data, std::size_t size) {
            png.insert(png.end(), static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + size);
            return true;
        },
        1));
    const app::DecodedBitmap decoded =
        app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Png, nullptr);
    ASSERT_EQ(decoded.width, 12u);
    ASSERT_EQ(decoded.height, 8u);
    const auto px = [&](int x, int y) { return &decoded.pixels[(static_cast<std::size_t>(y) * 12 + x) * 4]; };
    EXPECT_TRUE(isColour(px(1, 1), 0, 0, 255));
    EXPECT_TRUE(isColour(px(10, 1), 255, 255, 255));
    EXPECT_TRUE(isColour(px(1, 7), 255, 255, 255));
    // The bitmap holds the surface: it outlives the cache object.
    cache.reset();
    EXPECT_EQ(draw->liveSurfaces(), 1);
    bitmap.reset();
    EXPECT_EQ(draw->liveSurfaces(), 0);
    EXPECT_EQ(graphics->liveBitmaps(), 0);
}

TEST_F(DrawResourcesTest, InvalidatedSurfacesAnswerFalseAndCachesInUseAreMarked) {
    draw->prepareFrame(0, kResFrame, kResFrame, 1.0f);
    UISurfaceHandle surface = draw->createSurface({8, 8});
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(draw->createSurface({100000, 8}), nullptr); // larger than any texture
    EXPECT_EQ(draw->createSurface({0, 0}), nullptr);
    EXPECT_EQ(draw->liveSurfaces(), 1);
    UICommandListCacheHandle idle = draw->createCommandListCache();
    UICommandListCacheHandle used = draw->createCommandListCache();
    int list = 0;
    UIDrawContextImpl::setCacheInUse(used, &list);
    EXPECT_NE(draw->getCachePayload(idle), nullptr);
    EXPECT_EQ(draw->getCachePayload(nullptr), nullptr);

    draw->invalidateResources();
    EXPECT_FALSE(draw->drawSurfaceCache(surface, UIRect{0, 0, 8, 8}, UIRect{0, 0, 8, 8}, 1.0f, 0));
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    draw->getSurfaceSize(surface, &w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_TRUE(UIDrawContextImpl::isCacheInvalid(used));
    EXPECT_FALSE(UIDrawContextImpl::isCacheInvalid(idle));
    EXPECT_EQ(draw->liveSurfaces(), 1);
    EXPECT_EQ(graphics->createBitmapFromRenderImage(surface), nullptr);
    draw->releaseSurface(surface); // counted down even without its resources
    EXPECT_EQ(draw->liveSurfaces(), 0);
    draw->destroyCommandListCache(idle);
    draw->destroyCommandListCache(nullptr);
    // `used` is freed with the context.
}

// Polygons: a concave outline keeps its notch, a polygon outside the clip is culled by its bounds, and
// points snap to pixels when made.
TEST_F(DrawResourcesTest, CachedPolygonsFillConcaveOutlinesAndCull) {
    const math::vec2 ell[6] = {{0, 0}, {20, 0}, {20, 8}, {8, 8}, {8, 20}, {0, 20}};
    const math::vec2 square[4] = {{0.6f, 0.6f}, {10.6f, 0.6f}, {10.6f, 10.6f}, {0.6f, 10.6f}};
    draw->prepareFrame(0, kResFrame, kResFrame, 1.0f);
    std::shared_ptr<UIPolygon> concave = draw->makeUIPolygon(draw->createPolygon(ell, 6, 1));
    std::shared_ptr<UIPolygon> box = draw->makeUIPolygon(draw->createPolygon(square, 4, 0));
    EXPECT_EQ(draw->livePolygons(), 2);
    const Pixels pixels = frame(kResFrame, kResFrame, 1.0f, [&](UIDrawContextImpl& d) {
        d.setPaint(UIPaint::makeSolidColor(kResBlue, 1.0f));
        d.fillPolygon(concave->handle(), {2, 2}, 1.0f);
        d.drawPolygon(box->handle(), kResRed, kResGreen, 2.0f, {26, 2}, 2.0f);
        d.pushClipRect(UIRect{0, 0, 24, 48});
        d.fillPolygon(box->handle(), {30, 30}, 1.0f); // wholly outside the clip
        d.popClip();
    });
    EXPECT_TRUE(isColour(at(pixels, 5, 5), 0, 0, 255));
    EXPECT_TRUE(isColour(at(pixels, 18, 5), 0, 0, 255));
    EXPECT_TRUE(isColour(at(pixels, 5, 18), 0, 0, 255));
    EXPECT_TRUE(isColour(at(pixels, 16, 16), 255, 255, 255)); // the notch
    // Snapped to (0, 0)-(10, 10), at (26, 2) scaled by 2: green inside, the red stroke on its edge.
    EXPECT_TRUE(isColour(at(pixels, 36, 12), 0, 255, 0));
    EXPECT_TRUE(isColour(at(pixels, 46, 12), 255, 0, 0));
    EXPECT_TRUE(isColour(at(pixels, 35, 35), 255, 255, 255));
    concave.reset();
    box.reset();
    EXPECT_EQ(draw->livePolygons(), 0);
}

// The notched outline of the replay tests, with a stroke of 2 view units around a blue fill.
const math::vec2 kResNotched[6] = {{0, 0}, {20, 0}, {20, 8}, {8, 8}, {8, 20}, {0, 20}};

// The polygon's fill and stroke issued straight to the vector context, as a drawing without a cache would.
void resDrawNotchedDirectly(vg::Context* vg, math::vec2 offset) {
    vg::transformTranslate(vg, offset.x, offset.y);
    vg::beginPath(vg);
    vg::moveTo(vg, kResNotched[0].x, kResNotched[0].y);
    for (int i = 1; i < 6; ++i) {
        vg::lineTo(vg, kResNotched[i].x, kResNotched[i].y);
    }
    vg::closePath(vg);
    vg::fillPath(vg, vg::color4ub(0, 0, 255, 255), vg::FillFlags::ConcaveAA);
    vg::strokePath(vg, vg::color4ub(255, 0, 0, 255), 2.0f, vg::StrokeFlags::AntiAlias);
    vg::transformIdentity(vg);
}

// A recorded polygon replayed from its cached meshes in later frames draws what drawing its path directly
// draws, and what a polygon recorded for that very draw (offset, alpha) draws; at another scale within the
// tolerance the cached shape is only transformed. A device loss records it again and it draws the same.
TEST_F(DrawResourcesTest, CachedPolygonReplaysDrawLikeDirectDrawing) {
    draw->prepareFrame(0, kResFrame, kResFrame, 1.0f);
    UIPolygonHandle polygon = draw->createPolygon(kResNotched, 6, 1.0f);
    const auto drawNotched = [&](UIPolygonHandle p, math::vec2 offset, float scale, float alpha) {
        return frame(kResFrame, kResFrame, 1.0f, [&](UIDrawContextImpl& d) {
            d.setAlpha(alpha);
            d.drawPolygon(p, kResRed, kResBlue, 2.0f, offset, scale);
        });
    };
    const Pixels recorded = drawNotched(polygon, {2, 2}, 1.0f, 1.0f); // recorded, its meshes made
    const Pixels replayed = drawNotched(polygon, {2, 2}, 1.0f, 1.0f);
    const Pixels direct = frame(kResFrame, kResFrame, 1.0f, [&](UIDrawContextImpl&) {
        resDrawNotchedDirectly(renderer->context, {2, 2});
    });
    EXPECT_LE(testing_support::compare(recorded, direct).largest, 2);
    EXPECT_LE(testing_support::compare(replayed, direct).largest, 2);
    EXPECT_TRUE(isColour(at(replayed, 5, 5), 0, 0, 255));
    EXPECT_TRUE(isColour(at(replayed, 22, 3), 255, 0, 0));
    EXPECT_TRUE(isColour(at(replayed, 16, 16), 255, 255, 255)); // the notch

    struct Case {
        math::vec2 offset;
        float alpha;
    };
    for (const Case& c : {Case{{5, 9}, 1.0f}, Case{{5, 9}, 0.5f}, Case{{13, 1}, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << c.offset.x << "," << c.offset.y << " alpha " << c.alpha);
        const Pixels cached = drawNotched(polygon, c.offset, 1.0f, c.alpha);
        UIPolygonHandle fresh = draw->createPolygon(kResNotched, 6, 1.0f);
        const Pixels reference = drawNotched(fresh, c.offset, 1.0f, c.alpha);
        draw->releasePolygon(fresh);
        EXPECT_LE(testing_support::compare(cached, reference).largest, 2);
        const std::uint8_t* inside = at(cached, int(c.offset.x) + 3, int(c.offset.y) + 3);
        EXPECT_GT(inside[2], 200); // blue, or blue over white
        EXPECT_LT(inside[0], 255 - int(200 * c.alpha));
    }
    // Twice the scale: the same shape, twice as large.
    const Pixels scaled = drawNotched(polygon, {2, 2}, 2.0f, 1.0f);
    EXPECT_TRUE(isColour(at(scaled, 10, 10), 0, 0, 255));
    EXPECT_TRUE(isColour(at(scaled, 38, 10), 0, 0, 255));
    EXPECT_TRUE(isColour(at(scaled, 30, 30), 255, 255, 255)); // the notch
    EXPECT_TRUE(isColour(at(scaled, 42, 1), 255, 0, 0));      // the stroke, 4 pixels wide now
    EXPECT_TRUE(isColour(at(scaled, 45, 45), 255, 255, 255));
    EXPECT_EQ(draw->polygonRecordings(), 1u + 3u); // the fresh polygons' recordings; none of the first again

    draw->invalidateResources();
    const Pixels afterLoss = drawNotched(polygon, {2, 2}, 1.0f, 1.0f);
    EXPECT_EQ(draw->polygonRecordings(), 5u);
    EXPECT_LE(testing_support::compare(afterLoss, direct).largest, 2);
    draw->releasePolygon(polygon);
}

// What records a polygon again; each step is a frame drawn after the one before.
TEST_F(DrawResourcesTest, CachedPolygonsRecordAgainOnPaintOrLargeScaleChanges) {
    struct Step {
        const char* what;
        UIColor fill;
        float scale;
        float alpha;
        math::vec2 offset;
        float uiScale;
        std::uint32_t recordings; // after the step
    };
    const Step steps[] = {
        {"first draw", kResBlue, 1.0f, 1.0f, {0, 0}, 1.0f, 1},
        {"same again", kResBlue, 1.0f, 1.0f, {0, 0}, 1.0f, 1},
        {"another alpha and offset", kResBlue, 1.0f, 0.3f, {7, 3}, 1.0f, 1},
        {"twice the scale", kResBlue, 2.0f, 1.0f, {0, 0}, 1.0f, 1},
        {"half the scale", kResBlue, 0.5f, 1.0f, {0, 0}, 1.0f, 1},
        {"a little more than twice", kResBlue, 2.01f, 1.0f, {0, 0}, 1.0f, 2},
        {"back within twice of the new recording", kResBlue, 1.1f, 1.0f, {0, 0}, 1.0f, 2},
        {"another fill colour", kResGreen, 1.1f, 1.0f, {0, 0}, 1.0f, 3},
        {"the UI scale tripled", kResGreen, 1.1f, 1.0f, {0, 0}, 3.0f, 4},
    };
    draw->prepareFrame(0, kResFrame, kResFrame, 1.0f);
    UIPolygonHandle polygon = draw->createPolygon(kResNotched, 6, 1.0f);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        frame(kResFrame, kResFrame, s.uiScale, [&](UIDrawContextImpl& d) {
            d.setAlpha(s.alpha);
            d.drawPolygon(polygon, kResRed, s.fill, 2.0f, s.offset, s.scale);
        });
        EXPECT_EQ(draw->polygonRecordings(), s.recordings);
    }
    frame(kResFrame, kResFrame, 1.0f, [&](UIDrawContextImpl& d) {
        // Fill and stroke with the current paint are two other recordings of the same polygon.
        d.setPaint(UIPaint::makeSolidColor(kResGreen, 1.0f));
        d.fillPolygon(polygon, {0, 0}, 1.1f);
        EXPECT_EQ(d.polygonRecordings(), 5u);
        d.strokePolygon(polygon, {0, 0}, 1.1f);
        EXPECT_EQ(d.polygonRecordings(), 6u);
        // Nothing visible: nothing recorded.
        d.drawPolygon(polygon, {0, 0, 0, 0}, {0, 0, 0, 0}, 2.0f, {0, 0}, 1.0f);
        EXPECT_EQ(d.polygonRecordings(), 6u);
    });
    draw->releasePolygon(polygon);
}

// A released polygon gives its command list back: far more polygons than the vector context has lists
// are each recorded (a leaked list would leave later ones drawn directly, unrecorded).
TEST_F(DrawResourcesTest, ReleasedPolygonsGiveTheirCommandListsBack) {
    constexpr std::uint32_t kResPolygons = 600;
    frame(kResFrame, kResFrame, 1.0f, [&](UIDrawContextImpl& d) {
        for (std::uint32_t i = 0; i < kResPolygons; ++i) {
            UIPolygonHandle polygon = d.createPolygon(kResNotched, 6, 0.0f);
            d.drawPolygon(polygon, kResRed, kResBlue, 1.0f, {0, 0}, 0.25f);
            d.releasePolygon(polygon);
        }
    });
    EXPECT_EQ(draw->polygonRecordings(), kResPolygons);
    EXPECT_EQ(draw->livePolygons(), 0);
}

} // namespace
