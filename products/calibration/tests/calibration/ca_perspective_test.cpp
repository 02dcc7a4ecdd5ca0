#include "calibration/ca_kernel.h"
#include "calibration/ca_perspective.h"
#include "support/ca_kernel_test.h"
#include "support/ca_synthetic_scene.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ca_synthetic;

std::string perspectiveTasks(const CaKernelResult& result) {
    std::ostringstream out;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result.evaluation); ++i) {
        out << std::hex << " 0x" << CaEvaluation::getTask(result.evaluation, i)->code;
    }
    return out.str();
}

bool perspectiveHasTask(const CaKernelResult& result, uint32_t code) {
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result.evaluation); ++i) {
        if (CaEvaluation::getTask(result.evaluation, i)->code == code) {
            return true;
        }
    }
    return false;
}

class CaPerspectiveKernel : public testing_support::CaKernelTest {};

TEST_F(CaPerspectiveKernel, SyntheticScenesAreRecovered) {
    struct Case {
        PerspectiveCamera camera;
        PerspectiveLensGiven lens;
        bool focalFromCamera;
        bool horizonInView;
    };
    const Case cases[] = {
        {{6.0, perspectiveDegrees(42.0), perspectiveDegrees(-6.0), 1.2, 0.1, 0.02},
         PerspectiveLensGiven::FromFourLines,
         false,
         false},
        {{3.5, perspectiveDegrees(35.0), perspectiveDegrees(4.0), 1.0, 0.08, 0.01},
         PerspectiveLensGiven::FromLines,
         false,
         false},
        {{8.0, perspectiveDegrees(55.0), perspectiveDegrees(-10.0), 0.7, 0.12, 0.0},
         PerspectiveLensGiven::Entered,
         false,
         false},
        {{12.0, perspectiveDegrees(48.0), perspectiveDegrees(15.0), 1.4, 0.0, 0.0},
         PerspectiveLensGiven::Entered,
         false,
         false},
        {{5.0, perspectiveDegrees(14.0), perspectiveDegrees(-3.0), 0.9, 0.05, 0.02},
         PerspectiveLensGiven::Entered,
         true,
         true},
        // Pincushion lenses (k1 < 0), entered: the elements are rectified with them as with any other.
        {{6.0, perspectiveDegrees(40.0), perspectiveDegrees(5.0), 1.1, -0.05, 0.0},
         PerspectiveLensGiven::Entered,
         false,
         false},
        {{7.0, perspectiveDegrees(45.0), perspectiveDegrees(-8.0), 1.0, -0.15, 0.0},
         PerspectiveLensGiven::Entered,
         false,
         false},
        {{4.0, perspectiveDegrees(50.0), perspectiveDegrees(3.0), 1.2, -0.2, 0.01},
         PerspectiveLensGiven::Entered,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.camera.height << " tilt " << c.camera.tilt);
        const CaKernelInput input = perspectiveSceneInput(c.camera, c.lens);
        CaFrameSensorData sensor;
        CaKernelInput given = input;
        if (c.focalFromCamera) {
            sensor.caps = CaFrameSensorData::CAPS_LENS;
            sensor.sensorWidth = static_cast<float>(4800.0 * c.camera.fovTangentX);
            sensor.focalLength = 4800.0f;
            given.focalLength.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
        }
        const CaKernelResult* result = solve(&given, &sensor);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective)
            << perspectiveTasks(*result);
        EXPECT_NEAR(result->height, c.camera.height, 0.03 * c.camera.height);
        EXPECT_NEAR(result->tilt, c.camera.tilt, perspectiveDegrees(0.8));
        EXPECT_NEAR(result->roll, c.camera.roll, perspectiveDegrees(0.8));
        EXPECT_NEAR(result->fovTangentX, c.camera.fovTangentX, 0.03 * c.camera.fovTangentX);
        EXPECT_FLOAT_EQ(result->aspect, static_cast<float>(kPerspectiveWidth) / kPerspectiveHeight);
        if (c.lens != PerspectiveLensGiven::Entered) {
            EXPECT_NEAR(result->k1, c.camera.k1, 0.02);
        }
        // The distortion centre found from four lines, the picture's centre otherwise.
        EXPECT_NEAR(result->principalPointX, 0.5f, 0.01f);
        EXPECT_NEAR(result->principalPointY, 0.5f, 0.01f);
        EXPECT_GT(result->perspectiveQuality, 0.8f);
        EXPECT_EQ(result->perspectiveQualityCheck, result->perspectiveQuality);
        EXPECT_TRUE(CaKernelResult::isCalibrationComplete(*result));
        EXPECT_FALSE(perspectiveHasTask(*result, kCaTaskNoPerspective)) << perspectiveTasks(*result);
        EXPECT_FALSE(perspectiveHasTask(*result, kCaTaskReconstructionMismatch)) << perspectiveTasks(*result);

        // Every element comes back, reconstructed close to where it was drawn, with its id.
        const CaElementSet& back = result->reconstructed;
        ASSERT_EQ(back.angleCount, 8u);
        ASSERT_EQ(back.groundLineCount, 8u);
        ASSERT_EQ(back.verticalLineCount, 8u);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(result->angleReconstructed[i], 1) << i;
            EXPECT_LT(result->angleDeviations[i], 0.1f) << i;
            EXPECT_EQ(back.angles[i].elementId, input.elements.angles[i].elementId);
            EXPECT_NEAR(back.angles[i].x1, input.elements.angles[i].x1, 0.01f);
            EXPECT_NEAR(back.angles[i].y1, input.elements.angles[i].y1, 0.01f);
            EXPECT_EQ(result->groundLineReconstructed[i], 1) << i;
            EXPECT_EQ(result->groundLineDeviations[i], -1.0f);
            EXPECT_NEAR(back.groundLines[i].x1, input.elements.groundLines[i].x1, 0.01f);
            EXPECT_EQ(result->verticalLineReconstructed[i], 1) << i;
            EXPECT_LT(result->verticalLineDeviations[i], 0.1f) << i;
            EXPECT_NEAR(back.verticalLines[i].y1, input.elements.verticalLines[i].y1, 0.01f);
        }
        if (c.horizonInView) {
            ASSERT_GE(result->horizonCount, 2u);
            // The horizon runs across the upper picture, nearly level for a small roll.
            const CaPoint first = result->horizon[0];
            const CaPoint last = result->horizon[result->horizonCount - 1];
            EXPECT_LT(first.y, 0.5f);
            EXPECT_LT(std::fabs(last.y - first.y), 0.2f);
            EXPECT_GT(std::fabs(last.x - first.x), 0.9f);
        } else {
            EXPECT_EQ(result->horizonCount, 0u);
        }
    }
}

