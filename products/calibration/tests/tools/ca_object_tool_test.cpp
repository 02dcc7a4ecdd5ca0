#include "tools/ca_object_tool.h"

#include "io/io_manager_linux.h"
#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/skeletal_animation.h"
#include "scn/skinned_mesh_renderer.h"
#include "support/render_test_support.h"
#include "support/temp_folder.h"
#include "tools/ca_stage_finish_actor_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The person model of the calibration's data folder, drawn through a skinned-mesh renderer over the fake
// render backend.
class CaObjectToolTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        io::IOManagerOverrides overrides;
        const std::string config = folder_.path() + "/config";
        const std::string local = folder_.path() + "/local";
        overrides.applicationDataPath = config.c_str();
        overrides.localApplicationDataPath = local.c_str();
        overrides.resourcesPath = KV_CALIBRATION_DATA_DIR;
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara", &overrides);
        meshes_ = std::make_unique<gfx::MeshManager>(gfx::MeshManagerDesc{io_.get(), 16});
        renderer_ =
            std::make_unique<gfx::SkinnedMeshRenderer>(gfx::SkinnedMeshRendererDesc{meshes_.get(), 8});
    }
    void TearDown() override {
        renderer_.reset();
        meshes_.reset();
        gfx::rsExecute();
        io_.reset();
        RenderSystemTest::TearDown();
    }

    CaObjectToolContext context() { return {io_.get(), meshes_.get(), renderer_.get(), 4}; }

    testing_support::TempFolder folder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    std::unique_ptr<gfx::MeshManager> meshes_;
    std::unique_ptr<gfx::SkinnedMeshRenderer> renderer_;
};

struct CaObjectDraw {
    math::mat4 world;
    uint32_t mask = 0;
    int draws = 0;
};

CaObjectDraw caObjectDrawOf(gfx::SkinnedMeshRenderer& renderer, const CaObjectTool& tool) {
    CaObjectDraw out;
    const gfx::SkinnedMeshDrawRecord* record = renderer.drawRecordOf(tool.renderInstance());
    if (record != nullptr) {
        out.world = record->worldMatrix;
        out.mask = record->renderMask;
        out.draws = 1;
    }
    return out;
}

