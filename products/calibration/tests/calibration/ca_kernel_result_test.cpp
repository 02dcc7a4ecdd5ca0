#include "calibration/ca_kernel_result.h"
#include "utils/spooky_hash.h"
#include "video/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

CaKernelResult solvedResult() {
    CaKernelResult result;
    result.flags = kCaFlagsCompletePerspective | kCaFlagDistortion | kCaFlagPrincipalPoint;
    result.imageWidth = 1920;
    result.imageHeight = 1080;
    result.principalPointX = 0.52f;
    result.principalPointY = 0.47f;
    result.fovTangentX = 1.2f;
    result.aspect = 1920.0f / 1080.0f;
    result.k1 = 0.1f;
    result.k2 = 0.02f;
    result.height = 4.0f;
    result.tilt = -0.6f;
    result.roll = 0.05f;
    result.perspectiveQuality = 0.8f;
    result.perspectiveQualityCheck = 0.8f;
    return result;
}

TEST(CaKernelResult, InitialValues) {
    const CaKernelResult result;
    EXPECT_EQ(result.serial, 0u);
    EXPECT_EQ(result.flags, 0u);
    EXPECT_EQ(result.principalPointX, 0.5f);
    EXPECT_EQ(result.principalPointY, 0.5f);
    EXPECT_EQ(result.aspect, 1.0f);
    EXPECT_EQ(result.known.principalPointX, 0.5f);
    EXPECT_EQ(result.known.aspect, 1.0f);
    EXPECT_EQ(result.sensor.distortionScale, 1.0f);
    EXPECT_EQ(result.input.verification.aspect, 1.0f);
    EXPECT_EQ(result.evaluation, nullptr);
    EXPECT_EQ(result.hullCount, 0u);
}

TEST(CaKernelResult, CompleteNeedsEveryPerspectiveFlagAndAQuality) {
    CaKernelResult result = solvedResult();
    EXPECT_TRUE(CaKernelResult::isCalibrationComplete(result));
    result.perspectiveQualityCheck = 0.0f;
    EXPECT_FALSE(CaKernelResult::isCalibrationComplete(result));
    result = solvedResult();
    result.perspectiveQuality = 0.0f; // the completeness test reads the second value
    EXPECT_TRUE(CaKernelResult::isCalibrationComplete(result));
    for (uint32_t bit : {kCaFlagFieldOfView, kCaFlagAspect, kCaFlagHeight, kCaFlagTilt, kCaFlagRoll}) {
        result = solvedResult();
        result.flags &= ~bit;
        EXPECT_FALSE(CaKernelResult::isCalibrationComplete(result)) << bit;
    }
}

TEST(CaKernelResult, CameraModelParametersOfASolvedResult) {
    CaKernelResult result = solvedResult();
    result.input.focalLength.mode = 1;
    result.sensor.caps = CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE;
    result.sensor.effectiveSensorWidth = 5800;
    result.sensor.effectiveSensorHeight = 3300;
    video::CameraCalibrationIntrinsics lens{};
    video::CameraCalibrationPose pose{};
    CaKernelResult::getCameraModelParameters(result, lens, pose);
    EXPECT_EQ(lens.distortion.type, video::kCalibrationDistortionPolynomial);
    EXPECT_EQ(lens.distortion.k1, 0.1f);
    EXPECT_EQ(lens.distortion.k2, 0.02f);
    EXPECT_EQ(lens.principalPoint.valid, 1);
    EXPECT_FLOAT_EQ(lens.principalPoint.x, 0.52f - 0.5f);
    EXPECT_FLOAT_EQ(lens.principalPoint.y, 0.47f - 0.5f);
    EXPECT_EQ(lens.fovValid, 1);
    EXPECT_EQ(lens.widthRatio, 1.2f);
    EXPECT_FLOAT_EQ(lens.heightRatio, 1.2f * 1080.0f / 1920.0f);
    EXPECT_EQ(lens.focalSource, 1);
    EXPECT_EQ(lens.sensorWidth, 5800u);
    EXPECT_EQ(lens.sensorHeight, 3300u);
    EXPECT_EQ(pose.heightValid, 1);
    EXPECT_EQ(pose.height, 4.0f);
    EXPECT_EQ(pose.orientationValid, 1);
    EXPECT_EQ(pose.angles[1], -0.6f);
    EXPECT_EQ(pose.angles[2], 0.05f);

    result.input.focalLength.mode = 2;
    CaKernelResult::getCameraModelParameters(result, lens, pose);
    EXPECT_EQ(lens.focalSource, 2);
}

