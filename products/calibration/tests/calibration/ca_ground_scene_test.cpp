// The simulated camera's ground scene is something an installer can calibrate against: elements drawn
// along its posts and grid, where the picture shows them, give the camera the scene was drawn from.
#include "calibration/ca_kernel.h"
#include "camsim/ground_scene.h"
#include "support/ca_kernel_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

constexpr int kGroundSceneWidth = 640;
constexpr int kGroundSceneHeight = 480;
constexpr double kGroundScenePi = 3.14159265358979323846;

class CaGroundScene : public testing_support::CaKernelTest {
protected:
    // The picture point of a world point, checked to show `luma` in the drawn picture.
    CaPoint drawnAt(const camsim::GroundPoint& point, uint8_t luma) {
        const std::optional<camsim::ScenePoint> at = scene_.project(point);
        EXPECT_TRUE(at.has_value());
        if (!at) {
            return {};
        }
        const int col = static_cast<int>(at->x * kGroundSceneWidth);
        const int row = static_cast<int>(at->y * kGroundSceneHeight);
        EXPECT_TRUE(col >= 0 && col < kGroundSceneWidth && row >= 0 && row < kGroundSceneHeight)
            << point.x << " " << point.y << " " << point.z;
        if (col >= 0 && col < kGroundSceneWidth && row >= 0 && row < kGroundSceneHeight) {
            EXPECT_EQ(scene_.picture().y[static_cast<size_t>(row) * kGroundSceneWidth + col], luma)
                << "at " << col << "," << row << " for " << point.x << " " << point.y << " " << point.z;
        }
        return {static_cast<float>(at->x), static_cast<float>(at->y)};
    }

    const CaKernelResult* solve(const CaKernelInput& input) {
        const CaFrameSensorData sensor;
        return CaKernelTest::solve(&input, &sensor);
    }

    const camsim::GroundSceneView view_{};
    const camsim::GroundScene scene_{kGroundSceneWidth, kGroundSceneHeight, view_};
};

TEST_F(CaGroundScene, ElementsAlongItsPostsAndGridDetermineTheCamera) {
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = kGroundSceneWidth;
    input.imageHeight = kGroundSceneHeight;
    // A pinhole picture: no distortion, as an installer enters it.
    input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), 0.0f, 0.0f};
    CaElementSet& elements = input.elements;
    elements.referenceWidth = kGroundSceneWidth;
    elements.referenceHeight = kGroundSceneHeight;
    uint64_t id = 1;

    // Vertical lines from each post's foot to its top; the picture shows the post along them.
    for (const camsim::GroundPoint& post : camsim::GroundScene::posts()) {
        const double top = camsim::kGroundScenePostHeight;
        for (const double z : {0.05, top / 2, top - 0.05}) {
            (void)drawnAt({post.x, post.y, z}, camsim::GroundScene::kPostLuma);
        }
        const std::optional<camsim::ScenePoint> a = scene_.project(post);
        const std::optional<camsim::ScenePoint> b = scene_.project({post.x, post.y, top});
        ASSERT_TRUE(a && b);
        elements.verticalLines[elements.verticalLineCount++] = {
            float(a->x), float(a->y), float(b->x), float(b->y), float(top), 0, id++};
    }
    // Ground lines one grid square long, along lines across and into the picture, away from the posts.
    const camsim::GroundPoint squares[][2] = {{{-1, 3, 0}, {-1, 4, 0}}, {{1, 5, 0}, {2, 5, 0}},
                                              {{-1, 7, 0}, {-1, 8, 0}}, {{-2, 6, 0}, {-1, 6, 0}},
                                              {{2, 9, 0}, {2, 10, 0}},  {{-2, 10, 0}, {-1, 10, 0}}};
    for (const auto& square : squares) {
        const camsim::GroundPoint middle{(square[0].x + square[1].x) / 2, (square[0].y + square[1].y) / 2, 0};
        (void)drawnAt(middle, camsim::GroundScene::kGridLuma);
        const CaPoint a = drawnAt(square[0], camsim::GroundScene::kGridLuma);
        const CaPoint b = drawnAt(square[1], camsim::GroundScene::kGridLuma);
        elements.groundLines[elements.groundLineCount++] = {
            a.x, a.y, b.x, b.y, float(camsim::kGroundSceneSquare), 0, id++};
    }
    // Right angles at grid corners.
    const camsim::GroundPoint corners[] = {{1, 6, 0}, {-2, 9, 0}};
    for (const camsim::GroundPoint& corner : corners) {
        const CaPoint along = drawnAt({corner.x + 1, corner.y, 0}, camsim::GroundScene::kGridLuma);
        const CaPoint vertex = drawnAt(corner, camsim::GroundScene::kGridLuma);
        const CaPoint into = drawnAt({corner.x, corner.y + 1, 0}, camsim::GroundScene::kGridLuma);
        elements.angles[elements.angleCount++] = {
            along.x, along.y, vertex.x, vertex.y, into.x, into.y, float(kGroundScenePi / 2), 0, id++};
    }

    const CaKernelResult* result = solve(input);
    ASSERT_NE(result, nullptr);
    std::ostringstream tasks;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result->evaluation); ++i) {
        tasks << std::hex << " 0x" << CaEvaluation::getTask(result->evaluation, i)->code;
    }
    ASSERT_EQ(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective) << tasks.str();
    EXPECT_NEAR(result->height, view_.height, 0.03 * view_.height);
    EXPECT_NEAR(result->tilt, view_.tiltDegrees * kGroundScenePi / 180, 1.0 * kGroundScenePi / 180);
    EXPECT_NEAR(result->roll, 0.0, 1.0 * kGroundScenePi / 180);
    const double fovTangent = 2 * std::tan(view_.fieldOfViewDegrees * kGroundScenePi / 360);
    EXPECT_NEAR(result->fovTangentX, fovTangent, 0.03 * fovTangent);
    EXPECT_TRUE(CaKernelResult::isCalibrationComplete(*result)) << tasks.str();
}

} // namespace
