#include "Solver/CalibElements.h"
#include "support/scene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace MOGCC {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct ElementCamera {
    SCamOri camera;
    CMapper mapper;
    explicit ElementCamera(const SCamOri& c) : camera(c) {
        mapper.init(0);
        mapper.setParameters(camera.intr, camera.ext, unitScale());
    }
};

double singleFeature(const CRCalibElement& element, const CMapper& mapper) {
    CFeatureList values;
    if (!element.computeGpFeature(mapper, values) || values.size() != 1) {
        return -1.0;
    }
    return values[0];
}

TEST(CalibElements, ExactMarksHaveNoResidualAndGiveTheirMeasures) {
    const SCamOri cameras[] = {makeCamera(3.0, degrees(35.0), degrees(5.0), 0.9),
                               makeCamera(8.0, degrees(60.0), degrees(-15.0), 1.4),
                               makeCamera(1.5, degrees(12.0), degrees(30.0), 0.6)};
    for (const SCamOri& camera : cameras) {
        ElementCamera scene(camera);
        SceneNoise exact(0.0);
        const auto angle = makeAngle(camera, SceneAngle{{-0.5, 6.0, 0.0}, 0.3, degrees(75.0), 1.5, 2.0},
                                     exact, degrees(75.0));
        const auto line =
            makeLine(camera, SceneLine{{-1.0, 5.0, 0.0}, {1.0, 7.0, 0.0}}, exact, std::sqrt(8.0));
        const auto vertical = makeVertical(camera, SceneVertical{{0.8, 6.5, 0.0}, 1.2}, exact, 1.2);
        const CRCalibElement* elements[] = {angle.get(), line.get(), vertical.get()};
        const double measures[] = {degrees(75.0), std::sqrt(8.0), 1.2};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(elements[i]->checkFeatures());
            double residual = -1.0;
            ASSERT_TRUE(elements[i]->computeResidual(scene.mapper, residual));
            EXPECT_LT(residual, 1e-10);
            EXPECT_NEAR(singleFeature(*elements[i], scene.mapper), measures[i], 1e-9);
            // The same marks seen by a camera mounted higher than assumed do not fit.
            SCamOri wrong = camera;
            wrong.ext.height *= 1.3;
            wrong.ext.tilt += 0.05;
            ElementCamera other(wrong);
            ASSERT_TRUE(elements[i]->computeResidual(other.mapper, residual));
            EXPECT_GT(residual, 1e-4);
        }
        EXPECT_LT(line->relativeGpFeatureError(scene.mapper), 1e-12);
        CVectorList vectors;
        ASSERT_TRUE(vertical->compute3dVectors(scene.mapper, vectors));
        EXPECT_NEAR(vectors[0].z, 1.2, 1e-9);
        vectors.clear();
        ASSERT_TRUE(angle->compute3dVectors(scene.mapper, vectors));
        EXPECT_NEAR(std::hypot(vectors[0].x, vectors[0].y), 1.5, 1e-9);
        EXPECT_NEAR(std::hypot(vectors[1].x, vectors[1].y), 2.0, 1e-9);
    }
}

TEST(CalibElements, AdjustedMarksHoldTheKnownMeasure) {
    const SCamOri camera = makeCamera(4.0, degrees(40.0), degrees(8.0), 1.0);
    ElementCamera scene(camera);
    SceneNoise exact(0.0);
    // Marks of an 80 degree angle, a 4 m line and a 1.5 m pole, measured as 90 degrees, 5 m and 1.8 m.
    auto angle =
        makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.2, degrees(80.0), 2.0, 1.5}, exact, degrees(90.0));
    auto line = makeLine(camera, SceneLine{{-2.0, 6.0, 0.0}, {2.0, 6.0, 0.0}}, exact, 5.0);
    auto vertical = makeVertical(camera, SceneVertical{{1.0, 8.0, 0.0}, 1.5}, exact, 1.8);

    CPointList adjusted;
    ASSERT_TRUE(line->pvt_computeAdjusted2dFeatures(scene.mapper, adjusted));
    const SPoint2d beyond0 = sceneImage(camera, SPoint3d{-2.5, 6.0, 0.0});
    const SPoint2d beyond1 = sceneImage(camera, SPoint3d{2.5, 6.0, 0.0});
    EXPECT_NEAR(adjusted[0].x, beyond0.x, 1e-12);
    EXPECT_NEAR(adjusted[0].y, beyond0.y, 1e-12);
    EXPECT_NEAR(adjusted[1].x, beyond1.x, 1e-12);
    EXPECT_NEAR(adjusted[1].y, beyond1.y, 1e-12);

    CPointList before;
    CFeatureList feature;
    angle->getFeatures(before, feature);
    CRCalibElement* elements[] = {angle.get(), line.get(), vertical.get()};
    const double measures[] = {degrees(90.0), 5.0, 1.8};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        double residual = 0.0;
        ASSERT_TRUE(elements[i]->computeResidual(scene.mapper, residual));
        EXPECT_GT(residual, 1e-3);
        ASSERT_TRUE(elements[i]->adjust2dFeatures(scene.mapper));
        EXPECT_NEAR(singleFeature(*elements[i], scene.mapper), measures[i], 1e-9);
        ASSERT_TRUE(elements[i]->computeResidual(scene.mapper, residual));
        EXPECT_LT(residual, 1e-9);
    }
    // The vertex stays and each leg keeps its image length.
    CPointList after;
    angle->getFeatures(after, feature);
    EXPECT_EQ(after[0].x, before[0].x);
    EXPECT_EQ(after[0].y, before[0].y);
    for (int leg = 1; leg <= 2; ++leg) {
        EXPECT_NEAR(std::hypot(after[leg].x - after[0].x, after[leg].y - after[0].y),
                    std::hypot(before[leg].x - before[0].x, before[leg].y - before[0].y), 1e-12);
    }
}

