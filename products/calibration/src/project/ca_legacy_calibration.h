#pragma once
// Calibrations kept outside a project: the legacy calibration file (".clb", a camera's calibration blob)
// and a camera's stored calibration slots. Their ground lines, vertical lines, angles and known values are
// appended to a project view, from which the stages take them. Main thread only.

#include "project/ca_project_data.h"
#include "video/camera_calibration.h"

#include <cstdint>

// Maps the elements and the pose into `view`: the scenario only when the pose's orientation is valid,
// known values only when their flags are set, elements appended (element ids 0, angle values 0).
void applyLegacyCalibration(CaProjectView* view, const video::CameraCalibrationElements& elements,
                            const video::CameraCalibrationPose& pose);

// True when the blob held calibration elements, which were then applied to `view`.
bool importLegacyCalibration(const uint8_t* data, uint32_t size, CaProjectView* view);

// Whether a stored slot has anything to import: elements or a known value.
bool legacyCalibrationHasContent(const video::CameraCalibrationElements& elements);
