// The verification person as the installer sees it: the calibration's person model drawn by a skinned-mesh
// renderer into the person layer's render view on the headless OpenGL device (EGL, llvmpipe), through the
// camera a kernel result solved. The figure covers the picture where its feet stand and is as tall there as
// 1.8 m are for that camera.

#include "stages/ca_person_view.h"

#include "gfx/render_scene.h"
#include "io/io_manager_linux.h"
#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/skinned_mesh_renderer.h"
#include "support/gl_render_fixture.h"
#include "support/temp_folder.h"
#include "tools/ca_camera_model_view.h"
#include "tools/ca_object_tool.h"
#include "tools/ca_stage_finish_actor_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPersonViewWidth = 320;
constexpr uint32_t kPersonViewHeight = 180;

class CaPersonViewTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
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
        // As the application's scene has it: the renderer draws into every view its instances' masks allow.
        renderer_->renderMask = 0xFFFFFFFF;
        scene_ = gfx::createRenderScene(nullptr, {});
        scene_->addRenderable(renderer_.get(), 0xFFFFFFFF);
        tool_ = CaObjectTool::create(utils::defaultHeap(),
                                     {io_.get(), meshes_.get(), renderer_.get(), kCaPersonRenderMask});
    }
    void TearDown() override {
        CaObjectTool::destroy(tool_);
        scene_->removeRenderable(renderer_.get());
        gfx::destroyRenderScene(scene_);
        renderer_.reset();
        meshes_.reset();
        gfx::rsExecute();
        io_.reset();
        GlRenderTest::TearDown();
    }

    // The rows and columns the figure covers in the layer's image (alpha above half), and how many pixels.
    struct Covered {
        int top = -1;
        int bottom = -1;
        int left = -1;
        int right = -1;
        int pixels = 0;
    };
    Covered render(CaPersonView& view) {
        scene_->renderAllViews();
        gfx::rsExecute();
        const std::vector<uint8_t> rgba =
            readRGBA(view.getRenderView()->getColorImage(), kPersonViewWidth, kPersonViewHeight);
        Covered out;
        for (uint32_t y = 0; y < kPersonViewHeight; ++y) {
            for (uint32_t x = 0; x < kPersonViewWidth; ++x) {
                if (rgba[(static_cast<size_t>(y) * kPersonViewWidth + x) * 4 + 3] < 128) {
                    continue;
                }
                const int row = static_cast<int>(y);
                const int column = static_cast<int>(x);
                out.top = out.top < 0 ? row : std::min(out.top, row);
                out.bottom = std::max(out.bottom, row);
                out.left = out.left < 0 ? column : std::min(out.left, column);
                out.right = std::max(out.right, column);
                ++out.pixels;
            }
        }
        return out;
    }

    testing_support::TempFolder folder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    std::unique_ptr<gfx::MeshManager> meshes_;
    std::unique_ptr<gfx::SkinnedMeshRenderer> renderer_;
    gfx::RenderScene* scene_ = nullptr;
    CaObjectTool* tool_ = nullptr;
};

struct CaPersonViewCamera {
    const char* name;
    float height;
    float tilt;
    float roll;
    float fovTangentX;
    float k1;
    CaPoint feet; // where the installer puts the person, in image units
};

CaKernelResult caPersonViewResult(const CaPersonViewCamera& camera) {
    CaKernelResult result;
    result.serial = 1;
    result.flags = kCaFlagsCompletePerspective | kCaFlagDistortion;
    result.imageWidth = 1280;
    result.imageHeight = 720;
    result.fovTangentX = camera.fovTangentX;
    result.aspect = 1280.0f / 720.0f;
    result.height = camera.height;
    result.tilt = camera.tilt;
    result.roll = camera.roll;
    result.k1 = camera.k1;
    return result;
}