TEST(CalibElements, ShiftedMarksKeepTheirShapeOnTheGround) {
    const SCamOri camera = makeCamera(5.0, degrees(45.0), 0.0, 1.0);
    ElementCamera scene(camera);
    SceneNoise exact(0.0);
    const auto angle =
        makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.1, degrees(60.0), 1.0, 1.0}, exact, 1.0);
    const auto line = makeLine(camera, SceneLine{{-1.0, 6.0, 0.0}, {1.0, 6.5, 0.0}}, exact, 1.0);
    const auto vertical = makeVertical(camera, SceneVertical{{0.5, 6.0, 0.0}, 2.0}, exact, 2.0);
    const CRCalibElement* elements[] = {angle.get(), line.get(), vertical.get()};
    for (const CRCalibElement* element : elements) {
        CPointList points;
        CFeatureList features;
        element->getFeatures(points, features);
        CPointList same;
        ASSERT_TRUE(element->pvt_computeShifted2dFeatures(scene.mapper, SPoint2d{0.0, 0.0}, same));
        CPointList moved;
        ASSERT_TRUE(element->pvt_computeShifted2dFeatures(scene.mapper, SPoint2d{0.05, -0.03}, moved));
        EXPECT_NEAR(moved[0].x, points[0].x + 0.05, 1e-12);
        EXPECT_NEAR(moved[0].y, points[0].y - 0.03, 1e-12);
        for (int i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(same[i].x, points[i].x, 1e-12);
            EXPECT_NEAR(same[i].y, points[i].y, 1e-12);
        }
    }
    // The shifted angle still measures 60 degrees on the ground.
    CPointList moved;
    ASSERT_TRUE(angle->pvt_computeShifted2dFeatures(scene.mapper, SPoint2d{-0.1, 0.05}, moved));
    CRCeAngleInGp copy;
    ASSERT_TRUE(copy.normalizeAndSetFeatures(moved[0], moved[1], moved[2], 1.0, 1.0, 1.0));
    EXPECT_NEAR(singleFeature(copy, scene.mapper), degrees(60.0), 1e-9);
}

TEST(CalibElements, AngleFeaturesAreFoldedWithWarnings) {
    struct Case {
        double given;
        double folded;
        const char* messages;
    };
    const Case cases[] = {
        {3.0 * kTestPi / 2.0, kTestPi / 2.0, "WARN: p: angle is greater than 180 degree\n"},
        {-kTestPi / 2.0, kTestPi / 2.0,
         "WARN: p: angle is smaller than zero\nWARN: p: angle is greater than 180 degree\n"},
        {0.3, 0.3, "WARN: p: angle is too close to 0 or 180 degree\n"},
        {5.0 * kTestPi / 2.0, kTestPi / 2.0, "WARN: p: angle is greater than 180 degree\n"},
        {degrees(100.0), degrees(100.0), ""},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        EXPECT_NEAR(CRCeAngleInGp::normalizeAngle(c.given, "p: "), c.folded, 1e-12);
        EXPECT_EQ(GetCapturedStdout(), c.messages) << c.given;
    }
    // A narrow angle is still used, with its warning.
    const SCamOri camera = makeCamera(4.0, degrees(40.0), 0.0, 1.0);
    ElementCamera scene(camera);
    SceneNoise exact(0.0);
    const auto narrow = makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.2, 0.3, 2.0, 2.0}, exact, 0.3);
    double residual = -1.0;
    CaptureStdout();
    EXPECT_TRUE(narrow->computeResidual(scene.mapper, residual));
    EXPECT_EQ(
        GetCapturedStdout(),
        "WARN: CRCeAngleInGp::pvt_computeAdjusted2dFeatures(): angle is too close to 0 or 180 degree\n");
    EXPECT_LT(residual, 1e-10);
}

