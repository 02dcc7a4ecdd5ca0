// The map tile renderer: tiles of the fake map tile proxy drawn headless (EGL, llvmpipe) in 3-D through a
// render scene and in a 2-D view, compared with PNG goldens (KV_UPDATE_GOLDENS=1 writes them); the quads'
// vertices; 3-D views that share one render view.

#include "map/tile_renderer.h"

#include "gfx/render_scene.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "map/map_proxy_fixture.h"
#include "math/mat4.h"
#include "support/image_readback.h"
#include "support/render_test_support.h"
#include "support/vg_render_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A hundred tiles over HTTPS on a loaded machine, each frame drawn headless.
constexpr std::chrono::seconds kTileRendererTestDeadline{120};

class TileRendererTest : public map_test::MapProxyTest {
protected:
    void SetUp() override {
        maxTilesPerDay_ = 100000;
        MapProxyTest::SetUp();
        setenv("KV_ASSERT_DIALOG", "0", 1);
        gfx::RenderSystemDesc renderDesc;
        renderDesc.shaderFolder = KV_RENDER_SHADER_DIR;
        renderSystem_ = gfx::rsCreateRenderSystem(nullptr, renderDesc);
        ASSERT_NE(renderSystem_, nullptr);
        map::TileDataProviderDesc desc = describe();
        desc.useRenderSystem = true;
        desc.numTileSlots = 256;
        desc.maxCacheTiles = 256;
        createProvider(desc);
        listener_.hold = false;
        renderer_ = map::TileRendererCreate(nullptr, provider_.get());
        ASSERT_NE(renderer_, nullptr);
        scene_ = gfx::createRenderScene(nullptr, {});
    }

    void TearDown() override {
        if (scene_ != nullptr) {
            gfx::destroyRenderScene(scene_);
        }
        map::TileRendererDestroy(renderer_);
        destroyProvider();
        if (renderSystem_ != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(renderSystem_);
        }
        MapProxyTest::TearDown();
    }

    static bool allTilesHere(const std::vector<map::TileViewEntry>& entries) {
        for (const map::TileViewEntry& entry : entries) {
            if (entry.tile == nullptr) {
                return false;
            }
        }
        return !entries.empty();
    }

    gfx::RenderSystem* renderSystem_ = nullptr;
    map::TileRenderer* renderer_ = nullptr;
    gfx::RenderScene* scene_ = nullptr;
};

// The pixel at (x, y) shows the inside of the proxy's picture of tile (zoom, column, row).
void expectTileColourAt(const std::vector<std::uint8_t>& rgba, std::uint32_t width, float x, float y,
                        const map::TileLocation& tile) {
    std::uint8_t colour[3];
    mapproxy::tileColour(tile.zoomLevel(), tile.tileX(), tile.tileY(), colour);
    const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rgba[at + c], colour[c], 2)
            << "tile " << tile.tileX() << ", " << tile.tileY() << " at " << x << ", " << y;
    }
}

// A frame buffer over a new colour image that the pass clears to dark grey.
struct TileRendererTestTarget {
    TileRendererTestTarget(std::uint32_t width, std::uint32_t height) {
        gfx::ImageDescriptor desc;
        desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        desc.desc.width = width;
        desc.desc.height = height;
        desc.desc.usage = gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget;
        gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
        image = gfx::rsCreateImage(context, desc, nullptr, 0);
        gfx::FrameBufferDescription fb;
        fb.colorAttachmentCount = 1;
        fb.colorAttachments[0].image = image;
        fb.colorAttachments[0].loadAction = gfx::kRHILoadActionClear;
        fb.colorAttachments[0].clear.color[0] = fb.colorAttachments[0].clear.color[1] =
            fb.colorAttachments[0].clear.color[2] = 0.2f;
        fb.colorAttachments[0].clear.color[3] = 1.0f;
        frameBuffer = gfx::rsCreateFrameBuffer(context, fb);
        EXPECT_TRUE(gfx::rsCommitResourceContext(context));
    }
    ~TileRendererTestTarget() {
        const gfx::ResourceHandle handles[] = {frameBuffer, image};
        EXPECT_TRUE(gfx::rsDestroyResources(2, handles));
    }
    gfx::ResourceHandle image;
    gfx::ResourceHandle frameBuffer;
};