// Sound views across the range of cameras (3 to 15 m, tilt 10 to 70 degrees, roll up to 10 degrees, 30 to 110
// degrees of field of view, small to 4K pictures, noise up to 2 px) are all solved, the hard ones included.
TEST_F(CaPerspectiveKernel, SoundViewsAreSolved) {
    struct Case {
        PerspectiveCamera camera;
        PerspectivePicture picture;
        double noisePixels;
    };
    const Case cases[] = {
        {{15.0, perspectiveDegrees(20.0), perspectiveDegrees(3.0), 0.55}, {3840, 2160}, 0.5},
        {{12.0, perspectiveDegrees(12.0), perspectiveDegrees(-2.0), 0.6}, {3840, 2160}, 2.0},
        {{4.0, perspectiveDegrees(50.0), perspectiveDegrees(9.0), 1.6}, {640, 480}, 0.5},
        {{3.0, perspectiveDegrees(60.0), perspectiveDegrees(-10.0), 2.0}, {1920, 1080}, 2.0},
        {{9.0, perspectiveDegrees(30.0), perspectiveDegrees(6.0), 0.9}, {1920, 1080}, 0.0},
        {{14.0, perspectiveDegrees(45.0), perspectiveDegrees(-7.0), 0.54}, {2592, 1944}, 0.5},
        {{5.0, perspectiveDegrees(68.0), perspectiveDegrees(1.0), 1.4}, {1280, 720}, 2.0},
        {{7.0, perspectiveDegrees(10.0), perspectiveDegrees(-4.0), 1.2}, {1280, 960}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.camera.height << " tilt " << c.camera.tilt
                                        << " roll " << c.camera.roll << " tangent " << c.camera.fovTangentX
                                        << " " << c.picture.width << "x" << c.picture.height);
        const CaKernelInput input = perspectiveSceneInput(c.camera, PerspectiveLensGiven::Entered,
                                                          c.noisePixels / c.picture.width, c.picture);
        const CaFrameSensorData sensor;
        const CaKernelResult* result = solve(&input, &sensor);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective)
            << perspectiveTasks(*result);
        EXPECT_NEAR(result->height, c.camera.height, 0.05 * c.camera.height);
        EXPECT_NEAR(result->tilt, c.camera.tilt, perspectiveDegrees(1.5));
        EXPECT_NEAR(result->roll, c.camera.roll, perspectiveDegrees(1.5));
        EXPECT_NEAR(result->fovTangentX, c.camera.fovTangentX, 0.05 * c.camera.fovTangentX);
    }
}

