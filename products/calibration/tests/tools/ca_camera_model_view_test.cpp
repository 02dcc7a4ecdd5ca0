#include "tools/ca_camera_model_view.h"

#include "math/mat4.h"
#include "tools/ca_stage_finish_actor_tool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CaKernelResult caModelViewResult() {
    CaKernelResult result;
    result.flags = kCaFlagsCompletePerspective | kCaFlagDistortion;
    result.imageWidth = 1280;
    result.imageHeight = 720;
    result.fovTangentX = 1.1f;
    result.aspect = 1280.0f / 720.0f;
    result.height = 4.0f;
    result.tilt = 0.6f;
    result.roll = 0.05f;
    result.k1 = -0.08f; // a pincushion lens: the ray goes through the undistorted point
    return result;
}

// A view point's ray meets the ground where the solved camera sees that point: projected back through the
// camera model it lands on the same view pixel, lens and all; the actor tool stands the person there.
TEST(CaCameraModelView, RaysOfViewPointsMeetTheGroundTheCameraSeesThere) {
    CaCameraModelView view;
    view.setResult(caModelViewResult());
    view.setViewSize(640, 360);
    ASSERT_TRUE(view.hasCamera());
    EXPECT_EQ(view.groundReferenceMode(), CaCameraRenderView::GroundBelowCamera);
    EXPECT_EQ(view.referenceHeight(), 4.0f);
    for (int32_t x : {20, 320, 610}) {
        for (int32_t y : {200, 280, 350}) {
            math::vec3 origin{};
            math::vec3 direction{};
            ASSERT_TRUE(view.worldRay(x, y, &origin, &direction));
            EXPECT_NEAR(origin.z, 0.0f, 1e-4f) << "the model's frame has the camera at its origin";
            math::vec3 ground{};
            ASSERT_TRUE(CaStageFinishActorStageTool::groundPoint(
                view, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, &ground));
            EXPECT_NEAR(ground.z, -4.0f, 1e-3f) << "the ground lies the camera height below";
            math::vec2 image{};
            ASSERT_TRUE(video::CameraModel::projectPoint(view.model(), ground, math::mat4IdentityRef(), image,
                                                         false));
            EXPECT_NEAR(image.x * 640.0f, static_cast<float>(x), 0.25f) << x << " " << y;
            EXPECT_NEAR(image.y * 360.0f, static_cast<float>(y), 0.25f) << x << " " << y;
        }
    }
    // A camera looking level sees the sky in the top row: no ground point there.
    CaKernelResult level = caModelViewResult();
    level.tilt = 0.05f;
    view.setResult(level);
    math::vec3 sky{};
    EXPECT_FALSE(CaStageFinishActorStageTool::groundPoint(view, {320, 0}, &sky));
}

TEST(CaCameraModelView, NoCameraOrNoSizeGivesNoRay) {
    math::vec3 origin{};
    math::vec3 direction{};
    CaCameraModelView view;
    view.setViewSize(640, 360);
    EXPECT_FALSE(view.worldRay(10, 10, &origin, &direction)) << "nothing solved yet";
    CaKernelResult unsolved = caModelViewResult();
    unsolved.flags &= ~kCaFlagHeight;
    view.setResult(unsolved);
    EXPECT_FALSE(view.worldRay(10, 10, &origin, &direction));
    view.setResult(caModelViewResult());
    view.setViewSize(0, 360);
    EXPECT_FALSE(view.worldRay(10, 10, &origin, &direction));
    view.setViewSize(640, 360);
    view.setGroundReference(CaCameraRenderView::GroundBelowCamera, 1.0f);
    EXPECT_EQ(view.referenceHeight(), 1.0f);
    EXPECT_TRUE(view.worldRay(10, 300, &origin, &direction));
}

} // namespace
