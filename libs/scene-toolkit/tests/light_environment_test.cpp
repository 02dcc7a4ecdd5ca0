#include "scn/light_environment.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

using testing_support::fake_rhi::Op;

// Records the environment each view hands its renderables.
class EnvironmentProbe final : public gfx::IRenderable {
public:
    void onAddedToScene(gfx::RenderScene*) override {}
    void onRemovedFromScene(gfx::RenderScene*) override {}
    void renderToView(const gfx::RenderViewState&, gfx::RenderViewContext& context) override {
        seen = context.environment;
    }
    void update(gfx::RenderScene*, std::uint32_t, std::uint64_t) override {}
    void* seen = reinterpret_cast<void*>(1);
};

class LightEnvironmentTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("env/skybox"));
        gfx::rsExecute();
        scene = gfx::createRenderScene(nullptr, gfx::RenderSceneDesc{});
        gfx::RenderViewDesc viewDesc;
        viewDesc.width = 32;
        viewDesc.height = 32;
        view = scene->createView(viewDesc);
        scene->addRenderable(&probe, 0xFFFFFFFF);
    }
    void TearDown() override {
        scene->removeRenderable(&probe);
        scene->destroyView(view);
        gfx::destroyRenderScene(scene);
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    std::size_t skyboxDraws() {
        testing_support::fake_rhi::state().calls.clear();
        scene->renderAllViews();
        gfx::rsExecute();
        return testing_support::fake_rhi::callsOf(Op::Draw).size();
    }

    testing_support::IsolatedIOManager io;
    gfx::RenderScene* scene = nullptr;
    gfx::RenderView* view = nullptr;
    EnvironmentProbe probe;
};

TEST_F(LightEnvironmentTest, TheSkyboxIsDrawnOnlyWhenAddedAndTheEnvironmentGoesWithIt) {
    // The texture files are missing: the environment is still bound, with empty texture handles.
    scn::SceneLightEnvironment* bound = scn::createSceneLightEnvironment({scene, &io.manager(), false});
    EXPECT_EQ(skyboxDraws(), 0u);
    EXPECT_EQ(probe.seen, &bound->record());
    EXPECT_FALSE(bound->record().brdf.valid());
    scn::destroySceneLightEnvironment(bound);
    skyboxDraws();
    EXPECT_EQ(probe.seen, nullptr);

    scn::SceneLightEnvironment* drawn = scn::createSceneLightEnvironment({scene, &io.manager(), true});
    EXPECT_EQ(scene->getRenderable(0), drawn);
    EXPECT_EQ(skyboxDraws(), 1u);
    scn::destroySceneLightEnvironment(drawn);
    EXPECT_EQ(skyboxDraws(), 0u);
}

TEST(LightEnvironmentGeometryTest, TheSkyboxIsAClosedCubeOfTwelveTriangles) {
    float vertices[scn::SceneLightEnvironment::kSkyboxVertexCount * 3];
    scn::SceneLightEnvironment::skyboxVertices(vertices);
    std::set<std::tuple<float, float, float>> corners;
    for (int v = 0; v < 36; ++v) {
        corners.insert({vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2]});
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(std::abs(vertices[v * 3 + axis]), 1000.0f);
        }
    }
    EXPECT_EQ(corners.size(), 8u);
    // The first face: (+,+,-) (-,-,-) (+,-,-).
    EXPECT_EQ(vertices[3], -1000.0f);
    EXPECT_EQ(vertices[7], -1000.0f);
}

} // namespace