// Marks that several different cameras fit exactly (four ground segments on one straight ground line and
// one vertical line) give no camera and no quality, but a blocking task that says so.
TEST_F(CaPerspectiveKernel, MarksThatDoNotDetermineTheCameraAreRefused) {
    const PerspectiveCamera camera{5.0, perspectiveDegrees(35.0), perspectiveDegrees(-9.7), 1.1};
    PerspectiveScene scene(camera, 0.0);
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = kPerspectiveWidth;
    input.imageHeight = kPerspectiveHeight;
    input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), 0.0f, 0.0f};
    CaElementSet& elements = input.elements;
    elements.referenceWidth = kPerspectiveWidth;
    elements.referenceHeight = kPerspectiveHeight;
    const PerspectiveWorld a = scene.ground(0.15, 0.7);
    const PerspectiveWorld b = scene.ground(0.85, 0.85);
    auto along = [&](double t) {
        return PerspectiveWorld{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0.0};
    };
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    for (uint32_t i = 0; i < 4; ++i) {
        const CaPoint p0 = scene.image(along(0.25 * i));
        const CaPoint p1 = scene.image(along(0.25 * i + 0.2));
        elements.groundLines[elements.groundLineCount++] = {
            p0.x, p0.y, p1.x, p1.y, static_cast<float>(0.2 * length), 0, 200 + i};
    }
    const PerspectiveWorld base = scene.ground(0.5, 0.6);
    const CaPoint foot = scene.image(base);
    const CaPoint top = scene.image({base.x, base.y, 1.5});
    elements.verticalLines[elements.verticalLineCount++] = {foot.x, foot.y, top.x, top.y, 1.5f, 0, 300};

    const CaFrameSensorData sensor;
    const CaKernelResult* result = solve(&input, &sensor);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(perspectiveHasTask(*result, kCaTaskCameraUndetermined)) << perspectiveTasks(*result);
    EXPECT_NE(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective);
    EXPECT_EQ(result->perspectiveQuality, 0.0f);
    EXPECT_FALSE(CaKernelResult::isCalibrationComplete(*result));
    const CaTask* task = nullptr;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result->evaluation); ++i) {
        if (CaEvaluation::getTask(result->evaluation, i)->code == kCaTaskCameraUndetermined) {
            task = CaEvaluation::getTask(result->evaluation, i);
        }
    }
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(CaTask::isBlocking(*task));
    EXPECT_EQ(task->stage, static_cast<uint32_t>(CaTaskStage::Perspective));
}

// What a scene is drawn with: ground segments with their real lengths and posts standing on the ground.
struct DrawnScene {
    struct Segment {
        PerspectiveWorld from;
        PerspectiveWorld to;
    };
    struct Post {
        PerspectiveWorld foot;
        double height;
    };
    std::vector<Segment> segments;
    std::vector<Post> posts;
};

CaKernelInput drawnSceneInput(PerspectiveScene& scene, const DrawnScene& drawn, PerspectivePicture picture) {
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = picture.width;
    input.imageHeight = picture.height;
    input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), 0.0f, 0.0f};
    CaElementSet& elements = input.elements;
    elements.referenceWidth = picture.width;
    elements.referenceHeight = picture.height;
    uint64_t id = 200;
    for (const DrawnScene::Segment& s : drawn.segments) {
        const CaPoint a = scene.image(s.from);
        const CaPoint b = scene.image(s.to);
        const double length = std::hypot(s.to.x - s.from.x, s.to.y - s.from.y);
        elements.groundLines[elements.groundLineCount++] = {a.x, a.y, b.x, b.y, static_cast<float>(length),
                                                            0,   id++};
    }
    for (const DrawnScene::Post& p : drawn.posts) {
        const CaPoint a = scene.image(p.foot);
        const CaPoint b = scene.image({p.foot.x, p.foot.y, p.height});
        elements.verticalLines[elements.verticalLineCount++] = {
            a.x, a.y, b.x, b.y, static_cast<float>(p.height), 0, id++};
    }
    return input;
}

// Segments in several directions over the view and posts at three places.
DrawnScene spreadScene(const PerspectiveScene& scene, double length, double postHeight) {
    DrawnScene d;
    for (int i = 0; i < 6; ++i) {
        const PerspectiveWorld g = scene.ground(0.2 + 0.12 * i, 0.55 + 0.07 * (i % 4));
        const double turn = 0.9 * i;
        d.segments.push_back({g, {g.x + length * std::cos(turn), g.y + length * std::sin(turn), 0}});
    }
    for (int i = 0; i < 3; ++i) {
        d.posts.push_back({scene.ground(0.25 + 0.25 * i, 0.8 - 0.1 * i), postHeight});
    }
    return d;
}

