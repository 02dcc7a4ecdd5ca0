// Render scenes, render views and debug drawing on the headless OpenGL device: targets and matrices of
// views, renderable order and masks, batching of debug geometry, and pictures compared with PNG goldens.

#include "support/gl_render_fixture.h"

#include "gfx/render_debug_vis.h"
#include "gfx/render_scene.h"
#include "io/png.h"
#include "math/mat4.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace gfx;

class SceneTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
        scene = createRenderScene(nullptr, {});
    }
    void TearDown() override {
        destroyRenderScene(scene);
        GlRenderTest::TearDown();
    }
    RenderScene* scene = nullptr;
};

// Records what the scene asks of it.
struct Probe final : IRenderable {
    explicit Probe(std::uint32_t mask, std::vector<int>* log = nullptr, int id = 0) : log(log), id(id) {
        renderMask = mask;
    }
    void onAddedToScene(RenderScene*) override { ++added; }
    void onRemovedFromScene(RenderScene*) override {
        ++removed;
        if (log != nullptr) {
            log->push_back(-id);
        }
    }
    void renderToView(const RenderViewState& state, RenderViewContext& context) override {
        ++drawn;
        lastMask = context.renderMask;
        lastWidth = state.viewport[2];
        EXPECT_NE(context.scratch, nullptr);
    }
    void update(RenderScene*, std::uint32_t elapsed, std::uint64_t) override {
        lastElapsed = elapsed;
        if (log != nullptr) {
            log->push_back(id);
        }
    }
    std::vector<int>* log;
    int id;
    int added = 0, removed = 0, drawn = 0;
    std::uint32_t lastMask = 0, lastElapsed = 0;
    float lastWidth = 0;
};

TEST_F(SceneTest, ViewsOwnTheirTargetsAndResizeThem) {
    RenderViewDesc desc;
    desc.width = 800;
    desc.height = 600;
    desc.sampleCount = 4;
    RenderView* view = scene->createView(desc);
    const ResourceHandle color = view->getColorImage();
    ASSERT_TRUE(color.valid());
    EXPECT_EQ(view->getColorImageDescriptor().desc.sampleCount, 1u) << "the resolved image";
    EXPECT_EQ(view->getColorImageDescriptor().desc.width, 800u);
    const ResourceHandle frameBuffer = view->getTargetFramebuffer();

    view->resize(800, 600);
    EXPECT_EQ(view->getColorImage(), color) << "same size: nothing re-created";
    view->resize(0, 600);
    EXPECT_EQ(view->getViewport()[2], 800.0f) << "a zero size changes nothing";
    view->resize(400, 200);
    EXPECT_NE(view->getColorImage(), color);
    EXPECT_FLOAT_EQ(view->getProjectionMatrix().at(0, 0), view->getProjectionMatrix().at(1, 1) / 2.0f);

    // The own framebuffer counts as none.
    const ResourceHandle own = view->getTargetFramebuffer();
    EXPECT_NE(own, frameBuffer);
    const float viewport[6] = {1, 2, 3, 4, 0, 1};
    view->setTargetFramebuffer(own, viewport);
    EXPECT_EQ(view->getTargetFramebuffer(), own);
    EXPECT_EQ(view->getViewport()[2], 400.0f) << "back to the own targets' viewport";
    EXPECT_EQ(scene->getViewCount(), 1u);
    scene->destroyView(view);
    EXPECT_EQ(scene->getViewCount(), 0u);
}

TEST_F(SceneTest, ExternalFramebufferViewsKeepTheirAspect) {
    const ResourceHandle image = createTargetImage(64, 64);
    ResourceContext* ctx = rsAcquireResourceContext();
    FrameBufferDescription fb;
    fb.colorAttachmentCount = 1;
    fb.colorAttachments[0].image = image;
    const ResourceHandle external = rsCreateFrameBuffer(ctx, fb);
    ASSERT_TRUE(rsCommitResourceContext(ctx));

    RenderViewDesc desc;
    desc.width = 200;
    desc.height = 100;
    desc.externalFrameBuffer = external;
    RenderView* view = scene->createView(desc);
    EXPECT_FALSE(view->getColorImage().valid());
    view->resize(1024, 768);
    const float expected[6] = {0, 0, 1024, 768, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view->getViewport()[i], expected[i]);
    }
    EXPECT_FLOAT_EQ(view->getProjectionMatrix().at(0, 0), view->getProjectionMatrix().at(1, 1) / 2.0f)
        << "the aspect of the description's 200 × 100";
    EXPECT_EQ(view->getTargetFramebuffer(), external);
    scene->destroyView(view);
    destroy(external);
    destroy(image);
}

