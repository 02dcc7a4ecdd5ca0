#include "tools/ca_camera_model_view.h"

#include "math/mat4.h"
#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_perspective.h"
#include "support/event_fixtures.h"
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

class CaFinishTestPerson final : public CaActorPerson {
public:
    void setVisible(bool v) override { visible = v; }
    void setIdle(bool i) override { idle = i; }
    void moveTo(const math::vec3& p) override { place = p; }
    void advanceAnimation(uint32_t ms) override { animated += ms; }

    bool visible = false;
    bool idle = false;
    math::vec3 place{};
    uint32_t animated = 0;
};

// The finish stage drives the verification person through its actor tool: shown while the stage is active,
// stood on the solved camera's ground where the pointer is, animated by the stage's updates, and every
// place becomes a verification position of the kernel input.
TEST(CaStageFinishActor, ThePersonFollowsThePointerOverTheSolvedCamera) {
    CaFinishTestPerson person;
    CaStageFinishCallbacks callbacks;
    callbacks.person = &person;
    CaStageFinish* stage = CaStageFinish::create(utils::defaultHeap(), callbacks);
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->actorTool(), nullptr);
    CaStageContext context;
    CaStageViews views;
    stage->activate(&views, &context);
    EXPECT_TRUE(person.visible);
    EXPECT_FALSE(stage->pointerDown(320, 300, 640, 360)) << "nothing solved: no ground to stand on";

    CaKernelResult result = caModelViewResult();
    result.serial = 1;
    stage->onKernelResult(&context, &result);
    ASSERT_TRUE(stage->pointerDown(320, 300, 640, 360));
    EXPECT_FALSE(person.idle);
    EXPECT_NEAR(person.place.z, -4.0f, 1e-3f);
    stage->pointerDrag(100, 330, 640, 360);
    stage->pointerRelease(100, 330);
    EXPECT_TRUE(person.idle);
    stage->update(&context, 40, 0);
    EXPECT_EQ(person.animated, 40u);
    CaKernelInput input;
    stage->fillKernelInput(&context, &input);
    EXPECT_EQ(input.verification.positionCount, 2u);
    EXPECT_NEAR(input.verification.positions[1].z, -4.0f, 1e-3f);

    // The layer over the picture hands the mouse to the tool: pressed, dragged and let go there.
    CaPersonView* layer = stage->personView();
    ASSERT_NE(layer, nullptr);
    layer->placeOver({0, 0, 360, 640});
    EXPECT_TRUE(
        layer->onPointerDown(testing_support::mouseEvent(ui::UIPointerPhase::Down, 400, 320, 400, 320, 10)));
    EXPECT_FALSE(person.idle);
    layer->onPointerMove(
        testing_support::mouseEvent(ui::UIPointerPhase::MovedInContact, 500, 340, 400, 320, 30));
    // Where the solved camera sees the ground at the pointer's last place.
    CaCameraModelView camera;
    camera.setResult(result);
    camera.setViewSize(640, 360);
    math::vec3 ground{};
    ASSERT_TRUE(CaStageFinishActorStageTool::groundPoint(camera, {500, 340}, &ground));
    EXPECT_NEAR(person.place.x, ground.x, 1e-3f);
    EXPECT_NEAR(person.place.y, ground.y, 1e-3f);
    layer->onPointerUp(testing_support::mouseEvent(ui::UIPointerPhase::Up, 500, 340, 500, 340, 50));
    EXPECT_TRUE(person.idle);

    stage->deactivate(&context);
    EXPECT_FALSE(person.visible);
    EXPECT_EQ(stage->personView(), nullptr);
    CaStageCommon::destroy(stage);
}

// The perspective stage shares the person: in its verification mode the person shows and the pointer stands
// it on the ground instead of marking an element; in its element mode the person is hidden.
TEST(CaStagePerspectivePerson, TheVerificationModeShowsThePersonWhereThePointerIs) {
    CaFinishTestPerson person;
    CaStagePerspective* stage = CaStagePerspective::create(utils::defaultHeap(), &person, nullptr);
    ASSERT_NE(stage, nullptr);
    CaStageContext context;
    CaStageViews views;
    stage->activate(&views, &context);
    EXPECT_FALSE(person.visible);
    EXPECT_EQ(stage->personView(), nullptr);
    CaKernelResult result = caModelViewResult();
    result.serial = 1;
    stage->onKernelResult(&context, &result);

    stage->setMode(CaStagePerspective::Mode::Verification);
    EXPECT_EQ(stage->getHelpTopic(), 4);
    EXPECT_TRUE(person.visible);
    CaPersonView* layer = stage->personView();
    ASSERT_NE(layer, nullptr);
    layer->placeOver({0, 0, 360, 640});
    EXPECT_TRUE(
        layer->onPointerDown(testing_support::mouseEvent(ui::UIPointerPhase::Down, 320, 300, 320, 300, 10)));
    layer->onPointerUp(testing_support::mouseEvent(ui::UIPointerPhase::Up, 320, 300, 320, 300, 60));
    EXPECT_NEAR(person.place.z, -4.0f, 1e-3f) << "on the solved camera's ground";
    CaKernelInput input;
    stage->fillKernelInput(&context, &input);
    EXPECT_EQ(input.elements.groundLineCount + input.elements.verticalLineCount, 0u) << "no element marked";

    stage->setMode(CaStagePerspective::Mode::Elements);
    EXPECT_FALSE(person.visible);
    EXPECT_EQ(stage->personView(), nullptr);
    stage->setMode(CaStagePerspective::Mode::Verification);
    stage->deactivate(&context);
    EXPECT_FALSE(person.visible) << "the stage hides the person when it goes";
    EXPECT_EQ(stage->personView(), nullptr);
    CaStageCommon::destroy(stage);
}

} // namespace