// Every scene gives its camera or a blocking task with the true reason, never a wrong camera: cameras
// below or above the heights the estimator covers (1 to 100 m) are out of range, marks that many cameras
// fit are not determined, and views that fit one camera only (some with weak geometry) are solved.
TEST_F(CaPerspectiveKernel, EachSceneGivesItsCameraOrATrueReason) {
    // NotWrong: weak geometry and noise, where the camera or a refusal is true but a wrong camera is not.
    enum class Outcome { Solved, OutOfRange, Undetermined, NotWrong };
    struct Case {
        const char* name;
        PerspectiveCamera camera;
        PerspectivePicture picture;
        double noisePixels;
        Outcome outcome;
        // The drawn scene; null: the full synthetic set of angles, ground lines and posts.
        DrawnScene (*draw)(const PerspectiveScene&);
    };
    const auto rowOfSegments = [](const PerspectiveScene& scene) {
        // Four ground segments along one picture row and one post: a ground line seen from many cameras.
        DrawnScene d;
        for (int i = 0; i < 4; ++i) {
            d.segments.push_back({scene.ground(0.15 + 0.18 * i, 0.75), scene.ground(0.27 + 0.18 * i, 0.75)});
        }
        d.posts.push_back({scene.ground(0.5, 0.6), 1.5});
        return d;
    };
    const auto parkingBay = [](const PerspectiveScene& scene) {
        // Bay lines 5 m long and 2.5 m apart, pointing away from the camera, and a pole behind them.
        const PerspectiveWorld g = scene.ground(0.5, 0.8);
        DrawnScene d;
        for (int i = -2; i <= 2; ++i) {
            d.segments.push_back({{g.x + 2.5 * i, g.y, 0}, {g.x + 2.5 * i, g.y + 5.0, 0}});
        }
        d.posts.push_back({{g.x + 1.0, g.y + 8.0, 0}, 3.0});
        return d;
    };
    const auto lineAndTwoPosts = [](const PerspectiveScene& scene) {
        // Four segments of one ground line across the view and two posts at different places.
        const PerspectiveWorld a = scene.ground(0.15, 0.7);
        const PerspectiveWorld b = scene.ground(0.85, 0.8);
        auto along = [&](double t) {
            return PerspectiveWorld{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0};
        };
        DrawnScene d;
        for (int i = 0; i < 4; ++i) {
            d.segments.push_back({along(0.25 * i), along(0.25 * i + 0.2)});
        }
        const PerspectiveWorld p = scene.ground(0.3, 0.55);
        const PerspectiveWorld q = scene.ground(0.75, 0.6);
        d.posts.push_back({p, 2.0});
        d.posts.push_back({q, 1.2});
        return d;
    };
    const auto segmentsOffALine = [](const PerspectiveScene& scene) {
        // Ground segments 0.5 to 1.5 m to either side of one line, and one post.
        const PerspectiveWorld g = scene.ground(0.5, 0.75);
        DrawnScene d;
        const double offsets[] = {0.5, -1.0, 1.5, -0.5};
        for (int i = 0; i < 4; ++i) {
            const double x = g.x - 3.0 + 1.8 * i;
            d.segments.push_back({{x, g.y + offsets[i], 0}, {x + 1.2, g.y + offsets[i] + 0.4, 0}});
        }
        d.posts.push_back({scene.ground(0.4, 0.6), 1.8});
        return d;
    };
    const auto cluster = [](const PerspectiveScene& scene) {
        // Marks crowded into a small region of a large picture.
        DrawnScene d;
        for (int i = 0; i < 4; ++i) {
            const PerspectiveWorld g = scene.ground(0.42 + 0.05 * i, 0.6 + 0.04 * (i % 2));
            d.segments.push_back({g, {g.x + 1.0 + 0.3 * i, g.y + 0.8 - 0.4 * i, 0}});
        }
        for (int i = 0; i < 3; ++i) {
            d.posts.push_back({scene.ground(0.44 + 0.06 * i, 0.68), 1.0 + 0.5 * i});
        }
        return d;
    };
    const auto lowScene = [](const PerspectiveScene& scene) { return spreadScene(scene, 0.6, 0.25); };
    const auto highScene = [](const PerspectiveScene& scene) { return spreadScene(scene, 40.0, 60.0); };
    const PerspectivePicture hd{1280, 960};
    const Case cases[] = {
        {"camera at 0.5 m",
         {0.5, perspectiveDegrees(30.0), perspectiveDegrees(2.0), 1.1},
         hd,
         0.5,
         Outcome::OutOfRange,
         lowScene},
        {"camera at 0.8 m",
         {0.8, perspectiveDegrees(20.0), perspectiveDegrees(-3.0), 1.2},
         hd,
         0.0,
         Outcome::OutOfRange,
         nullptr},
        {"camera at 150 m",
         {150.0, perspectiveDegrees(45.0), perspectiveDegrees(3.0), 0.5},
         hd,
         0.5,
         Outcome::OutOfRange,
         highScene},
        {"camera at 1.5 m",
         {1.5, perspectiveDegrees(25.0), perspectiveDegrees(2.0), 1.1},
         hd,
         0.5,
         Outcome::Solved,
         lowScene},
        {"camera at 90 m",
         {90.0, perspectiveDegrees(45.0), perspectiveDegrees(3.0), 0.5},
         hd,
         0.5,
         Outcome::Solved,
         highScene},
        {"segments on one row",
         {6.0, perspectiveDegrees(35.0), perspectiveDegrees(0.0), 1.1},
         hd,
         0.0,
         Outcome::Undetermined,
         rowOfSegments},
        {"parking bay and a pole",
         {6.0, perspectiveDegrees(35.0), perspectiveDegrees(3.0), 1.1},
         hd,
         0.0,
         Outcome::Solved,
         parkingBay},
        {"parking bay and a pole, noisy",
         {8.0, perspectiveDegrees(40.0), perspectiveDegrees(-4.0), 0.9},
         hd,
         0.5,
         Outcome::NotWrong,
         parkingBay},
        {"one line and two posts",
         {5.0, perspectiveDegrees(35.0), perspectiveDegrees(-5.0), 1.1},
         hd,
         0.0,
         Outcome::Solved,
         lineAndTwoPosts},
        {"segments off a line",
         {7.0, perspectiveDegrees(40.0), perspectiveDegrees(2.0), 1.0},
         hd,
         0.0,
         Outcome::Solved,
         segmentsOffALine},
        {"clustered marks on 4K",
         {12.51, perspectiveDegrees(37.4), perspectiveDegrees(1.0), 0.8},
         {3840, 2160},
         0.0,
         Outcome::Solved,
         cluster},
        {"clustered marks on 4K, noisy",
         {12.51, perspectiveDegrees(37.4), perspectiveDegrees(1.0), 0.8},
         {3840, 2160},
         1.0,
         Outcome::NotWrong,
         cluster},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerspectiveScene scene(c.camera, c.noisePixels / c.picture.width, c.picture);
        const CaKernelInput input = c.draw != nullptr
                                        ? drawnSceneInput(scene, c.draw(scene), c.picture)
                                        : perspectiveSceneInput(c.camera, PerspectiveLensGiven::Entered,
                                                                c.noisePixels / c.picture.width, c.picture);
        const CaFrameSensorData sensor;
        const CaKernelResult* result = solve(&input, &sensor);
        ASSERT_NE(result, nullptr);
        const bool complete = (result->flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective;
        switch (c.outcome) {
        case Outcome::NotWrong:
            if (!complete) {
                EXPECT_FALSE(CaKernelResult::isCalibrationComplete(*result));
                EXPECT_GT(CaEvaluation::getTaskCount(result->evaluation), 0);
                break;
            }
            [[fallthrough]];
        case Outcome::Solved:
            ASSERT_TRUE(complete) << perspectiveTasks(*result);
            EXPECT_NEAR(result->height, c.camera.height, 0.03 * c.camera.height);
            EXPECT_NEAR(result->tilt, c.camera.tilt, perspectiveDegrees(1.0));
            EXPECT_NEAR(result->roll, c.camera.roll, perspectiveDegrees(1.0));
            break;
        case Outcome::OutOfRange:
        case Outcome::Undetermined:
            EXPECT_FALSE(complete) << result->height << " m, tilt " << result->tilt;
            EXPECT_FALSE(CaKernelResult::isCalibrationComplete(*result));
            EXPECT_TRUE(perspectiveHasTask(*result, c.outcome == Outcome::OutOfRange
                                                        ? kCaTaskCameraOutOfRange
                                                        : kCaTaskCameraUndetermined))
                << perspectiveTasks(*result);
            break;
        }
    }
}

// Values that are not numbers or lie outside their range, whether entered, reported by the camera or read
// from a project file, are refused with a task that blocks their stage: nothing is solved with them.
TEST_F(CaPerspectiveKernel, ValuesThatAreNotNumbersOrOutOfRangeAreRefused) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const PerspectiveCamera camera{6.0, perspectiveDegrees(40.0), perspectiveDegrees(5.0), 1.1, 0.05, 0.0};
    const CaKernelInput sound = perspectiveSceneInput(camera, PerspectiveLensGiven::Entered);
    struct Case {
        const char* name;
        uint32_t task;
        void (*spoil)(CaKernelInput&, CaFrameSensorData&);
    };
    const Case cases[] = {
        {"entered k1 NaN", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.distortion.k1 = kNaN; }},
        {"entered k2 out of range", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.distortion.k2 = 7.0f; }},
        {"camera k1 infinite", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData& s) {
             i.distortion.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
             s.caps |= CaFrameSensorData::CAPS_DISTORTION;
             s.k1 = kInfinity;
         }},
        // Pincushions so strong that the picture's corners fold back (the picture is 4:3).
        {"entered k1 past the fold", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.distortion.k1 = -0.3f; }},
        {"camera k1 and k2 past the fold", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData& s) {
             i.distortion.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
             s.caps |= CaFrameSensorData::CAPS_DISTORTION;
             s.k1 = -0.5f;
             s.k2 = 0.1f;
         }},
        {"entered k2 folding before the corners", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.distortion.k1 = -0.9f;
             i.distortion.k2 = 0.3f;
         }},
        {"polyline point NaN", kCaTaskDistortionValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.polylines.lineCount = 1;
             i.polylines.lines[0].pointCount = 3;
             i.polylines.lines[0].points[0] = {0.1f, 0.1f};
             i.polylines.lines[0].points[1] = {kNaN, 0.2f};
             i.polylines.lines[0].points[2] = {0.9f, 0.1f};
         }},
        {"entered focal length 0", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData& s) {
             s.caps |= CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE;
             s.effectiveSensorWidth = 5000;
             i.focalLength = {static_cast<uint32_t>(CaParameterMode::Entered), 0.0f};
         }},
        {"entered focal length NaN", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.focalLength = {static_cast<uint32_t>(CaParameterMode::Entered), kNaN};
         }},
        {"camera focal length NaN", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData& s) {
             i.focalLength.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
             s.caps |= CaFrameSensorData::CAPS_LENS;
             s.focalLength = kNaN;
             s.sensorWidth = 5000.0f;
         }},
        {"entered height NaN", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.height = {static_cast<uint32_t>(CaParameterMode::Entered), kNaN};
         }},
        {"entered height negative", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.height = {static_cast<uint32_t>(CaParameterMode::Entered), -3.0f};
         }},
        {"entered tilt infinite", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) {
             i.tilt = {static_cast<uint32_t>(CaParameterMode::Entered), kInfinity};
         }},
        {"camera roll NaN", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData& s) {
             i.roll.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
             s.caps |= CaFrameSensorData::CAPS_INCLINATION;
             s.orientation1.roll = kNaN;
         }},
        {"ground line length NaN", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.groundLines[2].length = kNaN; }},
        {"ground line length 0", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.groundLines[3].length = 0.0f; }},
        {"vertical line height negative", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.verticalLines[0].length = -1.5f; }},
        {"angle -1 rad", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.angles[0].angle = -1.0f; }},
        {"angle 7 rad", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.angles[4].angle = 7.0f; }},
        {"angle 1e30 rad", kCaTaskElementValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.angles[7].angle = 1e30f; }},
        {"angle vertex infinite", kCaTaskValueUnusable,
         [](CaKernelInput& i, CaFrameSensorData&) { i.elements.angles[1].x1 = kInfinity; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaKernelInput input = sound;
        CaFrameSensorData sensor;
        c.spoil(input, sensor);
        const CaKernelResult* result = solve(&input, &sensor);
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(perspectiveHasTask(*result, c.task)) << perspectiveTasks(*result);
        EXPECT_NE(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective);
        EXPECT_FALSE(CaKernelResult::isCalibrationComplete(*result));
        if (c.task == kCaTaskElementValueUnusable) {
            // The task points at the one element whose value it refuses.
            for (int32_t i = 0; i < CaEvaluation::getTaskCount(result->evaluation); ++i) {
                const CaTask* task = CaEvaluation::getTask(result->evaluation, i);
                if (task->code == kCaTaskElementValueUnusable) {
                    EXPECT_EQ(task->referenceCount, 1u);
                    EXPECT_TRUE(CaTask::isBlocking(*task));
                }
            }
        }
    }

    // A verification position that is not a number only warns: the view is still solved, the position left
    // out of its coverage.
    CaKernelInput input = sound;
    input.verification.positionCount = 1;
    input.verification.positions[0] = {kNaN, 1.0f, 0.0f};
    const CaFrameSensorData sensor;
    const CaKernelResult* result = solve(&input, &sensor);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(perspectiveHasTask(*result, kCaTaskVerificationUnusable)) << perspectiveTasks(*result);
    EXPECT_EQ(result->flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective);
    for (uint32_t i = 0; i < result->hullCount; ++i) {
        EXPECT_TRUE(std::isfinite(result->hull[i].x) && std::isfinite(result->hull[i].y)) << i;
    }
}