TEST_F(SceneTest, CameraMatricesPlanesAndRays) {
    RenderViewDesc desc;
    desc.width = 300;
    desc.height = 200;
    RenderView* view = scene->createView(desc);
    view->lookAt({4, 5, 6}, {1, 1, 1}, {0, 0, 1});
    float w = 0;
    const math::vec2 centre = view->projectPoint({1, 1, 1}, &w);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    EXPECT_NEAR(w, std::sqrt(9.0f + 16.0f + 25.0f), 1e-3f);
    EXPECT_NEAR(view->getCameraPosition().x, 4.0f, 1e-4f);

    math::vec3 origin, direction;
    view->screenPointToRay(0.5f, 0.5f, origin, direction);
    const float length = std::sqrt(50.0f);
    // Through the far corners, 10000 units away in f32.
    EXPECT_NEAR(direction.x, -3 / length, 5e-3f);
    EXPECT_NEAR(direction.z, -5 / length, 5e-3f);

    view->setPerspective(40.0f, 1.0f, 50.0f);
    math::mat4 viewProjection;
    math::mat4Multiply(viewProjection, view->getProjectionMatrix(), view->getViewMatrix());
    const math::Frustum expected = math::frustumFromMatrix(viewProjection);
    const math::Frustum planes = view->getFrustumPlanes();
    for (int p = 0; p < 6; ++p) {
        EXPECT_FLOAT_EQ(planes.planes[p].w, expected.planes[p].w) << p;
    }
    const RenderViewState state = view->getViewState();
    EXPECT_FLOAT_EQ(state.frustum.planes[math::kFrustumFar].w, expected.planes[math::kFrustumFar].w);
    const RenderViewConstants c = state.getViewConstants();
    EXPECT_EQ(c.viewport[0], 300.0f);
    EXPECT_FLOAT_EQ(c.viewport[2], 1.5f);
    EXPECT_EQ(c.cameraPosition[3], 1.0f);
}

TEST_F(SceneTest, RenderablesInOrderAndByMask) {
    std::vector<int> log;
    Probe first(2, &log, 1), second(0xFFFFFFFF, &log, 2), third(1, &log, 3);
    scene->addRenderable(&first, 0xFFFFFFFF);
    scene->addRenderable(&second, 0);
    scene->addRenderable(&third, 1);
    EXPECT_EQ(scene->getRenderable(0), &second);
    EXPECT_EQ(scene->getRenderable(1), &third);
    EXPECT_EQ(scene->getRenderable(2), &first);
    scene->update(16, 1000);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(first.lastElapsed, 16u);

    RenderViewDesc desc;
    desc.width = 32;
    desc.height = 16;
    RenderView* masked = scene->createView(desc);
    masked->setRenderMask(1);
    scene->renderAllViews();
    EXPECT_EQ(first.drawn, 0) << "mask 2 against a view of mask 1";
    EXPECT_EQ(third.drawn, 1);
    EXPECT_EQ(third.lastMask, 1u);
    EXPECT_EQ(third.lastWidth, 32.0f);
    masked->setRenderMask(0);
    scene->renderView(masked);
    EXPECT_EQ(first.drawn, 1) << "a view of mask 0 draws everything";
    EXPECT_EQ(first.lastMask, 0xFFFFFFFFu);
    rsExecute();

    scene->removeRenderable(&third);
    EXPECT_EQ(third.removed, 1);
    scene->removeRenderable(&third);
    EXPECT_EQ(third.removed, 1) << "not in the scene any more";
    log.clear();
    destroyRenderScene(scene);
    scene = createRenderScene(nullptr, {});
    EXPECT_EQ(log, (std::vector<int>{-1, -2})) << "removed from the last to the first";
}

TEST_F(SceneTest, SeventeenthRenderableIsAnInternalError) {
    // The capacity check fails before the scene touches the device: a forked child needs none of the
    // driver's threads, and is spared starting the process and the device again.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::vector<Probe> probes(kRenderSceneMaxRenderables + 1, Probe(1));
    for (std::uint32_t i = 0; i < kRenderSceneMaxRenderables; ++i) {
        scene->addRenderable(&probes[i], 0xFFFFFFFF);
    }
    EXPECT_DEATH(scene->addRenderable(&probes.back(), 0xFFFFFFFF), "renderables_.capacity\\(\\) > n");
    for (std::uint32_t i = 0; i < kRenderSceneMaxRenderables; ++i) {
        scene->removeRenderable(&probes[i]);
    }
}

// --- debug visualisation ---

class DebugVisTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        vis = createRenderDebugVis(nullptr);
    }
    void TearDown() override {
        destroyRenderDebugVis(vis);
        SceneTest::TearDown();
    }
    RenderDebugVis* vis = nullptr;
};

