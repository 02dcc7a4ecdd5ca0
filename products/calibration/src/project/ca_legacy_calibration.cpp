#include "project/ca_legacy_calibration.h"

#include <cmath>

namespace {

constexpr float kCaLegacyBirdsEyeTilt = 1.5707964f; // pi / 2 as f32
constexpr float kCaLegacyNearTilt = 0.5235988f;     // pi / 6 as f32
constexpr uint32_t kCaLegacyPerspective = 0;
constexpr uint32_t kCaLegacyBirdsEye = 1;

CaKnownParam caLegacyKnown(float value) {
    return CaKnownParam{2, value};
}

CaLineElement caLegacyLine(const video::CameraCalibrationLine& line) {
    CaLineElement element;
    element.x0 = line.x1;
    element.y0 = line.y1;
    element.x1 = line.x2;
    element.y1 = line.y2;
    element.length = line.length;
    return element;
}

} // namespace

void applyLegacyCalibration(CaProjectView* view, const video::CameraCalibrationElements& elements,
                            const video::CameraCalibrationPose& pose) {
    if (pose.orientationValid != 0) {
        const float tilt = std::fabs(pose.angles[1]);
        if (tilt >= kCaLegacyBirdsEyeTilt) {
            view->scenario = kCaLegacyBirdsEye;
            view->scenario_range = 1;
        } else {
            view->scenario = kCaLegacyPerspective;
            view->scenario_range = tilt >= kCaLegacyNearTilt ? 1 : 3;
        }
    }
    view->scenario_option = 1;
    view->distortion_mode = CaKnownParam{2, 0};
    if (elements.focalLengthMm.known != 0) {
        view->focal_length = caLegacyKnown(elements.focalLengthMm.value);
    }
    if (elements.height.known != 0) {
        view->height = caLegacyKnown(elements.height.value);
    }
    if (elements.roll.known != 0) {
        view->roll = caLegacyKnown(pose.angles[2]);
    }
    if (elements.tilt.known != 0) {
        view->tilt = caLegacyKnown(pose.angles[1]);
    }
    const uint32_t cap = video::kCameraCalibrationMaxElements;
    for (uint32_t i = 0; i < elements.groundLineCount && i < cap; ++i) {
        view->ground_lines.push_back(caLegacyLine(elements.groundLines[i]));
    }
    for (uint32_t i = 0; i < elements.verticalLineCount && i < cap; ++i) {
        view->vertical_lines.push_back(caLegacyLine(elements.verticalLines[i]));
    }
    for (uint32_t i = 0; i < elements.angleCount && i < cap; ++i) {
        const video::CameraCalibrationAnglePoints& points = elements.angles[i];
        CaAngleElement angle;
        angle.x0 = points.x[0];
        angle.y0 = points.y[0];
        angle.x1 = points.x[1];
        angle.y1 = points.y[1];
        angle.x2 = points.x[2];
        angle.y2 = points.y[2];
        view->angles.push_back(angle);
    }
}

bool importLegacyCalibration(const uint8_t* data, uint32_t size, CaProjectView* view) {
    video::CameraCalibrationElements elements;
    if (!video::parseCalibrationElements(data, size, elements)) {
        return false;
    }
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    // A blob whose lens or pose records are damaged still gives its elements.
    (void)video::parseCameraCalibration(data, size, intrinsics, pose, nullptr);
    applyLegacyCalibration(view, elements, pose);
    return true;
}

bool legacyCalibrationHasContent(const video::CameraCalibrationElements& elements) {
    return elements.groundLineCount != 0 || elements.verticalLineCount != 0 || elements.angleCount != 0 ||
           elements.height.known != 0 || elements.tilt.known != 0 || elements.roll.known != 0 ||
           elements.focalLengthMm.known != 0;
}