// A picture four times as wide as high is outside every camera the estimator's mapper takes: each of the
// grid's evaluations fails with a warning. None of them reaches standard output.
TEST_F(CaPerspectiveKernel, FailingEvaluationsPrintNothing) {
    const PerspectiveCamera camera{4.0, perspectiveDegrees(40.0), 0.0, 1.1};
    CaKernelInput input = perspectiveSceneInput(camera, PerspectiveLensGiven::Entered);
    input.imageWidth = 4000;
    input.imageHeight = 1000;
    input.elements.referenceWidth = 4000;
    input.elements.referenceHeight = 1000;
    input.elements.angleCount = 0; // their drawing checks would stop the job before the solve
    const CaFrameSensorData sensor;
    testing::internal::CaptureStdout();
    const CaKernelResult* result = solve(&input, &sensor);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(perspectiveHasTask(*result, kCaTaskNoPerspective)) << perspectiveTasks(*result);
    EXPECT_EQ(printed.find("WARN: "), std::string::npos) << printed.substr(0, 200);
}

TEST_F(CaPerspectiveKernel, EstimatesAreCachedAndAForcedJobRecomputes) {
    const PerspectiveCamera camera{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    CaKernelInput input = perspectiveSceneInput(camera, PerspectiveLensGiven::Entered);
    const CaFrameSensorData sensor;
    const CaKernelResult first = *solve(&input, &sensor);
    ASSERT_EQ(first.flags & kCaFlagsCompletePerspective, kCaFlagsCompletePerspective)
        << perspectiveTasks(first);
    ASSERT_EQ(kernel_->cache.insertCount, 1u);
    EXPECT_EQ(kernel_->cache.values[0].valid, 1);
    EXPECT_EQ(kernel_->cache.values[0].height, first.height);

    // A change outside the estimator's input: the second job answers from the cache.
    input.scenario.extra = 7;
    const CaKernelResult second = *solve(&input, &sensor);
    EXPECT_EQ(kernel_->cache.insertCount, 1u);
    EXPECT_EQ(second.height, first.height);
    EXPECT_EQ(second.tilt, first.tilt);
    EXPECT_EQ(second.fovTangentX, first.fovTangentX);
    EXPECT_EQ(second.perspectiveQuality, first.perspectiveQuality);

    // What the cache answers is what the job takes: an estimate with error 0.25 gives quality 0.75.
    kernel_->cache.values[0].height = 42.0f;
    kernel_->cache.values[0].normalisedError = 0.25f;
    input.scenario.extra = 8;
    const CaKernelResult cached = *solve(&input, &sensor);
    EXPECT_EQ(cached.height, 42.0f);
    EXPECT_EQ(cached.perspectiveQuality, 0.75f);
    EXPECT_EQ(cached.perspectiveQualityCheck, 0.75f);

    // A forced job runs the estimator again and does not touch the cache.
    const CaKernelResult forced = *solve(nullptr, nullptr);
    EXPECT_EQ(forced.height, first.height);
    EXPECT_EQ(forced.perspectiveQuality, first.perspectiveQuality);
    EXPECT_EQ(kernel_->cache.insertCount, 1u);
    EXPECT_EQ(kernel_->cache.values[0].height, 42.0f);

    // Different known parameters are a different key.
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 4.0f};
    const CaKernelResult known = *solve(&input, &sensor);
    EXPECT_EQ(known.height, 4.0f);
    EXPECT_EQ(kernel_->cache.insertCount, 2u);
}

