#include "math/mat4.h"
#include "scn/light_environment.h"
#include "scn/mesh.h"
#include "scn/mesh_file.h"
#include "scn/skinned_mesh_renderer.h"
#include "support/isolated_io_manager.h"
#include "support/mesh_renderer_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One triangle in front of the camera.
gfx::MeshFileSource skinnedTriangle() {
    gfx::MeshFileSource source;
    source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    source.indices = {0, 1, 2};
    source.materials.resize(1);
    return source;
}

class SkinnedMeshRendererTest
    : public scene_test::MeshRendererFixture<gfx::SkinnedMeshRenderer, gfx::SkinnedMeshRendererDesc> {
protected:
    void SetUp() override { setUpScene({skinnedTriangle(), 16, 8, 32, {0, 0, 10}, {0, 0, 0}}); }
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

    // A visitor reaches the instance's draw and its variant byte is kept.
    int visits = 0;
    renderer->visitInstanceDraws(handle, &visits, [](void* user, gfx::MeshDrawVisit& draw) {
        ++*static_cast<int*>(user);
        draw.variant = 2;
    });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(record->draw.variantIndex(), 2u);
    renderer->removeInstance(handle);
    EXPECT_EQ(drawsOfOneFrame(), 0u);
}

// Records are made as instances take them: the first one stays where it is while the renderer fills up to
// its 8 records, and no draw item appears beyond them.
TEST_F(SkinnedMeshRendererTest, RecordsStayInPlaceAsTheRendererFillsToItsLimit) {
    const gfx::MeshInstanceHandle first = renderer->addInstance(mesh, math::mat4IdentityRef(), 0, nullptr, 1);
    ASSERT_NE(first, 0u);
    const gfx::SkinnedMeshDrawRecord* record = renderer->drawRecordOf(first);
    for (int i = 1; i < 8; ++i) {
        (void)renderer->addInstance(mesh, math::mat4IdentityRef(), 0, nullptr, 1);
    }
    EXPECT_EQ(renderer->addInstance(mesh, math::mat4IdentityRef(), 0, nullptr, 1), 0u);
    EXPECT_EQ(renderer->drawItemCount(), 8u);
    ASSERT_EQ(renderer->drawRecordOf(first), record);
    renderer->setInstanceRenderMask(first, 6);
    EXPECT_EQ(record->renderMask, 6u);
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