TEST_F(TileRendererTest, TilesOfTheProxyAreDrawnOnTheGroundAndInAFlatView) {
    ASSERT_TRUE(providerInfoArrived());
    EXPECT_TRUE(renderer_->shader2D.valid());
    EXPECT_TRUE(renderer_->shader3D.valid());
    EXPECT_EQ(renderer_->layerScale, 1.0f) << "a texture array takes the slot as its layer";
    EXPECT_EQ(renderer_->layerOffset, 0.0f);

    // 3-D: the camera 80 km above the equator looks straight down (north up) at zoom 10, where a tile is
    // about 39 km wide: some 4 x 4 tiles fill the view.
    constexpr std::uint32_t n = 96;
    gfx::RenderViewDesc viewDesc;
    viewDesc.width = n;
    viewDesc.height = n;
    viewDesc.clearColor[0] = viewDesc.clearColor[1] = viewDesc.clearColor[2] = 0.2f;
    gfx::RenderView* renderView = scene_->createView(viewDesc);
    renderView->lookAt({0, 0, 80000}, {0, 0, 0}, {0, 1, 0});
    renderView->setPerspective(90.0f, 100.0f, 1000000.0f);
    map::TileRendererView3D* view = map::TileRendererCreateView3D(renderer_);
    ASSERT_NE(view, nullptr);
    view->setOrigin(300.3 / 1024, 511.6 / 1024, 0);
    scene_->addRenderable(map::getRenderable(view), 0);
    ASSERT_TRUE(frameUntil(
        [&] {
            scene_->renderAllViews();
            gfx::rsExecute();
            return allTilesHere(view->entries());
        },
        kTileRendererTestDeadline));
    EXPECT_EQ(view->zoom(), 10u);
    EXPECT_EQ(view->entries().size(), 100u);
    scene_->renderAllViews();
    const std::vector<std::uint8_t> ground =
        testing_support::readImageRows(renderView->getColorImage(), n * 4, n);
    testing_support::expectGolden(ground, n, n, "tilerender_3d");
    // The tile under the camera in the middle, its eastern neighbour to the right, its northern one above.
    const std::pair<double, double> centres[] = {{300.5, 511.5}, {301.5, 511.5}, {300.5, 510.5}};
    for (const auto& [column, row] : centres) {
        float sx = 0;
        float sy = 0;
        ASSERT_TRUE(view->tileToScreen({column, row, 10}, &sx, &sy));
        expectTileColourAt(
            ground, n, sx * n, sy * n,
            map::TileLocation(10, static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)));
    }
    EXPECT_LT(std::abs(view->tileToLocal({300.3, 511.6, 10}).x), 1.0f) << "the origin lies below the camera";
    scene_->removeRenderable(map::getRenderable(view));
    map::TileRendererDestroyView3D(renderer_, view);

    // 2-D: zoom 9 around a point a quarter into tile (150, 255); tiles are 64 pixels wide.
    constexpr std::uint32_t w = 160;
    constexpr std::uint32_t h = 96;
    TileRendererTestTarget target(w, h);
    struct Arrivals {
        int count = 0;
        static void onTile(void* user, map::TileRendererView2D*, map::TileSlot*) {
            ++static_cast<Arrivals*>(user)->count;
        }
    } arrivals;
    map::TileRendererView2DDesc desc2D;
    desc2D.frameBuffer = target.frameBuffer;
    desc2D.width = w;
    desc2D.height = h;
    desc2D.callback = &Arrivals::onTile;
    desc2D.user = &arrivals;
    map::TileRendererView2D* flat = map::TileRendererCreateView2D(renderer_, desc2D);
    map::TileRendererSetView2DCentre(renderer_, flat, {150.25, 255.25, 9});
    // Columns 149 to 151 and rows 254 and 255 cover 160 x 96 pixels around the centre (the right and bottom
    // edges lie on tile edges).
    ASSERT_EQ(flat->entries.size(), 6u);
    ASSERT_TRUE(frameUntil(
        [&] {
            map::TileRendererUpdate(renderer_);
            gfx::rsExecute();
            return allTilesHere(flat->entries);
        },
        kTileRendererTestDeadline));
    EXPECT_GT(arrivals.count, 0) << "tiles reach the view through the provider's tile data";
    map::TileRendererUpdate(renderer_);
    EXPECT_EQ(renderer_->quads2D, 6u);
    testing_support::expectGolden(testing_support::readImageRows(target.image, w * 4, h), w, h,
                                  "tilerender_2d");

    // Placement moves the drawn tiles without touching the window: half the scale, centred again.
    flat->scale = 0.5f;
    flat->offsetX = 0.25f;
    flat->offsetY = 0.25f;
    map::TileRendererUpdate(renderer_);
    EXPECT_EQ(flat->entries.size(), 6u);
    testing_support::expectGolden(testing_support::readImageRows(target.image, w * 4, h), w, h,
                                  "tilerender_2d_half");
    map::TileRendererDestroyView2D(renderer_, flat);
    map::TileRendererUpdate(renderer_);
    EXPECT_EQ(renderer_->quads2D, 0u);
}

