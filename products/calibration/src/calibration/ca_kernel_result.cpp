#include "calibration/ca_kernel_result.h"

#include "utils/spooky_hash.h"
#include "video/camera_model.h"

#include <cmath>

namespace {

bool caResultHas(const CaKernelResult& result, uint32_t bits) {
    return (result.flags & bits) == bits;
}

// The nine parameters in the order principal point x, y, field-of-view tangent, aspect, k1, k2, height,
// tilt, roll.
void caResultParameters(const CaKernelResult& result, float (&out)[9]) {
    const float values[9] = {result.principalPointX,
                             result.principalPointY,
                             result.fovTangentX,
                             result.aspect,
                             result.k1,
                             result.k2,
                             result.height,
                             result.tilt,
                             result.roll};
    for (int i = 0; i < 9; ++i) {
        out[i] = values[i];
    }
}

} // namespace

bool CaKernelResult::isCalibrationComplete(const CaKernelResult& result) {
    return caResultHas(result, kCaFlagsCompletePerspective) && result.perspectiveQualityCheck > 0.0f;
}

void CaKernelResult::getCameraModelParameters(const CaKernelResult& result,
                                              video::CameraCalibrationIntrinsics& lens,
                                              video::CameraCalibrationPose& pose) {
    if (caResultHas(result, kCaFlagDistortion)) {
        lens.distortion.type = video::kCalibrationDistortionPolynomial;
        lens.distortion.k1 = result.k1;
        lens.distortion.k2 = result.k2;
    }
    if (caResultHas(result, kCaFlagPrincipalPoint)) {
        lens.principalPoint.valid = 1;
        lens.principalPoint.x = result.principalPointX - 0.5f;
        lens.principalPoint.y = result.principalPointY - 0.5f;
    }
    if (caResultHas(result, kCaFlagFieldOfView | kCaFlagAspect)) {
        lens.fovValid = 1;
        lens.widthRatio = result.fovTangentX;
        lens.heightRatio = result.fovTangentX / result.aspect;
        lens.focalSource =
            result.input.focalLength.mode == static_cast<uint32_t>(CaParameterMode::FromCamera) ? 1 : 2;
    } else {
        lens.widthRatio = 1.0f;
        lens.heightRatio = result.imageWidth != 0 ? static_cast<float>(result.imageHeight) /
                                                        static_cast<float>(result.imageWidth)
                                                  : 1.0f;
    }
    if (caResultHas(result, kCaFlagHeight)) {
        pose.height = result.height;
        pose.heightValid = 1;
    }
    if (caResultHas(result, kCaFlagTilt | kCaFlagRoll)) {
        pose.angles[1] = result.tilt;
        pose.angles[2] = result.roll;
        pose.orientationValid = 1;
    }
    if ((result.sensor.caps & CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE) != 0) {
        lens.sensorWidth = result.sensor.effectiveSensorWidth;
        lens.sensorHeight = result.sensor.effectiveSensorHeight;
    }
}

void CaKernelResult::buildCameraModel(const CaKernelResult& result, video::CameraModel& model) {
    video::CameraCalibrationIntrinsics lens{};
    video::CameraCalibrationPose pose{};
    getCameraModelParameters(result, lens, pose);
    const float aspect = result.imageHeight != 0
                             ? static_cast<float>(result.imageWidth) / static_cast<float>(result.imageHeight)
                             : 1.0f;
    video::CameraModel::init(model, lens, pose, aspect);
}

uint64_t CaKernelResult::computeParameterHash(const CaKernelResult& result) {
    float values[9];
    caResultParameters(result, values);
    uint64_t hash1 = 0;
    uint64_t hash2 = 0;
    utils::spookyHash128(values, sizeof(values), &hash1, &hash2);
    return hash1;
}

bool CaKernelParameterSnapshot::update(CaKernelParameterSnapshot& snapshot, const CaKernelResult& result) {
    float current[9];
    caResultParameters(result, current);
    const float stored[9] = {snapshot.principalPointX,
                             snapshot.principalPointY,
                             snapshot.fovTangentX,
                             snapshot.aspect,
                             snapshot.k1,
                             snapshot.k2,
                             snapshot.height,
                             snapshot.tilt,
                             snapshot.roll};
    bool same = true;
    for (int i = 0; i < 9 && same; ++i) {
        const float limit = i < 6 ? 0.001f : 0.01f;
        same = std::fabs(stored[i] - current[i]) <= limit;
    }
    if (same) {
        return true;
    }
    snapshot = CaKernelParameterSnapshot{};
    snapshot.principalPointX = current[0];
    snapshot.principalPointY = current[1];
    snapshot.fovTangentX = current[2];
    snapshot.aspect = current[3];
    snapshot.k1 = current[4];
    snapshot.k2 = current[5];
    snapshot.height = current[6];
    snapshot.tilt = current[7];
    snapshot.roll = current[8];
    return false;
}