TEST(CaKernelResult, WithoutFieldOfViewTheModelGetsAUnitTangent) {
    for (uint32_t missing : {kCaFlagFieldOfView, kCaFlagAspect}) {
        CaKernelResult result = solvedResult();
        result.flags &= ~(missing | kCaFlagTilt);
        video::CameraCalibrationIntrinsics lens{};
        lens.fovValid = 7; // the caller's value stays
        video::CameraCalibrationPose pose{};
        CaKernelResult::getCameraModelParameters(result, lens, pose);
        EXPECT_EQ(lens.fovValid, 7);
        EXPECT_EQ(lens.focalSource, 0);
        EXPECT_EQ(lens.widthRatio, 1.0f);
        EXPECT_FLOAT_EQ(lens.heightRatio, 1080.0f / 1920.0f);
        EXPECT_EQ(pose.orientationValid, 0); // tilt and roll go together
        EXPECT_EQ(lens.sensorWidth, 0u);
    }
}

TEST(CaKernelResult, BuildsTheCameraModel) {
    const CaKernelResult result = solvedResult();
    auto model = std::make_unique<video::CameraModel>();
    CaKernelResult::buildCameraModel(result, *model);
    EXPECT_NEAR(model->focalLength, 1.0f / 1.2f, 1e-5f);
    EXPECT_FLOAT_EQ(model->sensor.height, 1080.0f / 1920.0f);
    EXPECT_FLOAT_EQ(model->sensor.principalPointX, 0.52f);
    EXPECT_EQ(model->sensor.k1, 0.1f);
    EXPECT_EQ(model->heightValid, 1);
    EXPECT_EQ(model->height, 4.0f);
}

TEST(CaKernelResult, ParameterHashCoversTheNineParameters) {
    CaKernelResult result = solvedResult();
    const float values[9] = {0.52f, 0.47f, 1.2f, 1920.0f / 1080.0f, 0.1f, 0.02f, 4.0f, -0.6f, 0.05f};
    EXPECT_EQ(CaKernelResult::computeParameterHash(result), utils::spookyHash64(values, sizeof(values), 0));
    const uint64_t before = CaKernelResult::computeParameterHash(result);
    result.serial = 99; // not a parameter
    result.flags = 0;
    EXPECT_EQ(CaKernelResult::computeParameterHash(result), before);
    result.roll = 0.0500001f;
    EXPECT_NE(CaKernelResult::computeParameterHash(result), before);
}

TEST(CaKernelParameterSnapshot, KeepsPositionsWhileTheParametersStayClose) {
    struct Case {
        const char* name;
        float CaKernelResult::*field;
        float delta;
        bool kept;
    };
    const Case cases[] = {
        {"height within 0.01", &CaKernelResult::height, 0.01f, true},
        {"height beyond 0.01", &CaKernelResult::height, 0.0101f, false},
        {"roll within 0.01", &CaKernelResult::roll, -0.01f, true},
        {"principal point within 0.001", &CaKernelResult::principalPointX, 0.001f, true},
        {"principal point beyond 0.001", &CaKernelResult::principalPointX, 0.0011f, false},
        {"k2 beyond 0.001", &CaKernelResult::k2, 0.002f, false},
    };
    for (const Case& c : cases) {
        CaKernelResult base;
        base.principalPointX = 0.0f; // exact steps from zero
        CaKernelParameterSnapshot snapshot;
        snapshot.principalPointX = 0.0f;
        snapshot.positionCount = 2;
        snapshot.positions[1] = {1.0f, 2.0f, 0.0f};
        CaKernelResult result = base;
        result.*c.field += c.delta;
        EXPECT_EQ(CaKernelParameterSnapshot::update(snapshot, result), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(snapshot.positionCount, 2u) << c.name;
            EXPECT_EQ(snapshot.positions[1].y, 2.0f) << c.name;
        } else {
            EXPECT_EQ(snapshot.positionCount, 0u) << c.name;
            EXPECT_EQ(snapshot.positions[1].y, 0.0f) << c.name;
            EXPECT_EQ(snapshot.principalPointX, result.principalPointX) << c.name;
            EXPECT_EQ(snapshot.height, result.height) << c.name;
            EXPECT_EQ(snapshot.aspect, 1.0f) << c.name;
        }
    }
}

} // namespace