TEST_F(TileRendererTest, A2DViewFallsBackToItsParentsQuarterAndGivesItsReferencesBack) {
    ASSERT_TRUE(providerInfoArrived());
    const map::TileLocation parent(8, 75, 127);
    listener_.hold = true;
    ASSERT_TRUE(fetch(parent));
    proxy_->setTileAnswer(mapproxy::TileAnswer::Status, 503);
    TileRendererTestTarget target(64, 64);
    map::TileRendererView2DDesc desc;
    desc.frameBuffer = target.frameBuffer;
    desc.width = 64;
    desc.height = 64;
    map::TileRendererView2D* flat = map::TileRendererCreateView2D(renderer_, desc);
    // The centre of tile (151, 255) at zoom 9: one tile, the lower right quarter of its parent.
    map::TileRendererSetView2DCentre(renderer_, flat, {151.5, 255.5, 9});
    ASSERT_EQ(flat->entries.size(), 1u);
    const map::TileViewEntry& entry = flat->entries[0];
    EXPECT_EQ(entry.tile, nullptr);
    ASSERT_NE(entry.parent, nullptr);
    EXPECT_EQ(entry.parent->key, parent.key());
    EXPECT_EQ(entry.parentRect.uMin, 0.5f);
    EXPECT_EQ(entry.parentRect.vMin, 0.5f);
    map::TileVertex vertices[map::kTileQuadVertices];
    map::writeTileQuads(flat->entries.data(), 1, renderer_->layerScale, renderer_->layerOffset, vertices);
    EXPECT_EQ(vertices[0].layer, static_cast<float>(entry.parent->slotIdx));
    EXPECT_EQ(entry.parent->refCount, 2); // the listener and the view
    map::TileSlot* held = entry.parent;
    map::TileRendererDestroyView2D(renderer_, flat);
    EXPECT_EQ(held->refCount, 1);
}

// A renderer on the recording fake device over a provider without a proxy: the 2-D window alone.
class TileRendererWindowTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        map::TileDataProviderDesc desc;
        desc.numTileSlots = 8;
        desc.tileSize = 64;
        provider = std::make_unique<map::TileDataProvider>(nullptr, desc);
        renderer = map::TileRendererCreate(nullptr, provider.get());
    }
    void TearDown() override {
        map::TileRendererDestroy(renderer);
        provider.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    std::unique_ptr<map::TileDataProvider> provider;
    map::TileRenderer* renderer = nullptr;
};

