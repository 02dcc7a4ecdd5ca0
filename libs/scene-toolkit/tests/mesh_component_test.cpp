#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/mesh_component.h"
#include "scn/mesh_file.h"
#include "scn/mesh_renderer.h"
#include "scn/spatial_component.h"
#include "scn/transform_component.h"
#include "support/render_test_support.h"
#include "support/scene_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

namespace {

gfx::MeshFileSource meshComponentQuad() {
    gfx::MeshFileSource source;
    source.uuid = sys::uuid_t{{0xABC, 0xDEF}};
    source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    source.indices = {0, 1, 2, 0, 2, 3};
    source.materials.resize(1);
    return source;
}

class MeshComponentTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        manager = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{nullptr, 64});
        renderer = std::make_unique<gfx::MeshRenderer>(gfx::MeshRendererDesc{manager.get(), 256});
        db = std::make_unique<scn::EntityDB>(scn::EntityDBDesc{1024, nullptr});
        spatial = std::make_unique<scn::SpatialComponent>(1024);
        component = std::make_unique<scn::MeshComponent>(
            scn::MeshComponentDesc{1024, manager.get(), renderer.get(), nullptr});
        db->registerComponent(component.get(), scn::kMeshComponentType);
        db->registerComponent(spatial.get(), scn::kSpatialComponentType);
        db->linkComponents();
        file = gfx::writeMeshFile(meshComponentQuad());
    }
    void TearDown() override {
        component->clear();
        component.reset();
        renderer.reset();
        manager.reset();
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    gfx::MeshId loadQuad() { return manager->loadMeshFromMemory(file.data(), file.size()); }

    std::vector<std::uint8_t> file;
    std::unique_ptr<gfx::MeshManager> manager;
    std::unique_ptr<gfx::MeshRenderer> renderer;
    std::unique_ptr<scn::EntityDB> db;
    std::unique_ptr<scn::SpatialComponent> spatial;
    std::unique_ptr<scn::MeshComponent> component;
};

TEST_F(MeshComponentTest, ChainsStayLinkedAcrossRemovalsAndIdsFollowTheGeneration) {
    scn::MeshInstanceId ids[3] = {};
    ASSERT_EQ(component->create(7, 3, nullptr, ids), 3u);
    const scn::MeshInstanceId other = component->createOne(8, math::mat4IdentityRef());
    component->destroy(ids[0]);
    scn::MeshInstanceId chain[4] = {};
    ASSERT_EQ(component->getIds(7, chain, 4), 2u);
    EXPECT_EQ(scn::idGeneration(component->getFirstId(8)), 2u);
    EXPECT_NE(component->getFirstId(8), other);
    // The map points to the former second; entity 8's instance moved into the freed index.
    EXPECT_EQ(scn::idOffset(chain[0]), 2u);
    EXPECT_EQ(scn::idOffset(chain[1]), 3u);
    EXPECT_EQ(scn::idOffset(component->getFirstId(8)), 1u);

    // 126 instances plus 3 is over the per-entity limit: nothing is created.
    std::vector<scn::MeshInstanceId> many(126);
    ASSERT_EQ(component->create(9, 126, nullptr, many.data()), 126u);
    EXPECT_EQ(component->create(9, 3, nullptr, nullptr), 0u);
    scn::MeshInstanceId all[130];
    EXPECT_EQ(component->getIds(9, all, 130), 126u);
    const math::aabb none = component->getBounds(component->getFirstId(9));
    EXPECT_EQ(none.min.x, FLT_MAX);
    EXPECT_EQ(none.max.x, -FLT_MAX);
}

TEST_F(MeshComponentTest, MeshesGetOneRendererInstanceAndFollowTheirEntity) {
    const scn::MeshInstanceId id = component->createOne(5, math::mat4IdentityRef());
    const gfx::MeshId mesh = loadQuad();
    component->setMesh(id, mesh);
    component->setMesh(id, mesh);
    EXPECT_EQ(renderer->drawItemCount(), 1u);
    // The mesh's ray structure was registered with the spatial component under its uuid.
    EXPECT_NE(spatial->findShape(meshComponentQuad().uuid), 0u);

    math::mat4 moved;
    math::mat4Translation(moved, {3, 0, 0});
    const scn::EntityId entity = 5;
    component->updateTransforms(scn::TransformBatch{4, 1, &entity, &moved});
    EXPECT_EQ(renderer->drawRecordOf(component->rendererHandleOf(id))->worldBounds.min.x, 3.0f);
    math::mat4 again;
    math::mat4Translation(again, {9, 0, 0});
    component->updateTransforms(scn::TransformBatch{4, 1, &entity, &again}); // same stamp: ignored
    EXPECT_EQ(renderer->drawRecordOf(component->rendererHandleOf(id))->worldBounds.min.x, 3.0f);

    component->destroyAllOfEntity(5);
    EXPECT_EQ(renderer->drawItemCount(), 0u);
    EXPECT_EQ(manager->borrowMesh(mesh), nullptr); // the last reference went with the instance
    EXPECT_EQ(spatial->findShape(meshComponentQuad().uuid), 0u);
}

TEST_F(MeshComponentTest, SavedChainsLoadLinkedWithTheirMeshes) {
    scn::MeshInstanceId ids[2] = {};
    ASSERT_EQ(component->create(3, 2, nullptr, ids), 2u);
    const gfx::MeshId kept = loadQuad(); // stays loaded, so the load finds it by uuid
    component->setMesh(ids[1], loadQuad());
    const scn::EntityId saved[] = {3};
    io::DynamicBufferRWStream stream(nullptr, 1024, 4096);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(component->save(saved, 1, archiver));
    std::vector<std::uint8_t> bytes = scene_test::streamBytes(stream);

    scn::MeshComponent target(scn::MeshComponentDesc{1024, manager.get(), renderer.get(), nullptr});
    {
        io::BufferRWStream in(bytes.data(), bytes.size());
        io::TaggedUnarchiver unarchiver(&in);
        ASSERT_TRUE(target.load(
            unarchiver, 1, [](void*, scn::EntityId*, std::uint32_t) {}, nullptr));
    }
    scn::MeshInstanceId loaded[2] = {};
    ASSERT_EQ(target.getIds(3, loaded, 2), 2u);
    EXPECT_EQ(scn::idOffset(loaded[0]), 1u);
    EXPECT_EQ(scn::idOffset(loaded[1]), 2u);
    EXPECT_EQ(target.meshIdOf(loaded[0]), 0u);
    EXPECT_NE(target.meshIdOf(loaded[1]), 0u);
    target.clear();

    // Links that point outside the list or do not agree both ways are refused.
    const std::uint8_t nextTag[4] = {'i', 'n', 'x', 't'};
    auto at = std::search(bytes.begin(), bytes.end(), nextTag, nextTag + 4);
    ASSERT_NE(at, bytes.end());
    const std::uint32_t outside = 5;
    std::memcpy(&*(at + 9 + 4), &outside, 4);
    io::BufferRWStream in(bytes.data(), bytes.size());
    io::TaggedUnarchiver unarchiver(&in);
    EXPECT_FALSE(target.load(
        unarchiver, 1, [](void*, scn::EntityId*, std::uint32_t) {}, nullptr));
    EXPECT_EQ(target.getFirstId(3), 0u);
    manager->releaseMesh(kept);
}

} // namespace