TEST_F(DebugVisTest, GeometryIsBatchedByShaderAndTransform) {
    const math::vec3 segment[2] = {{0, 0, 0}, {1, 0, 0}};
    vis->drawLines(segment, 1, 0xFFFFFFFF, 2);
    vis->drawLines(segment, 1, 0xFFFFFFFF, 2);
    EXPECT_EQ(vis->batchCount(), 1u);
    vis->pushTransform(math::mat4IdentityRef());
    vis->drawLines(segment, 1, 0xFFFFFFFF, 2);
    EXPECT_EQ(vis->batchCount(), 2u);
    EXPECT_EQ(vis->batches()[1].firstIndex, 12u);
    EXPECT_EQ(vis->batches()[1].indexCount, 6u);
    EXPECT_EQ(vis->pendingIndices()[12], 8u) << "absolute vertex numbers";
    EXPECT_FLOAT_EQ(vis->pendingVertices()[9].extra[0], -1.0f) << "the second vertex of an end is negated";
    EXPECT_FLOAT_EQ(vis->pendingVertices()[9].extra[3], 2.0f);

    vis->clear();
    vis->drawBox({{0, 0, 0}, {1, 1, 1}}, 0xFF00FFFF, 1);
    EXPECT_EQ(vis->pendingVertexCount(), 48u);
    EXPECT_EQ(vis->pendingIndexCount(), 72u);
    vis->drawAxes(math::mat4IdentityRef(), 2);
    vis->drawAxes(math::mat4IdentityRef(), 2);
    EXPECT_EQ(vis->transformCount(), 3u);
    EXPECT_EQ(vis->currentTransform(), 0u);
    vis->drawSolidBox({0, 0, 0}, {2, 2, 2}, 0xFF0000FF);
    vis->drawBone(math::mat4IdentityRef(), 1, 0xFF0000FF);
    const std::uint32_t before = vis->pendingIndexCount();
    EXPECT_EQ(before, 72u + 2 * 18 + 36 + 24);

    // Upload without indices still empties the pending vertices.
    vis->clear();
    RenderDebugVisVertex* vertices = nullptr;
    std::uint32_t* indices = nullptr;
    std::uint32_t base = 99;
    vis->allocatePrimitive(3, 0, &vertices, &indices, &base, {});
    EXPECT_EQ(base, 0u);
    vis->finishPrimitive();
    vis->upload();
    EXPECT_EQ(vis->pendingVertexCount(), 0u);
}

// Renders the debug geometry into a 64 × 64 view and compares with a golden picture (KV_UPDATE_GOLDENS=1
// writes the goldens instead).
void expectGolden(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, const char* name) {
    const std::string path = std::string(KV_TEST_DATA_DIR) + "/goldens/" + name + ".png";
    if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
        ASSERT_EQ(lodepng_encode32_file(path.c_str(), rgba.data(), w, h), 0u);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    io::PNGImage golden = io::decodePNG(nullptr, file.data(), file.size());
    ASSERT_EQ(golden.width, w) << path;
    ASSERT_EQ(golden.height, h);
    int differing = 0;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (std::abs(int(rgba[i]) - int(golden.pixels[i])) > 8) {
            ++differing;
        }
    }
    // Rasterisers may differ on a few edge pixels.
    EXPECT_LE(differing, int(rgba.size() / 200)) << name;
    io::freePNG(&golden);
}

TEST_F(DebugVisTest, SolidLineAndGridPictures) {
    constexpr std::uint32_t n = 64;
    RenderViewDesc desc;
    desc.width = n;
    desc.height = n;
    desc.clearColor[0] = desc.clearColor[1] = desc.clearColor[2] = 0.1f;
    RenderView* view = scene->createView(desc);
    view->lookAt({4, -6, 5}, {0, 0, 0}, {0, 0, 1});
    view->setPerspective(40.0f, 0.1f, 100.0f);
    scene->addRenderable(vis, 0xFFFFFFFF);

    struct Case {
        const char* name;
        void (*draw)(RenderDebugVis*);
    };
    const Case cases[] = {
        {"debugvis_solid",
         [](RenderDebugVis* v) {
             v->drawSolidBox({0, 0, 0}, {2, 2, 2}, 0xFF2080E0);
             v->drawBone(math::mat4IdentityRef(), 3, 0xFF20E020);
         }},
        {"debugvis_line",
         [](RenderDebugVis* v) {
             v->drawBox({{-1, -1, -1}, {1, 1, 1}}, 0xFFFFFFFF, 2);
             v->drawAxes(math::mat4IdentityRef(), 2.5f);
         }},
        {"debugvis_grid",
         [](RenderDebugVis* v) {
             v->drawGrid({0, 0, 0}, {6, 6, 0}, 0xFF00C0FF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vis->clear();
        c.draw(vis);
        vis->upload();
        scene->renderAllViews();
        expectGolden(readRGBA(view->getColorImage(), n, n), n, n, c.name);
    }

    // Geometry drawn after the last upload is not shown, and a frame without drawing shows nothing.
    vis->clear();
    vis->drawSolidBox({0, 0, 0}, {2, 2, 2}, 0xFF2080E0);
    scene->renderAllViews();
    const std::vector<std::uint8_t> empty = readRGBA(view->getColorImage(), n, n);
    for (std::size_t i = 0; i < empty.size(); i += 4) {
        ASSERT_EQ(empty[i], 26) << "pixel " << i / 4 << " is not the clear colour";
    }
    scene->removeRenderable(vis);
}

} // namespace