TEST_F(TileRendererWindowTest, AFlatViewCoversItsTargetWithinTheMap) {
    EXPECT_EQ(renderer->tileSize, 64u);
    map::TileRendererView2DDesc desc;
    desc.width = 160;
    desc.height = 96;
    map::TileRendererView2D* flat = map::TileRendererCreateView2D(renderer, desc);
    struct Case {
        map::TileCoordinate centre;
        std::uint32_t firstColumn, lastColumn, firstRow, lastRow;
    };
    const Case cases[] = {
        {{150.25, 255.25, 9}, 149, 151, 254, 255},
        {{0.25, 0.25, 9}, 0, 1, 0, 0},           // the north-west corner of the map
        {{511.9, 511.9, 9}, 510, 511, 511, 511}, // the south-east corner
        {{0.5, 0.5, 0}, 0, 0, 0, 0},             // the whole world in one tile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre.x);
        flat->scale = 2.0f;
        map::TileRendererSetView2DCentre(renderer, flat, c.centre);
        EXPECT_EQ(flat->scale, 1.0f) << "the placement starts afresh";
        ASSERT_EQ(flat->entries.size(), (c.lastColumn - c.firstColumn + 1) * (c.lastRow - c.firstRow + 1));
        for (const map::TileViewEntry& entry : flat->entries) {
            EXPECT_EQ(entry.key.zoomLevel(), c.centre.zoom);
            EXPECT_GE(entry.key.tileX(), c.firstColumn);
            EXPECT_LE(entry.key.tileX(), c.lastColumn);
            EXPECT_GE(entry.key.tileY(), c.firstRow);
            EXPECT_LE(entry.key.tileY(), c.lastRow);
            // Quads in target units: the centre at (0.5, 0.5), a tile 64 pixels wide.
            EXPECT_NEAR(entry.quad.x0, 0.5 + (entry.key.tileX() - c.centre.x) * 64 / 160, 1e-9);
            EXPECT_NEAR(entry.quad.y1 - entry.quad.y0, 64.0 / 96, 1e-9);
        }
    }
    // Every tile shown was asked for once; parents are looked up without requests.
    EXPECT_EQ(provider->queuedRequests(), 6 + 2 + 2 + 1);
    map::TileRendererDestroyView2D(renderer, flat);
}

TEST(TileQuads, VerticesTakeTheTileTheParentsQuarterOrThePlaceholder) {
    map::TileSlot tile{0, 7, 1};
    map::TileSlot parent{0, 3, 1};
    struct Case {
        const char* name;
        map::TileSlot* tile;
        map::TileSlot* parent;
        float layerScale, layerOffset;
        map::TileTextureRect rect;
        float layer;
    };
    const map::TileTextureRect quarter{0.5f, 0.0f, 1.0f, 0.5f};
    const Case cases[] = {
        {"tile", &tile, &parent, 1.0f, 0.0f, {0, 0, 1, 1}, 7.0f},
        {"parent", nullptr, &parent, 1.0f, 0.0f, quarter, 3.0f},
        {"placeholder", nullptr, nullptr, 1.0f, 0.0f, {0, 0, 1, 1}, 0.0f},
        // A 3-D texture of depth 16: the centre of the slot's slice.
        {"volume", &tile, nullptr, 1.0f / 16, 0.5f / 16, {0, 0, 1, 1}, 7.5f / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map::TileViewEntry entry{};
        entry.tile = c.tile;
        entry.parent = c.parent;
        entry.parentRect = quarter;
        entry.quad = {10, 40, 30, 20};
        map::TileVertex v[map::kTileQuadVertices];
        map::writeTileQuads(&entry, 1, c.layerScale, c.layerOffset, v);
        const float expected[map::kTileQuadVertices][4] = {
            {10, 40, c.rect.uMin, c.rect.vMin}, {30, 40, c.rect.uMax, c.rect.vMin},
            {10, 20, c.rect.uMin, c.rect.vMax}, {10, 20, c.rect.uMin, c.rect.vMax},
            {30, 40, c.rect.uMax, c.rect.vMin}, {30, 20, c.rect.uMax, c.rect.vMax}};
        for (std::uint32_t i = 0; i < map::kTileQuadVertices; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i].x, expected[i][0]);
            EXPECT_EQ(v[i].y, expected[i][1]);
            EXPECT_EQ(v[i].z, 0.0f);
            EXPECT_EQ(v[i].u, expected[i][2]);
            EXPECT_EQ(v[i].v, expected[i][3]);
            EXPECT_FLOAT_EQ(v[i].layer, c.layer);
        }
    }
}

} // namespace
