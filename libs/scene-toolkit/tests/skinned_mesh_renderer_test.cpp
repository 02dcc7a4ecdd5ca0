#include "math/mat4.h"
#include "scn/light_environment.h"
#include "scn/mesh.h"
#include "scn/mesh_file.h"
#include "scn/skinned_mesh_renderer.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

class SkinnedMeshRendererTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("mesh/default"));
        gfx::rsExecute();
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{nullptr, 16});
        renderer = std::make_unique<gfx::SkinnedMeshRenderer>(gfx::SkinnedMeshRendererDesc{manager.get(), 8});
        gfx::MeshFileSource source;
        source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        source.indices = {0, 1, 2};
        source.materials.resize(1);
        const std::vector<std::uint8_t> file = gfx::writeMeshFile(source);
        mesh = manager->loadMeshFromMemory(file.data(), file.size());
        scene = gfx::createRenderScene(nullptr, gfx::RenderSceneDesc{});
        gfx::RenderViewDesc viewDesc;
        viewDesc.width = 32;
        viewDesc.height = 32;
        view = scene->createView(viewDesc);
        view->lookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
        scene->addRenderable(renderer.get(), 0xFFFFFFFF);
    }
    void TearDown() override {
        scene->removeRenderable(renderer.get());
        scene->destroyView(view);
        gfx::destroyRenderScene(scene);
        renderer.reset();
        manager->releaseMesh(mesh);
        manager.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    std::size_t drawsOfOneFrame() {
        testing_support::fake_rhi::state().calls.clear();
        scene->renderAllViews();
        gfx::rsExecute();
        return testing_support::fake_rhi::callsOf(Op::DrawIndexed).size();
    }

    std::unique_ptr<gfx::MeshManager> manager;
    std::unique_ptr<gfx::SkinnedMeshRenderer> renderer;
    gfx::MeshId mesh = 0;
    gfx::RenderScene* scene = nullptr;
    gfx::RenderView* view = nullptr;
};

TEST_F(SkinnedMeshRendererTest, JointMatricesAreBoundToTheInverseBindPoseAndNothingIsCulled) {
    std::vector<math::mat4> inverseBind(3);
    for (int j = 0; j < 3; ++j) {
        math::mat4Translation(inverseBind[static_cast<std::size_t>(j)], {-static_cast<float>(j), 0, 0});
    }
    math::mat4 behind;
    math::mat4Translation(behind, {0, 0, 50}); // behind the camera
    const gfx::MeshInstanceHandle handle = renderer->addInstance(mesh, behind, 3, inverseBind.data(), 1);
    ASSERT_NE(handle, 0u);
    const gfx::SkinnedMeshDrawRecord* record = renderer->drawRecordOf(handle);
    EXPECT_EQ(record->skinMatrices[2].m[0], 0.0f); // never set: collapsed
    EXPECT_EQ(drawsOfOneFrame(), 1u);

    std::vector<math::mat4> pose(2);
    math::mat4Translation(pose[0], {5, 0, 0});
    math::mat4Translation(pose[1], {7, 0, 0});
    renderer->setJointMatrices(handle, pose.data(), 2);
    EXPECT_EQ(record->jointCount, 2u);
    EXPECT_EQ(record->skinMatrices[1].m[12], 6.0f); // 7 then the inverse bind's -1

    std::vector<math::mat4> many(200, math::mat4IdentityRef());
    renderer->setJointMatrices(handle, many.data(), 200);
    EXPECT_EQ(record->jointCount, gfx::kSkinnedMaxJoints);
    renderer->removeInstance(handle);
    EXPECT_EQ(drawsOfOneFrame(), 0u);
}

TEST_F(SkinnedMeshRendererTest, DrawsWithAndWithoutALightEnvironment) {
    renderer->addInstance(mesh, math::mat4IdentityRef(), 0, nullptr, 1);
    testing_support::IsolatedIOManager io;
    scn::SceneLightEnvironment* environment = scn::createSceneLightEnvironment({scene, &io.manager(), false});
    EXPECT_EQ(drawsOfOneFrame(), 1u);
    scn::destroySceneLightEnvironment(environment);
    EXPECT_EQ(drawsOfOneFrame(), 1u);
}

} // namespace
