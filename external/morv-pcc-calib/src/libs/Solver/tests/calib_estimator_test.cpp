#include "Solver/CalibEstimator.h"
#include "support/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace MOGCC {
namespace {

using MOSLV::SLmControlParameters;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// As the calibration kernel sets it up: defaults at scale 1, the projection type, principal point, aspect
// ratio and distortion given, the rest free.
SCamOriApriori kernelApriori(const SCamOri& truth, bool focalKnown) {
    SCamOriApriori apriori;
    apriori.setDefaults(1.0);
    apriori.known.intr.type = 1;
    apriori.knownSet.type = true;
    apriori.known.intr.cx = truth.intr.cx;
    apriori.known.intr.cy = truth.intr.cy;
    apriori.knownSet.cx = apriori.knownSet.cy = true;
    apriori.known.intr.aspect = truth.intr.aspect;
    apriori.knownSet.aspect = true;
    apriori.known.intr.coefficients = truth.intr.coefficients;
    for (int i = 0; i < truth.intr.coefficients.size(); ++i) {
        apriori.knownSet.coefficients.append(true);
    }
    if (focalKnown) {
        apriori.known.intr.focal = truth.intr.focal;
        apriori.knownSet.focal = true;
    }
    return apriori;
}

SLmControlParameters kernelControl() {
    SLmControlParameters control;
    control.evaluationsPerParameter = 1999;
    return control;
}

struct Estimator {
    SLmControlParameters control = kernelControl();
    CCalibEstWGpCalEl estimator;
    Estimator() {
        estimator.init();
        estimator.setParameters(&control);
    }
};

TEST(CalibEstimator, RecoversCamerasFromNoisyElements) {
    struct Case {
        SCamOri truth;
        bool focalKnown;
        double noise;
    };
    const Case cases[] = {
        {makeCamera(3.0, degrees(30.0), degrees(5.0), 0.8, 1.0, {0.05, -0.01}), false, 3e-4},
        {makeCamera(8.0, degrees(50.0), degrees(-12.0), 1.2, 1.0, {-0.2, 0.03}), false, 3e-4},
        {makeCamera(15.0, degrees(70.0), degrees(20.0), 0.6), false, 3e-4},
        {makeCamera(2.2, degrees(20.0), 0.0, 1.6, 1.0, {0.1}), true, 3e-4},
        {makeCamera(40.0, degrees(85.0), degrees(-30.0), 0.9), true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h " << c.truth.ext.height << " tilt " << c.truth.ext.tilt);
        const SyntheticScene scene(c.truth, c.noise);
        ASSERT_EQ(scene.elements.size(), 24);
        const SCamOriApriori apriori = kernelApriori(c.truth, c.focalKnown);
        Estimator e;
        int status = -1;
        double rms = -1.0;
        SCamOri result;
        CaptureStdout();
        e.estimator.work(scene.elements, apriori, status, rms, result);
        GetCapturedStdout();
        ASSERT_EQ(status, kEstimateSolved);
        EXPECT_NEAR(result.ext.height, c.truth.ext.height, 0.02 * c.truth.ext.height);
        EXPECT_NEAR(result.ext.tilt, c.truth.ext.tilt, degrees(0.6));
        EXPECT_NEAR(result.ext.roll, c.truth.ext.roll, degrees(0.6));
        EXPECT_NEAR(result.intr.focal, c.truth.intr.focal, 0.03 * c.truth.intr.focal);
        EXPECT_EQ(result.intr.type, 1);
        EXPECT_EQ(result.intr.cx, c.truth.intr.cx);
        ASSERT_EQ(result.intr.coefficients.size(), c.truth.intr.coefficients.size());
        for (int i = 0; i < result.intr.coefficients.size(); ++i) {
            EXPECT_EQ(result.intr.coefficients[i], c.truth.intr.coefficients[i]);
        }
        // Each noisy mark contributes a residual of the order of the noise.
        EXPECT_LT(rms, c.noise == 0.0 ? 1e-8 : 8.0 * c.noise);
        if (c.noise == 0.0) {
            EXPECT_NEAR(result.ext.height, c.truth.ext.height, 1e-6);
        }
    }
}

TEST(CalibEstimator, LinesAloneFixHeightAndAnglesAloneDoNot) {
    const SCamOri truth = makeCamera(5.0, degrees(40.0), degrees(10.0), 1.0);
    Estimator e;
    int status = -1;
    double rms = 0;
    SCamOri result;
    CaptureStdout();
    const SyntheticScene linesOnly(truth, 2e-4, 0, 12, 0);
    e.estimator.work(linesOnly.elements, kernelApriori(truth, true), status, rms, result);
    GetCapturedStdout();
    ASSERT_EQ(status, kEstimateSolved);
    EXPECT_NEAR(result.ext.height, 5.0, 0.1);

    const SyntheticScene anglesOnly(truth, 0.0, 6, 0, 0);
    CaptureStdout();
    e.estimator.work(anglesOnly.elements, kernelApriori(truth, true), status, rms, result);
    EXPECT_EQ(GetCapturedStdout(),
              "WARN: CCalibEstWGpCalEl::work(): no calibration element of line type has been "
              "provided although camera height is unknown\n");
    EXPECT_EQ(status, kEstimateNoLineElement);
    EXPECT_EQ(result.ext.height, -9999.9);
    EXPECT_EQ(rms, -1.0);

    // With the height given, angles alone fix tilt and roll.
    SCamOriApriori apriori = kernelApriori(truth, true);
    apriori.known.ext.height = 5.0;
    apriori.knownSet.height = true;
    CaptureStdout();
    e.estimator.work(anglesOnly.elements, apriori, status, rms, result);
    GetCapturedStdout();
    ASSERT_EQ(status, kEstimateSolved);
    EXPECT_NEAR(result.ext.tilt, truth.ext.tilt, 1e-6);
    EXPECT_NEAR(result.ext.roll, truth.ext.roll, 1e-6);
}

// A camera beyond the limits of a free value comes out held by the limit: that is no solution, and the status
// says the camera is out of range, or that no camera is determined where other cameras fit as badly as the
// one held by the limit.
TEST(CalibEstimator, CamerasBeyondALimitOrNotDeterminedAreNotSolved) {
    struct Case {
        const char* name;
        SCamOri truth;
        int lines;
        int verticals;
        int status;
        int alternative = -1;
    };
    const Case cases[] = {
        {"0.5 m up", makeCamera(0.5, degrees(30.0), degrees(2.0), 1.0), 10, 6, kEstimateOutOfRange,
         kEstimateUndetermined},
        {"160 m up", makeCamera(160.0, degrees(50.0), degrees(-3.0), 1.0), 10, 6, kEstimateOutOfRange},
        {"within the limits", makeCamera(1.2, degrees(30.0), degrees(2.0), 1.0), 10, 6, kEstimateSolved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntheticScene scene(c.truth, 0.0, 0, c.lines, c.verticals);
        const SCamOriApriori apriori = kernelApriori(c.truth, false);
        Estimator e;
        int status = -1;
        double rms = -1.0;
        SCamOri result;
        CaptureStdout();
        e.estimator.work(scene.elements, apriori, status, rms, result);
        GetCapturedStdout();
        EXPECT_TRUE(status == c.status || status == c.alternative) << status;
        if (c.status == kEstimateSolved) {
            EXPECT_NEAR(result.ext.height, c.truth.ext.height, 1e-4);
        }
    }
}

TEST(CalibEstimator, AProjectionTypeLeftOpenTakesTheStartingOne) {
    const SCamOri truth = makeCamera(4.0, degrees(35.0), degrees(4.0), 1.0);
    const SyntheticScene scene(truth, 0.0);
    SCamOriApriori apriori = kernelApriori(truth, true);
    apriori.knownSet.type = false;
    apriori.known.intr.type = 0;
    Estimator e;
    int status = -1;
    double rms = -1.0;
    SCamOri result;
    CaptureStdout();
    e.estimator.work(scene.elements, apriori, status, rms, result);
    GetCapturedStdout();
    ASSERT_EQ(status, kEstimateSolved);
    EXPECT_EQ(result.intr.type, 1);
    EXPECT_NEAR(result.ext.height, 4.0, 1e-6);
}

TEST(CalibEstimator, RecordsAreNotReachedAfterWork) {
    const SCamOri truth = makeCamera(4.0, degrees(35.0), 0.0, 1.0);
    const SyntheticScene scene(truth, 0.0);
    Estimator e;
    {
        const SCamOriApriori apriori = kernelApriori(truth, true);
        SCamOri result;
        int status = -1;
        double rms = -1.0;
        CaptureStdout();
        e.estimator.work(scene.elements, apriori, status, rms, result);
        GetCapturedStdout();
        ASSERT_EQ(status, kEstimateSolved);
    }
    // The a-priori and result records are gone; an evaluation now must not write into them.
    const double x[3] = {4.0, degrees(35.0), 0.0};
    double residuals[24];
    uint8_t valid[24];
    void* elements = const_cast<CCalibElementList*>(&scene.elements);
    EXPECT_EQ(e.estimator.calculateError(x, 3, elements, scene.elements.size(), residuals, valid), 0);
    EXPECT_EQ(valid[0], 0);
}

TEST(CalibEstimator, ElementCountAgainstFreeValues) {
    const SCamOri truth = makeCamera(5.0, degrees(40.0), 0.0, 1.0);
    const SyntheticScene scene(truth, 0.0, 1, 2, 0);
    Estimator e;
    int status = -1;
    double rms = 0;
    SCamOri result = truth;
    CCalibElementList two;
    two.append(scene.elements[1]);
    two.append(scene.elements[2]);
    CaptureStdout();
    e.estimator.work(two, kernelApriori(truth, true), status, rms, result);
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::work(): not enough calibration elements\n");
    EXPECT_EQ(status, kEstimateTooFewElements);
    EXPECT_EQ(result.ext.tilt, 5.0 * kTestPi);
    // Three elements for three free values are enough to start.
    CaptureStdout();
    e.estimator.work(scene.elements, kernelApriori(truth, true), status, rms, result);
    GetCapturedStdout();
    EXPECT_EQ(status, kEstimateSolved);
    EXPECT_NEAR(result.ext.height, 5.0, 1e-6);
}

TEST(CalibEstimator, NotReadyAndIncompleteRecords) {
    const SCamOri truth = makeCamera(5.0, degrees(40.0), 0.0, 1.0);
    const SyntheticScene scene(truth, 0.0);
    int status = -1;
    double rms = 0;
    SCamOri result = truth;
    {
        CCalibEstWGpCalEl estimator;
        CaptureStdout();
        estimator.work(scene.elements, kernelApriori(truth, true), status, rms, result);
        EXPECT_EQ(GetCapturedStdout(),
                  "WARN: CCalibEstWGpCalEl::work(): instance was not init'd or not parameterized\n");
        EXPECT_EQ(status, kEstimateNotReady);
        EXPECT_EQ(result.intr.focal, 0.0);
    }
    {
        // A control record the solver refuses leaves the estimator without one.
        CCalibEstWGpCalEl estimator;
        ASSERT_TRUE(estimator.init());
        SLmControlParameters control;
        control.factor = 150.0;
        CaptureStdout();
        EXPECT_EQ(estimator.setParameters(&control), nullptr);
        estimator.work(scene.elements, kernelApriori(truth, true), status, rms, result);
        GetCapturedStdout();
        EXPECT_EQ(status, kEstimateNotReady);
    }
    Estimator e;
    SCamOriApriori apriori = kernelApriori(truth, true);
    apriori.initialSet.tilt = false;
    CaptureStdout();
    e.estimator.work(scene.elements, apriori, status, rms, result);
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::work(): a priori info not complete\n");
    EXPECT_EQ(status, kEstimateAprioriIncomplete);

    // Elements that could not be set up measure nothing: no starting point.
    CRCeLineInGp broken[4];
    CCalibElementList brokenList;
    for (CRCeLineInGp& line : broken) {
        line.normalizeAndSetFeatures(SPoint2d{0.5, 0.6}, SPoint2d{0.5, 0.6}, 1.0, 1.0, 1.0);
        brokenList.append(&line);
    }
    CaptureStdout();
    e.estimator.work(brokenList, kernelApriori(truth, true), status, rms, result);
    GetCapturedStdout();
    EXPECT_EQ(status, kEstimateNoSolution);
    EXPECT_EQ(result.ext.height, -9999.9);
}

TEST(CalibEstimator, EveryValueGiven) {
    struct Case {
        const char* name;
        double focal;
        bool typeFlag;
        int status;
        const char* messages;
    };
    const Case cases[] = {
        {"consistent", 1.0, true, kEstimateSolved, ""},
        {"focal length below the limit 0.099", 0.05, true, kEstimateAprioriIncomplete,
         "INFO: SCamOriApriori: limits are not set or values are not within limits\n"},
        {"type not given", 1.0, false, kEstimateAprioriIncomplete, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCamOriApriori apriori;
        apriori.setDefaults(1.0);
        apriori.known = makeCamera(5.0, degrees(40.0), degrees(3.0), c.focal, 1.0, {0.1, -0.02});
        apriori.knownSet.setAll(2);
        apriori.knownSet.type = c.typeFlag;
        Estimator e;
        int status = -1;
        double rms = -1.0;
        SCamOri result;
        CCalibElementList none;
        CaptureStdout();
        e.estimator.work(none, apriori, status, rms, result);
        EXPECT_EQ(GetCapturedStdout(), c.messages);
        EXPECT_EQ(status, c.status);
        if (c.status == kEstimateSolved) {
            EXPECT_EQ(rms, 0.0);
            EXPECT_EQ(result.ext.height, 5.0);
            EXPECT_EQ(result.intr.focal, c.focal);
            EXPECT_EQ(result.intr.coefficients.size(), 2);
        } else {
            EXPECT_EQ(result.ext.height, -9999.9);
        }
    }
}

TEST(CalibEstimator, AprioriLimitsAtTheirEdges) {
    SCamOriApriori apriori;
    CaptureStdout();
    apriori.setDefaults(1.0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(apriori.initial.ext.tilt, 0.5 * (-0.17627825445142728 + 2.1153390534171272));
    EXPECT_NEAR(apriori.initial.ext.tilt, 0.96953039948285, 1e-14);
    EXPECT_EQ(apriori.minimum.intr.focal, 0.099);
    EXPECT_EQ(apriori.maximum.intr.focal, 101.0);
    EXPECT_EQ(apriori.minimum.intr.coefficients.size(), 6);
    EXPECT_EQ(apriori.initialSet.coefficients.size(), 0);
    EXPECT_EQ(apriori.knownSet.countFree(), 7);

    struct Case {
        double height;
        double roll;
        bool within;
    };
    const Case cases[] = {
        {0.99, 0.0, false},
        {std::nextafter(std::nextafter(0.99, 1.0), 1.0), 0.0, true},
        {101.0, 0.0, true}, // the machine epsilon is below half a unit of 101: the limit itself passes
        {std::nextafter(101.0, 102.0), 0.0, false},
        {5.0, 0.7932521450314227, false},
        {5.0, -0.79325, true},
    };
    for (const Case& c : cases) {
        SCamOri orientation = apriori.initial;
        orientation.ext.height = c.height;
        orientation.ext.roll = c.roll;
        CaptureStdout();
        const bool within = apriori.areValuesWithinLimits(orientation);
        EXPECT_EQ(GetCapturedStdout().empty(), within);
        EXPECT_EQ(within, c.within) << c.height << " " << c.roll;
    }
    SCamOri withCoefficient = apriori.initial;
    withCoefficient.intr.coefficients.append(1.01);
    CaptureStdout();
    EXPECT_FALSE(apriori.areValuesWithinLimits(withCoefficient));
    GetCapturedStdout();
    withCoefficient.intr.coefficients[0] = 1.0;
    EXPECT_TRUE(apriori.areValuesWithinLimits(withCoefficient));

    CaptureStdout();
    EXPECT_FALSE(apriori.setLimits(640.0, 480.0));
    EXPECT_EQ(GetCapturedStdout(), "WARN: SCamOriApriori: limits are not set or not within mapper limits\n");
    EXPECT_EQ(apriori.maximum.intr.cy, 1.01 * 480.0) << "the limits stay as set";
    CaptureStdout();
    EXPECT_FALSE(apriori.setInitialValues(20000.0, 20000.0));
    EXPECT_EQ(GetCapturedStdout(),
              "INFO: SCamOriApriori: limits are not set or values are not within limits\n"
              "WARN: apriori orientation initl values: out of limits\n");
}

TEST(CalibEstimator, ParametersPackInOrder) {
    SCamOri orientation = makeCamera(4.0, 0.5, 0.1, 0.9, 1.0, {0.3, -0.2, 0.1});
    orientation.intr.cx = 0.45;
    SCamOriFlags known;
    known.tilt = known.cy = known.aspect = true;
    known.coefficients.append(true);
    known.coefficients.append(false);
    known.coefficients.append(false);
    EXPECT_EQ(known.countFree(), 6);
    double vector[13] = {};
    ASSERT_EQ(packParameters(orientation, known, vector, 13), 6);
    const double expected[6] = {4.0, 0.1, 0.45, 0.9, -0.2, 0.1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(vector[i], expected[i]) << i;
    }
    EXPECT_EQ(packParameters(orientation, known, vector, 2), 2);
    const double changed[6] = {7.0, -0.2, 0.55, 1.5, 0.4, 0.6};
    SCamOri target = makeCamera(1.0, 1.0, 0.0, 1.0);
    unpackParameters(changed, 6, known, target);
    EXPECT_EQ(target.ext.height, 7.0);
    EXPECT_EQ(target.ext.tilt, 1.0);
    EXPECT_EQ(target.ext.roll, -0.2);
    EXPECT_EQ(target.intr.cx, 0.55);
    EXPECT_EQ(target.intr.cy, 0.5);
    EXPECT_EQ(target.intr.focal, 1.5);
    ASSERT_EQ(target.intr.coefficients.size(), 3);
    EXPECT_EQ(target.intr.coefficients[0], 0.0);
    EXPECT_EQ(target.intr.coefficients[1], 0.4);
    EXPECT_EQ(target.intr.coefficients[2], 0.6);
}

TEST(CalibEstimator, LifecycleMessages) {
    CCalibEstWGpCalEl estimator;
    CaptureStdout();
    estimator.close();
    EXPECT_EQ(estimator.setParameters(nullptr), nullptr);
    estimator.selfCheck();
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::close(): instance was not init'd\n"
                                   "WARN: CCalibEstWGpCalEl::setParameters(): instance was not init'd\n"
                                   "WARN: CCalibEstWithGpCalEl not initialized\n");
    CaptureStdout();
    estimator.reset();
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::reset(): instance NOT initiaized\n");
    EXPECT_TRUE(estimator.isInitialized());
    CaptureStdout();
    EXPECT_FALSE(estimator.init());
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::init(): instance was already init'd\n");
    double residuals[2];
    uint8_t valid[2];
    CaptureStdout();
    EXPECT_EQ(estimator.calculateError(residuals, 1, nullptr, 0, residuals, valid), 0);
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::calculateError(): no CEs available\n");
    estimator.close();
    EXPECT_FALSE(estimator.isInitialized());
    CaptureStdout();
    EXPECT_EQ(estimator.calculateError(residuals, 1, nullptr, 2, residuals, valid), 0);
    EXPECT_EQ(GetCapturedStdout(), "WARN: CCalibEstWGpCalEl::calculateError(): instance was not init'd\n");
}

TEST(CalibEstimator, ElementAdjustedToAnOrientation) {
    const SCamOri camera = makeCamera(4.0, degrees(35.0), degrees(-6.0), 1.1);
    SceneNoise exact(0.0);
    auto line = makeLine(camera, SceneLine{{-1.0, 6.0, 0.0}, {1.0, 6.0, 0.0}}, exact, 3.0);
    ASSERT_TRUE(adjustElementToOrientation(camera, *line));
    CPointList points;
    CFeatureList features;
    line->getFeatures(points, features);
    const SPoint2d end = sceneImage(camera, SPoint3d{1.5, 6.0, 0.0});
    EXPECT_NEAR(points[1].x, end.x, 1e-12);
    EXPECT_NEAR(points[1].y, end.y, 1e-12);
    CaptureStdout();
    EXPECT_FALSE(adjustElementToOrientation(SCamOri{}, *line));
    GetCapturedStdout();
}

void expectPolyline(const CPolylineList& lines, std::initializer_list<SPoint2d> points) {
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].size(), static_cast<int>(points.size()));
    int i = 0;
    for (const SPoint2d& p : points) {
        EXPECT_NEAR(lines[0][i].x, p.x, 1e-12) << i;
        EXPECT_NEAR(lines[0][i].y, p.y, 1e-12) << i;
        ++i;
    }
}

TEST(CalibEstimator, HorizonInTheUnitSquare) {
    CPolylineList lines;
    computeHorizonLine(makeCamera(5.0, 0.0, 0.0, 1.0), lines);
    expectPolyline(lines, {{0.0, 0.5}, {1.0, 0.5}});
    computeHorizonLine(makeCamera(5.0, 0.0, kTestPi / 4.0, 1.0), lines);
    expectPolyline(lines, {{0.0, 1.0}, {1.0, 0.0}});
    // Rolled a quarter turn either way the horizon stands upright through the centre.
    computeHorizonLine(makeCamera(5.0, 0.0, kTestPi / 2.0, 1.0), lines);
    expectPolyline(lines, {{0.5, 0.0}, {0.5, 1.0}});
    computeHorizonLine(makeCamera(5.0, 0.0, -kTestPi / 2.0, 1.0), lines);
    expectPolyline(lines, {{0.5, 0.0}, {0.5, 1.0}});
    computeHorizonLine(makeCamera(5.0, kTestPi / 2.0, 0.0, 1.0), lines);
    EXPECT_EQ(lines.size(), 0);
    computeHorizonLine(makeCamera(5.0, -5.0 * kTestPi / 2.0, 0.0, 1.0), lines);
    EXPECT_EQ(lines.size(), 0) << "wrapped to -pi/2";
    computeHorizonLine(makeCamera(5.0, degrees(60.0), 0.0, 1.0), lines);
    EXPECT_EQ(lines.size(), 0) << "far above the picture";

    // A tilted, rolled camera: both ends lie on the square's sides and on the image of the far ground.
    const SCamOri camera = makeCamera(5.0, degrees(12.0), degrees(10.0), 0.8);
    computeHorizonLine(camera, lines);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].size(), 2);
    const SPoint2d farLeft = sceneImage(camera, SPoint3d{-1e7, 1e8, 0.0});
    const SPoint2d farRight = sceneImage(camera, SPoint3d{1e7, 1e8, 0.0});
    for (const SPoint2d& p : lines[0]) {
        EXPECT_TRUE(p.x == 0.0 || p.x == 1.0 || p.y == 0.0 || p.y == 1.0);
        const double cross =
            (farRight.x - farLeft.x) * (p.y - farLeft.y) - (farRight.y - farLeft.y) * (p.x - farLeft.x);
        EXPECT_NEAR(cross / std::hypot(farRight.x - farLeft.x, farRight.y - farLeft.y), 0.0, 1e-6);
    }
}

} // namespace
} // namespace MOGCC