TEST(CalibElements, DegenerateMarksAreRefused) {
    const SCamOri camera = makeCamera(4.0, degrees(40.0), 0.0, 1.0);
    ElementCamera scene(camera);
    SceneNoise exact(0.0);
    CPointList adjusted;
    CaptureStdout();
    // Legs that meet at less than 9 or more than 171 degrees on the ground.
    const auto thin = makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.2, degrees(8.5), 2.0, 2.0}, exact, 1.0);
    EXPECT_FALSE(thin->pvt_computeAdjusted2dFeatures(scene.mapper, adjusted));
    const auto wide =
        makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.2, degrees(171.5), 2.0, 2.0}, exact, 1.0);
    EXPECT_FALSE(wide->pvt_computeAdjusted2dFeatures(scene.mapper, adjusted));
    const auto fine = makeAngle(camera, SceneAngle{{0.0, 7.0, 0.0}, 0.2, degrees(9.5), 2.0, 2.0}, exact, 1.0);
    EXPECT_TRUE(fine->pvt_computeAdjusted2dFeatures(scene.mapper, adjusted));
    GetCapturedStdout();

    // Image points closer than 3.125e-7 apart; ground points closer than 1 mm apart.
    CRCeLineInGp close;
    EXPECT_FALSE(close.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.5, 0.6000003}, 1.0, 1.0, 1.0));
    EXPECT_TRUE(close.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.5, 0.6000004}, 1.0, 1.0, 1.0));
    double residual = -1.0;
    EXPECT_FALSE(close.computeResidual(scene.mapper, residual))
        << "the ground points lie less than 1 mm apart";
    const auto tiny = makeLine(camera, SceneLine{{0.0, 6.0, 0.0}, {0.0011, 6.0, 0.0}}, exact, 1.0);
    EXPECT_TRUE(tiny->computeResidual(scene.mapper, residual));
    // A line of length outside (0.001, 1000) is refused and leaves the element empty.
    CRCeLineInGp tooLong;
    EXPECT_FALSE(tooLong.normalizeAndSetFeatures(SPoint2d{0.2, 0.6}, SPoint2d{0.5, 0.6}, 1000.5, 1.0, 1.0));
    CPointList points;
    CFeatureList features;
    tooLong.getFeatures(points, features);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(features.empty());

    // A point above the horizon does not reach the ground.
    CRCeLineInGp sky;
    ASSERT_TRUE(sky.normalizeAndSetFeatures(SPoint2d{0.4, 0.5 - std::tan(degrees(40.0)) - 0.01},
                                            SPoint2d{0.5, 0.6}, 2.0, 1.0, 1.0));
    EXPECT_FALSE(sky.computeResidual(scene.mapper, residual));
    EXPECT_EQ(residual, 0.0);
}

TEST(CalibElements, VerticalLinesWithoutAHeight) {
    // Straight down on a pole below the camera: the foot point is not usable.
    const SCamOri down = makeCamera(6.0, kTestPi / 2.0, 0.0, 1.0);
    ElementCamera scene(down);
    CRCeLinePerpOnGp below;
    ASSERT_TRUE(below.normalizeAndSetFeatures(SPoint2d{0.5, 0.55}, SPoint2d{0.5, 0.6}, 1.0, 1.0, 1.0));
    CFeatureList values;
    EXPECT_FALSE(below.computeGpFeature(scene.mapper, values));
    // A top point within 1e-6 of the foot in the image.
    const SCamOri camera = makeCamera(4.0, degrees(30.0), 0.0, 1.0);
    ElementCamera side(camera);
    CRCeLinePerpOnGp flat;
    ASSERT_TRUE(flat.normalizeAndSetFeatures(SPoint2d{0.5, 0.7}, SPoint2d{0.5, 0.7 - 9e-7}, 1.0, 1.0, 1.0));
    EXPECT_FALSE(flat.computeGpFeature(side.mapper, values));
    EXPECT_TRUE(values.empty());
    CRCeLinePerpOnGp upright;
    ASSERT_TRUE(upright.normalizeAndSetFeatures(SPoint2d{0.5, 0.7}, SPoint2d{0.5, 0.6}, 1.0, 1.0, 1.0));
    EXPECT_TRUE(upright.computeGpFeature(side.mapper, values));
}