// Put where the pointer is, the person stands on the solved camera's ground: its image covers the layer from
// where its feet project to where a point 1.8 m above them projects, and nothing far from it; hidden, it
// leaves the layer clear. A lens moves and scales the drawn figure to where the lens puts feet and head.
TEST_F(CaPersonViewTest, ThePersonIsDrawnWhereItStandsAsTallAsTheSolvedCameraSeesIt) {
    ASSERT_TRUE(tool_->hasModel()) << tool_->loadError();
    const CaPersonViewCamera cameras[] = {
        {"4 m up, looking 35 degrees down", 4.0f, 0.61f, 0.0f, 1.1f, 0.0f, {0.5f, 0.7f}},
        {"10 m up, steep, rolled", 10.0f, 1.0f, 0.08f, 0.9f, 0.0f, {0.3f, 0.6f}},
        {"2.5 m up, wide, near the edge", 2.5f, 0.35f, -0.05f, 1.6f, 0.0f, {0.8f, 0.85f}},
        {"barrel lens", 4.0f, 0.61f, 0.0f, 1.1f, 0.12f, {0.2f, 0.75f}},
    };
    for (const CaPersonViewCamera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        CaCameraModelView cameraView;
        cameraView.setResult(caPersonViewResult(camera));
        cameraView.setViewSize(kPersonViewWidth, kPersonViewHeight);
        ASSERT_TRUE(cameraView.hasCamera());
        CaPersonView view(scene_, {0, 0}, {kPersonViewWidth, kPersonViewHeight});
        ASSERT_NE(view.getRenderView(), nullptr);
        view.setCamera(&cameraView.model());

        // The actor tool puts the person where the pointer is.
        CaStageFinishActorStageTool actor(tool_, nullptr);
        actor.activate();
        const auto x = static_cast<int16_t>(camera.feet.x * kPersonViewWidth);
        const auto y = static_cast<int16_t>(camera.feet.y * kPersonViewHeight);
        ASSERT_TRUE(actor.onPointerDown(cameraView, {x, y}));
        actor.onPointerRelease(cameraView, {x, y});
        view.setPersonPlace(actor.hasPlace(), actor.place());

        // Where the camera model (its pinhole; the lens below) puts feet, head and the corners of the box
        // the figure fills, 1.8 m tall on the ground.
        const gfx::SkinnedMeshDrawRecord* record = renderer_->drawRecordOf(tool_->renderInstance());
        ASSERT_NE(record, nullptr);
        const math::aabb box = record->worldBounds;
        const math::vec3 feet = actor.place();
        EXPECT_NEAR(box.min.z, feet.z, 1e-3f) << "standing on the ground";
        EXPECT_NEAR(box.max.z - box.min.z, CaPersonView::kPersonHeight, 1e-3f);
        const math::vec3 head{feet.x, feet.y, feet.z + CaPersonView::kPersonHeight};
        video::CameraModel pinhole = cameraView.model();
        pinhole.sensor.k1 = 0;
        pinhole.sensor.k2 = 0;
        math::vec2 feetAt{};
        math::vec2 headAt{};
        ASSERT_TRUE(video::CameraModel::projectPoint(pinhole, feet, math::mat4IdentityRef(), feetAt, false));
        ASSERT_TRUE(video::CameraModel::projectPoint(pinhole, head, math::mat4IdentityRef(), headAt, false));
        float top = 1e9f;
        float bottom = -1e9f;
        for (int corner = 0; corner < 8; ++corner) {
            const math::vec3 p{(corner & 1) != 0 ? box.max.x : box.min.x,
                               (corner & 2) != 0 ? box.max.y : box.min.y,
                               (corner & 4) != 0 ? box.max.z : box.min.z};
            math::vec2 at{};
            ASSERT_TRUE(video::CameraModel::projectPoint(pinhole, p, math::mat4IdentityRef(), at, false));
            top = std::min(top, at.y * kPersonViewHeight);
            bottom = std::max(bottom, at.y * kPersonViewHeight);
        }
        ASSERT_GT((feetAt.y - headAt.y) * kPersonViewHeight, 8.0f)
            << "the figure stands tall enough to measure";

        const Covered drawn = render(view);
        ASSERT_GT(drawn.pixels, 0) << "the person is drawn";
        EXPECT_LE(static_cast<float>(drawn.bottom), bottom + 1.5f);
        EXPECT_GE(static_cast<float>(drawn.bottom), feetAt.y * kPersonViewHeight - 1.5f)
            << "feet on the ground";
        EXPECT_GE(static_cast<float>(drawn.top), top - 1.5f);
        EXPECT_LE(static_cast<float>(drawn.top), headAt.y * kPersonViewHeight + 1.5f) << "as tall as 1.8 m";
        const float middle = (feetAt.x + headAt.x) / 2 * kPersonViewWidth;
        EXPECT_LE(static_cast<float>(drawn.left), middle);
        EXPECT_GE(static_cast<float>(drawn.right), middle);
        EXPECT_LT(drawn.right - drawn.left, drawn.bottom - drawn.top) << "a standing figure, not a lying one";

        // Through the lens the figure is moved and scaled to where the lens puts feet and head.
        math::vec2 lensFeet{};
        math::vec2 lensHead{};
        ASSERT_TRUE(video::CameraModel::projectPoint(cameraView.model(), feet, math::mat4IdentityRef(),
                                                     lensFeet, false));
        ASSERT_TRUE(video::CameraModel::projectPoint(cameraView.model(), head, math::mat4IdentityRef(),
                                                     lensHead, false));
        const UIRect figure = view.figureRect();
        EXPECT_NEAR(figure.top + figure.height() * feetAt.y, lensFeet.y * kPersonViewHeight, 0.5f);
        EXPECT_NEAR(figure.left + figure.width() * feetAt.x, lensFeet.x * kPersonViewWidth, 0.5f);
        EXPECT_NEAR(figure.height() / static_cast<float>(kPersonViewHeight),
                    (lensFeet.y - lensHead.y) / (feetAt.y - headAt.y), 0.03f);

        actor.deactivate();
        EXPECT_EQ(render(view).pixels, 0) << "hidden, the person leaves the picture clear";
    }
}

} // namespace
