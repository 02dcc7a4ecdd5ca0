#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/mesh_component.h"
#include "scn/mesh_file.h"
#include "scn/mesh_renderer.h"
#include "scn/scene.h"
#include "scn/transform_component.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

struct SceneRenderDeleter {
    void operator()(scn::Scene* scene) const { utils::destroyHeapObject(scene); }
};
using SceneRenderPtr = std::unique_ptr<scn::Scene, SceneRenderDeleter>;

class SceneRenderTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("mesh/default"));
        gfx::rsExecute();
        renderScene = gfx::createRenderScene(nullptr, gfx::RenderSceneDesc{});
        gfx::RenderViewDesc viewDesc;
        viewDesc.width = 64;
        viewDesc.height = 64;
        view = renderScene->createView(viewDesc);
        view->lookAt({2.5f, 0.5f, 10}, {2.5f, 0.5f, 0}, {0, 1, 0});
        source.uuid = sys::uuid_t{{0x5151, 0x7272}};
        source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        source.indices = {0, 1, 2, 0, 2, 3};
        source.materials.resize(1);
        const std::vector<std::uint8_t> bytes = gfx::writeMeshFile(source);
        std::ofstream(io.work() / "quad.mesh", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override {
        renderScene->destroyView(view);
        gfx::destroyRenderScene(renderScene);
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    SceneRenderPtr makeScene() {
        return SceneRenderPtr(scn::createScene(nullptr, scn::SceneDesc{renderScene, nullptr, &io.manager()}));
    }
    std::size_t drawsOfOneFrame() {
        testing_support::fake_rhi::state().calls.clear();
        renderScene->renderAllViews();
        gfx::rsExecute();
        return testing_support::fake_rhi::callsOf(Op::DrawIndexed).size();
    }

    testing_support::IsolatedIOManager io;
    gfx::MeshFileSource source;
    gfx::RenderScene* renderScene = nullptr;
    gfx::RenderView* view = nullptr;
};

TEST_F(SceneRenderTest, MeshInstancesFollowTheirEntityAndComeBackFromTheSceneFile) {
    const std::string file = io.work() / "room.scene";
    {
        SceneRenderPtr scene = makeScene();
        ASSERT_NE(scene->getMeshRenderer(), nullptr);
        scene->getMeshManager()->scanMeshFolder(io.work().path().c_str());
        const scn::EntityId entity = scene->createEntity();
        const std::uint32_t offset = scn::idOffset(scene->transforms()->create(entity));
        scene->transforms()->setParent(offset, 0);
        math::mat4 moved;
        math::mat4Translation(moved, {2, 0, 0});
        scene->transforms()->setLocal(offset, moved);
        const scn::MeshInstanceId instance = scene->meshes()->createOne(entity, math::mat4IdentityRef());
        scene->meshes()->setMeshByUuid(instance, source.uuid);
        ASSERT_NE(scene->meshes()->meshIdOf(instance), 0u);
        scene->update();
        const gfx::MeshDrawRecord* record =
            scene->getMeshRenderer()->drawRecordOf(scene->meshes()->rendererHandleOf(instance));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->worldBounds.min.x, 2.0f);
        EXPECT_EQ(drawsOfOneFrame(), 1u);
        scene->setMeshRenderingEnabled(false);
        EXPECT_FALSE(scene->isMeshRenderingEnabled());
        EXPECT_EQ(drawsOfOneFrame(), 0u);
        scene->setMeshRenderingEnabled(true);
        ASSERT_TRUE(scene->save(file.c_str(), 1));
    }
    // Without the mesh folder the mesh comes from the bundle saved in the scene file.
    SceneRenderPtr loaded = makeScene();
    ASSERT_TRUE(loaded->load(file.c_str()));
    const std::vector<scn::EntityId> live = loaded->getEntityDB()->liveEntities();
    ASSERT_EQ(live.size(), 1u);
    const scn::MeshInstanceId instance = loaded->meshes()->getFirstId(live[0]);
    ASSERT_NE(instance, 0u);
    const gfx::MeshId mesh = loaded->meshes()->meshIdOf(instance);
    ASSERT_NE(mesh, 0u);
    EXPECT_EQ(loaded->getMeshManager()->getMeshUuid(mesh), source.uuid);
    EXPECT_EQ(drawsOfOneFrame(), 1u);
}

} // namespace