TEST_F(CaPerspectiveKernel, UnfitElementsGiveNoPerspectiveAndNothingCached) {
    const PerspectiveCamera camera{4.0, perspectiveDegrees(40.0), 0.0, 1.1};
    CaKernelInput input = perspectiveSceneInput(camera, PerspectiveLensGiven::Entered);
    // Every ground line claims ten times its length, every vertical line a tenth of its height: no camera
    // reproduces both.
    for (uint32_t i = 0; i < input.elements.groundLineCount; ++i) {
        input.elements.groundLines[i].length *= (i % 2 == 0) ? 10.0f : 0.1f;
    }
    for (uint32_t i = 0; i < input.elements.verticalLineCount; ++i) {
        input.elements.verticalLines[i].length *= (i % 2 == 0) ? 0.1f : 10.0f;
    }
    const CaFrameSensorData sensor;
    const CaKernelResult* result = solve(&input, &sensor);
    EXPECT_EQ(result->flags & (kCaFlagFieldOfView | kCaFlagHeight | kCaFlagTilt | kCaFlagRoll), 0u);
    EXPECT_EQ(result->horizonCount, 0u);
    EXPECT_EQ(result->reconstructed.angleCount, 0u);
    EXPECT_TRUE(perspectiveHasTask(*result, kCaTaskNoPerspective)) << perspectiveTasks(*result);
    EXPECT_FALSE(CaKernelResult::isCalibrationComplete(*result));
    EXPECT_EQ(kernel_->cache.insertCount, 0u);
}

