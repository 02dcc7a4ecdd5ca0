#pragma once
// Cameras and ground-plane scenes for the tests, with a pinhole projection written out on its own so that
// the library's mapper is checked against something other than itself.

#include "Solver/Mapper.h"

#include <cmath>
#include <initializer_list>

namespace MOGCC {

inline constexpr double kTestPi = 3.14159265358979323846;

inline double degrees(double value) {
    return value * kTestPi / 180.0;
}

inline SCamOri makeCamera(double height, double tilt, double roll, double focal, double scale = 1.0,
                          std::initializer_list<double> coefficients = {}) {
    SCamOri camera;
    camera.ext = SExtOri{height, tilt, roll};
    camera.intr.type = 1;
    camera.intr.cx = 0.5 * scale;
    camera.intr.cy = 0.5 * scale;
    camera.intr.focal = focal * scale;
    camera.intr.aspect = 1.0;
    for (double c : coefficients) {
        camera.intr.coefficients.append(c);
    }
    return camera;
}

// Camera axes in the world: right (1, 0, 0); down and forward turned about X by the tilt; then the roll
// turns right and down about forward. Returns false for points behind the camera.
inline bool projectPinhole(const SCamOri& camera, const SPoint3d& point, SPoint2d& image) {
    const double st = std::sin(camera.ext.tilt);
    const double ct = std::cos(camera.ext.tilt);
    const double sr = std::sin(camera.ext.roll);
    const double cr = std::cos(camera.ext.roll);
    const double v[3] = {point.x, point.y, point.z - camera.ext.height};
    const double down[3] = {0.0, -st, -ct};
    const double forward[3] = {0.0, ct, -st};
    const double rolledRight[3] = {cr, sr * down[1], sr * down[2]};
    const double rolledDown[3] = {-sr, cr * down[1], cr * down[2]};
    auto dot = [&v](const double* axis) { return axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2]; };
    const double depth = dot(forward);
    if (depth <= 0.0) {
        return false;
    }
    image.x = camera.intr.cx + camera.intr.focal * dot(rolledRight) / depth;
    image.y = camera.intr.cy + camera.intr.aspect * camera.intr.focal * dot(rolledDown) / depth;
    return true;
}

inline SOtherParams unitScale(double margin = 0.001) {
    return SOtherParams{1.0, margin};
}

} // namespace MOGCC