// The model loads with its skeleton and both animations, stands 1.8 m tall, is drawn only while shown,
// stands where it is put and plays "idle" while it stands and "walk" while it is dragged, each repeating.
TEST_F(CaObjectToolTest, ThePersonModelIsShownPlacedAndAnimated) {
    CaObjectTool* tool = CaObjectTool::create(utils::defaultHeap(), context());
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->hasModel()) << tool->loadError();
    gfx::rsExecute();
    EXPECT_EQ(renderer_->drawItemCount(), 1u);
    ASSERT_NE(tool->pose(), nullptr);
    EXPECT_EQ(tool->pose()->skinMatrices.size(), 2u) << "hips and chest";
    ASSERT_NE(tool->currentClip(), nullptr);
    EXPECT_EQ(tool->currentClip()->name, "idle");

    EXPECT_EQ(caObjectDrawOf(*renderer_, *tool).mask, 0u) << "hidden until shown";
    tool->setVisible(true);
    EXPECT_EQ(caObjectDrawOf(*renderer_, *tool).mask, 4u);
    tool->moveTo({3.0f, 12.0f, 0.0f});
    const math::mat4 world = caObjectDrawOf(*renderer_, *tool).world;
    EXPECT_FLOAT_EQ(world.m[12], 3.0f);
    EXPECT_FLOAT_EQ(world.m[13], 12.0f);
    EXPECT_FLOAT_EQ(world.m[14], 0.0f);
    // Upright, it looks (the model's -y) towards the origin, where the camera stands.
    const float away = std::hypot(3.0f, 12.0f);
    EXPECT_NEAR(-world.m[4], -3.0f / away, 1e-5f);
    EXPECT_NEAR(-world.m[5], -12.0f / away, 1e-5f);
    EXPECT_NEAR(world.m[10], 1.0f, 1e-6f);
    tool->moveTo({std::nanf(""), 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(tool->position().x, 3.0f) << "a point that is not a number moves nothing";

    // The chest sways while the person stands: its pose changes with the time, and the clip repeats.
    const math::mat4 chestAtStart = tool->pose()->skinMatrices[1];
    tool->advanceAnimation(500);
    EXPECT_FLOAT_EQ(tool->animationTime(), 0.5f);
    EXPECT_NE(tool->pose()->skinMatrices[1].m[0], chestAtStart.m[0]);
    tool->advanceAnimation(2000);
    EXPECT_NEAR(tool->animationTime(), 0.5f, 1e-4f) << "idle lasts 2 s";
    tool->setIdle(false);
    EXPECT_EQ(tool->currentClip()->name, "walk");
    EXPECT_EQ(tool->animationTime(), 0.0f);
    tool->advanceAnimation(1250);
    EXPECT_NEAR(tool->animationTime(), 0.25f, 1e-4f) << "walk lasts 1 s";
    // The chest stands 1.25 m above the feet: the model is a person of normal size, in metres.
    tool->setIdle(true);
    EXPECT_NEAR(tool->pose()->skinMatrices[1].m[14], 1.25f, 1e-3f);

    tool->setVisible(false);
    EXPECT_EQ(caObjectDrawOf(*renderer_, *tool).mask, 0u);
    CaObjectTool::destroy(tool);
    EXPECT_EQ(renderer_->drawItemCount(), 0u);
}

// The verification tool moves the person through the camera view's world ray onto the ground.
TEST_F(CaObjectToolTest, TheVerificationToolPutsThePersonOnTheGround) {
    class View final : public CaCameraRenderView {
    public:
        bool worldRay(int32_t x, int32_t y, math::vec3* origin, math::vec3* direction) const override {
            *origin = {0, 0, 5};
            *direction = {(x - 100) / 100.0f, 1.0f, -(y - 100) / 100.0f};
            return true;
        }
        uint32_t groundReferenceMode() const override { return GroundAtZero; }
        float referenceHeight() const override { return 0; }
    } view;
    CaObjectTool* tool = CaObjectTool::create(utils::defaultHeap(), context());
    ASSERT_TRUE(tool->hasModel()) << tool->loadError();
    CaKernelParameterSnapshot verification;
    CaStageFinishActorStageTool actor(tool, &verification);
    actor.activate();
    EXPECT_TRUE(tool->visible());
    ASSERT_TRUE(actor.onPointerDown(view, {100, 150}));
    EXPECT_FALSE(tool->idle());
    EXPECT_NEAR(tool->position().y, 10.0f, 1e-4f);
    EXPECT_NEAR(tool->position().z, 0.0f, 1e-4f);
    EXPECT_NEAR(caObjectDrawOf(*renderer_, *tool).world.m[13], 10.0f, 1e-4f);
    actor.onPointerRelease(view, {100, 150});
    EXPECT_TRUE(tool->idle());
    EXPECT_EQ(verification.positionCount, 1u);
    actor.deactivate();
    EXPECT_FALSE(tool->visible());
    CaObjectTool::destroy(tool);
}

// Without a renderer the person keeps its state and draws nothing; a missing model says why.
TEST_F(CaObjectToolTest, WithoutRendererOrModelNothingIsDrawn) {
    CaObjectTool* bare = CaObjectTool::create(utils::defaultHeap(), CaObjectToolContext{io_.get()});
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->hasModel());
    bare->moveTo({1, 2, 0});
    bare->setVisible(true);
    bare->advanceAnimation(100);
    EXPECT_FLOAT_EQ(bare->position().y, 2.0f);
    EXPECT_EQ(bare->currentClip(), nullptr);
    CaObjectTool::destroy(bare);

    io::IOManagerOverrides overrides;
    const std::string config = folder_.path() + "/config";
    const std::string local = folder_.path() + "/local";
    overrides.applicationDataPath = config.c_str();
    overrides.localApplicationDataPath = local.c_str();
    overrides.resourcesPath = folder_.path().c_str(); // no model there
    io::IOManagerLinux empty(nullptr, "Kelvara", "Kelvara", &overrides);
    CaObjectToolContext missing = context();
    missing.io = &empty;
    CaObjectTool* tool = CaObjectTool::create(utils::defaultHeap(), missing);
    EXPECT_FALSE(tool->hasModel());
    EXPECT_FALSE(tool->loadError().empty());
    EXPECT_EQ(renderer_->drawItemCount(), 0u);
    CaObjectTool::destroy(tool);
}

} // namespace