TEST(CalibElements, ImageSizesAndMessages) {
    const double sizes[][2] = {{0.5, 1.0}, {1.0, 0.5}, {40000.0, 1.0}, {640.0, 40000.0}};
    for (const auto& size : sizes) {
        CRCeAngleInGp angle;
        ASSERT_TRUE(angle.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.6, 0.6}, SPoint2d{0.5, 0.7},
                                                  1.0, 1.0, 1.0));
        CaptureStdout();
        EXPECT_FALSE(angle.normalizeAndSet2DFeaturesOnly(SPoint2d{1, 2}, SPoint2d{3, 4}, SPoint2d{5, 7},
                                                         size[0], size[1]));
        EXPECT_EQ(GetCapturedStdout(),
                  "WARN: CRCeAngleInGp::normalizeAndSet2DFeaturesOnly(): features out of range\n");
        CPointList points;
        CFeatureList features;
        angle.getFeatures(points, features);
        EXPECT_TRUE(points.empty());
        EXPECT_TRUE(features.empty());

        CRCeLineInGp line;
        CaptureStdout();
        EXPECT_FALSE(line.normalizeAndSet2DFeaturesOnly(SPoint2d{1, 2}, SPoint2d{3, 4}, size[0], size[1]));
        EXPECT_EQ(GetCapturedStdout(),
                  "WARN: CRCeLineInGp::normalizeAndSet2DFeaturesOnly(): img dim out of range\n");
        CRCeLinePerpOnGp vertical;
        CaptureStdout();
        EXPECT_FALSE(vertical.normalizeAndSetFeatures(SPoint2d{1, 2}, SPoint2d{1, 4}, 1.0, size[0], size[1]));
        EXPECT_EQ(GetCapturedStdout(), "");
    }
    // Pixels of a 640 x 480 picture are normalised by the picture's size.
    CRCeLineInGp line;
    ASSERT_TRUE(
        line.normalizeAndSetFeatures(SPoint2d{64.0, 240.0}, SPoint2d{320.0, 480.0}, 2.5, 640.0, 480.0));
    CaptureStdout();
    line.printFeatures();
    EXPECT_EQ(GetCapturedStdout(), "INFO: 'CRCeLineInGp' features\n"
                                   "INFO:       2D-feature; image point 0: x = 0.100000, y = 0.500000\n"
                                   "INFO:       2D-feature; image point 1: x = 0.500000, y = 1.000000\n"
                                   "INFO:       GP-feature 'line length' = 2.500000\n");
    CRCeAngleInGp angle;
    CaptureStdout();
    EXPECT_FALSE(angle.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.5, 0.6}, SPoint2d{0.5, 0.7},
                                               1.0, 1.0, 1.0));
    EXPECT_EQ(GetCapturedStdout(),
              "WARN: CRCeAngleInGp::normalizeAndSet2DFeaturesOnly(): normalized 2D features out "
              "of range out of range\n"
              "WARN: CRCeAngleInGp::normalizeAndSetFeatures(): features out of range\n");
    ASSERT_TRUE(angle.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.6, 0.6}, SPoint2d{0.5, 0.7}, 1.0,
                                              1.0, 1.0));
    CaptureStdout();
    angle.printFeatures();
    EXPECT_EQ(GetCapturedStdout(), "INFO: 'CRCeAngleInGp' features\n"
                                   "INFO:       vertex in ip: x = 0.500000, y = 0.600000\n"
                                   "INFO:       end point of leg 1 in ip: x = 0.600000, y = 0.600000\n"
                                   "INFO:       end point of leg 2 in ip: x = 0.500000, y = 0.700000\n"
                                   "INFO:       GP-feature 'angle alpha' = 1.000000\n");
    CMapper mapper;
    CaptureStdout();
    EXPECT_EQ(angle.relativeGpFeatureError(mapper), DBL_MAX);
    EXPECT_EQ(GetCapturedStdout(), "WARN: do not use this method; implementation is erroneous\n");

    CCalibElementList list;
    CRCeLinePerpOnGp vertical;
    list.append(&angle);
    list.append(&line);
    list.append(&vertical);
    EXPECT_EQ(countLineTypeElements(list), 2);
}

} // namespace
} // namespace MOGCC