TEST_F(CaPerspectiveKernel, JobsOfTheRealStepInParallelEndWithTheNewest) {
    const CaFrameSensorData sensor;
    const double heights[] = {3.0, 4.5, 6.0, 7.5, 9.0};
    uint64_t last = 0;
    for (double h : heights) {
        const CaKernelInput input =
            perspectiveSceneInput({h, perspectiveDegrees(45.0), perspectiveDegrees(5.0), 1.0, 0.04, 0.0},
                                  PerspectiveLensGiven::Entered);
        last = CaKernel::submit(kernel_, &input, &sensor);
    }
    ASSERT_EQ(last, 5u);
    uint64_t previous = 0;
    ASSERT_TRUE(helpUntil([&] {
        const uint64_t serial = CaKernel::fetchResult(kernel_)->serial;
        EXPECT_GE(serial, previous);
        previous = serial;
        return serial == last;
    }));
    ASSERT_TRUE(helpUntil([&] { return !CaKernel::hasPendingJobs(kernel_); }));
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    EXPECT_EQ(result->serial, last);
    EXPECT_NEAR(result->height, 9.0, 0.27);
    EXPECT_EQ(kernel_->cache.insertCount, 5u);
}

TEST(CaPerspectiveStep, EverythingKnownWithoutElements) {
    CaKernelInput input;
    input.imageWidth = kPerspectiveWidth;
    input.imageHeight = kPerspectiveHeight;
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 6.0f};
    input.tilt = {static_cast<uint32_t>(CaParameterMode::Entered), 0.6f};
    input.roll = {static_cast<uint32_t>(CaParameterMode::Entered), -0.1f};
    input.focalLength = {static_cast<uint32_t>(CaParameterMode::FromCamera), 0};
    CaFrameSensorData sensor;
    sensor.caps = CaFrameSensorData::CAPS_LENS;
    sensor.sensorWidth = 4.8f;
    sensor.focalLength = 4.0f;
    CaKernelResult result;
    result.input = input;
    result.known = CaKernel::deriveKnownParameters(input, sensor);
    result.evaluation = CaEvaluation::create(utils::defaultHeap());
    CaKernelResultCache cache;
    CaKernel::solvePerspective(input, result, &cache);
    EXPECT_EQ(result.flags, kCaFlagsCompletePerspective | kCaFlagPrincipalPoint);
    EXPECT_EQ(result.height, 6.0f);
    EXPECT_EQ(result.tilt, 0.6f);
    EXPECT_EQ(result.roll, -0.1f);
    EXPECT_FLOAT_EQ(result.fovTangentX, 1.2f);
    EXPECT_FLOAT_EQ(result.aspect, static_cast<float>(kPerspectiveWidth) / kPerspectiveHeight);
    EXPECT_EQ(result.perspectiveQuality, 1.0f);
    EXPECT_EQ(result.perspectiveQualityCheck, 1.0f);
    EXPECT_EQ(result.horizonCount, 0u);
    EXPECT_EQ(CaEvaluation::getTaskCount(result.evaluation), 0);
    EXPECT_EQ(cache.insertCount, 0u);

    // Without the field of view nothing is complete and the quality stays.
    input.focalLength = {};
    CaEvaluation* evaluation = result.evaluation;
    result = CaKernelResult{};
    result.evaluation = evaluation;
    result.known = CaKernel::deriveKnownParameters(input, sensor);
    CaKernel::solvePerspective(input, result, &cache);
    EXPECT_EQ(result.flags, kCaFlagPrincipalPoint | kCaFlagHeight | kCaFlagTilt | kCaFlagRoll);
    EXPECT_EQ(result.perspectiveQuality, 0.0f);
    CaEvaluation::destroy(result.evaluation);
}

