#include "map/tile_data_provider.h"
#include "map/tile_renderer.h"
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

#include <cstring>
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

class SceneMapLayerTest : public SceneRenderTest {
protected:
    void SetUp() override {
        SceneRenderTest::SetUp();
        createShader(testing_support::shlb::simpleShader("tilerender/3d"));
        gfx::rsExecute();
        map::TileDataProviderDesc desc;
        desc.numTileSlots = 16;
        desc.tileSize = 16;
        provider = std::make_unique<map::TileDataProvider>(nullptr, desc);
        tileRenderer = map::TileRendererCreate(nullptr, provider.get());
    }
    void TearDown() override {
        map::TileRendererDestroy(tileRenderer);
        provider.reset();
        SceneRenderTest::TearDown();
    }
    SceneRenderPtr makeMapScene(double latitude, double longitude) {
        SceneRenderPtr scene(
            scn::createScene(nullptr, scn::SceneDesc{renderScene, tileRenderer, &io.manager()}));
        scene->setGeoLocation({latitude, longitude, 0});
        return scene;
    }

    std::unique_ptr<map::TileDataProvider> provider;
    map::TileRenderer* tileRenderer = nullptr;
};

TEST_F(SceneMapLayerTest, TenViewsShareTheVertexBufferAndAFreedSlotIsTakenAgain) {
    std::vector<map::TileRendererView3D*> views;
    for (std::uint32_t i = 0; i < map::kTileRendererMax3DViews; ++i) {
        views.push_back(map::TileRendererCreateView3D(tileRenderer));
        ASSERT_NE(views.back(), nullptr);
        EXPECT_EQ(static_cast<map::TileRendererView3DImpl*>(views.back())->bufferSlot(), i);
    }
    EXPECT_EQ(map::TileRendererCreateView3D(tileRenderer), nullptr) << "no slot of the buffer is left";
    map::TileRendererDestroyView3D(tileRenderer, views[3]);
    map::TileRendererView3D* again = map::TileRendererCreateView3D(tileRenderer);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<map::TileRendererView3DImpl*>(again)->bufferSlot(), 3u);
    EXPECT_EQ(map::getRenderable(again)->renderMask, 1u);
    // The renderer destroys the views still alive.
}

TEST_F(SceneMapLayerTest, MapLayersAreDrawnFirstAndEachKeepsItsOwnQuads) {
    SceneRenderPtr munich = makeMapScene(48.14, 11.58);
    SceneRenderPtr sydney = makeMapScene(-33.87, 151.21);
    const std::uint32_t before = renderScene->getRenderableCount();
    munich->setMapShown(true);
    sydney->setMapShown(true);
    ASSERT_NE(munich->getMapView(), nullptr);
    ASSERT_NE(sydney->getMapView(), nullptr);
    EXPECT_EQ(munich->layerMask(), 1u);
    EXPECT_EQ(renderScene->getRenderableCount(), before + 2);
    EXPECT_EQ(renderScene->getRenderable(0), map::getRenderable(sydney->getMapView()));
    EXPECT_EQ(renderScene->getRenderable(1), map::getRenderable(munich->getMapView()));

    // Both layers draw into the one render view: each writes its own slot of the vertex buffer.
    testing_support::fake_rhi::state().calls.clear();
    renderScene->renderAllViews();
    gfx::rsExecute();
    const std::vector<testing_support::fake_rhi::Call> draws = testing_support::fake_rhi::callsOf(Op::Draw);
    ASSERT_EQ(draws.size(), 2u);
    const gfx::fake::FakeBuffer* vertices = nullptr;
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateBuffer)) {
        const auto* buffer = static_cast<const gfx::fake::FakeBuffer*>(call.object);
        vertices = buffer->name == "map tiles 3-D" ? buffer : vertices;
    }
    ASSERT_NE(vertices, nullptr);
    for (const scn::Scene* scene : {munich.get(), sydney.get()}) {
        const std::vector<map::TileViewEntry>& entries = scene->getMapView()->entries();
        ASSERT_EQ(entries.size(), 100u) << "placeholders while no tile has arrived";
        std::vector<map::TileVertex> expected(entries.size() * map::kTileQuadVertices);
        map::writeTileQuads(entries.data(), entries.size(), 1.0f, 0.0f, expected.data());
        const auto* impl = static_cast<const map::TileRendererView3DImpl*>(scene->getMapView());
        const std::uint64_t first =
            impl->bufferSlot() * map::kTileRendererQuadsPer3DView * map::kTileQuadVertices;
        bool drawn = false;
        for (const auto& draw : draws) {
            drawn = drawn || (draw.a[0] == first && draw.a[1] == expected.size());
        }
        EXPECT_TRUE(drawn) << "a draw of the view's own vertices";
        ASSERT_GE(vertices->bytes.size(),
                  first * sizeof(map::TileVertex) + expected.size() * sizeof(map::TileVertex));
        EXPECT_EQ(std::memcmp(vertices->bytes.data() + first * sizeof(map::TileVertex), expected.data(),
                              expected.size() * sizeof(map::TileVertex)),
                  0);
    }

    munich->setMapShown(false);
    EXPECT_EQ(munich->getMapView(), nullptr);
    EXPECT_EQ(munich->layerMask(), 0u);
    EXPECT_EQ(renderScene->getRenderableCount(), before + 1);
    // Coordinates still convert while shown, and the scene's end takes its layer out of the render scene.
    double geo[2] = {0, 0};
    const double origin[2] = {0, 0};
    ASSERT_TRUE(sydney->localToGeo(origin, geo));
    EXPECT_NEAR(geo[0], -33.87, 1e-6);
    const gfx::IRenderable* layer = map::getRenderable(sydney->getMapView());
    sydney.reset();
    for (std::uint32_t i = 0; i < renderScene->getRenderableCount(); ++i) {
        EXPECT_NE(renderScene->getRenderable(i), layer);
    }
}

} // namespace
