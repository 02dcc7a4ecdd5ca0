#pragma once
// Constants the calibration's sources share: accent colours of the UI style's fixed palette and the matrix
// between the GL camera's axes and the calibration's camera axes. Set before main and never changed.

#include "math/types.h"
#include "ui/graphics_types.h"

// Palette entry 12 (white) and 10 (amber, #FCAF17) of UIStyle::getCorporateColor.
extern const UIColor kCalibrationWhite;
extern const UIColor kCalibrationAmber;

// Maps a direction (x, y, z) of a camera frame with x right, y up and the view along -z to (-z, -x, y): x
// along the view, y to the left, z up. No translation, so multiplied onto the right of a placement it leaves
// the placement's translation as it is. Column-major.
inline constexpr math::mat4 kAxesFromGLCamera = {{0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}};