TEST(CaPerspectiveStep, DeviationsOfReconstructedElements) {
    const CaAngleElement drawn{0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 1.5707964f, 0, 1};
    CaLineElement vertical{0.4f, 0.8f, 0.4f, 0.4f, 1.8f, 0, 2};
    struct AngleCase {
        const char* name;
        CaAngleElement reconstructed;
        float deviation;
    };
    const AngleCase angles[] = {
        {"same arms", drawn, 0.0f},
        {"first arm half as long", {0.55f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 1.0f, 0, 1}, 0.5f},
        {"second arm turned onto the first", {0.6f, 0.5f, 0.5f, 0.5f, 0.7f, 0.5f, 0.0f, 0, 1}, 1.0f},
    };
    for (const AngleCase& c : angles) {
        EXPECT_NEAR(caAngleDeviation(drawn, c.reconstructed), c.deviation, 1e-5f) << c.name;
    }
    struct LineCase {
        const char* name;
        CaLineElement reconstructed;
        float deviation;
    };
    const LineCase lines[] = {
        {"same", vertical, 0.0f},
        {"half as long, same direction", {0.4f, 0.8f, 0.4f, 0.6f, 1.8f, 0, 2}, 0.5f},
        {"as long, lying level", {0.4f, 0.8f, 0.8f, 0.8f, 1.8f, 0, 2}, 1.0f},
    };
    for (const LineCase& c : lines) {
        EXPECT_NEAR(caVerticalLineDeviation(vertical, c.reconstructed), c.deviation, 1e-5f) << c.name;
    }
    // A drawn line or arm without length has no deviation rather than a division by zero.
    vertical.y1 = vertical.y0;
    EXPECT_EQ(caVerticalLineDeviation(vertical, vertical), -1.0f);
    CaAngleElement folded = drawn;
    folded.x2 = folded.x1;
    folded.y2 = folded.y1;
    EXPECT_EQ(caAngleDeviation(folded, drawn), -1.0f);
}

TEST(CaPerspectiveStep, CacheKeys) {
    CaEstimatorInput base;
    base.groundLineCount = 1;
    base.groundLines[0] = {0.2f, 0.7f, 0.4f, 0.6f, 3.0f, 0, 5};
    const CaKernelKnownParameters known;
    const CaPerspectiveKey key = CaKernel::hashPerspectiveInput(base, known);

    CaEstimatorInput renamed = base;
    renamed.groundLines[0].elementId = 99;
    const CaPerspectiveKey same = CaKernel::hashPerspectiveInput(renamed, known);
    EXPECT_EQ(same.geometry, key.geometry); // ids do not change the estimate
    EXPECT_EQ(same.known, key.known);

    // The same points and value as a vertical line are another question.
    CaEstimatorInput vertical;
    vertical.verticalLineCount = 1;
    vertical.verticalLines[0] = base.groundLines[0];
    EXPECT_NE(CaKernel::hashPerspectiveInput(vertical, known).geometry, key.geometry);

    CaEstimatorInput moved = base;
    moved.groundLines[0].x1 = 0.41f;
    EXPECT_NE(CaKernel::hashPerspectiveInput(moved, known).geometry, key.geometry);
    CaEstimatorInput wider = base;
    wider.extentX = 1.1f;
    EXPECT_NE(CaKernel::hashPerspectiveInput(wider, known).geometry, key.geometry);
    CaKernelKnownParameters tilted = known;
    tilted.flags = kCaFlagTilt;
    EXPECT_NE(CaKernel::hashPerspectiveInput(base, tilted).known, key.known);

    // Sixteen entries: the seventeenth insertion overwrites the oldest.
    CaKernelResultCache cache;
    CaPerspectiveEstimate estimate;
    for (uint64_t i = 0; i < 17; ++i) {
        estimate.height = static_cast<float>(i);
        cache.insert({i, 0}, estimate);
    }
    cache.insert({16, 0}, estimate); // present already
    EXPECT_EQ(cache.insertCount, 17u);
    CaPerspectiveEstimate found;
    EXPECT_FALSE(cache.find({0, 0}, found));
    ASSERT_TRUE(cache.find({1, 0}, found));
    EXPECT_EQ(found.height, 1.0f);
    ASSERT_TRUE(cache.find({16, 0}, found));
    EXPECT_EQ(found.height, 16.0f);
}

} // namespace
