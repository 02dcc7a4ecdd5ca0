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

#include "Solver/CalibElements.h"

#include <memory>
#include <vector>

namespace MOGCC {

// Ground-truth measures laid out on the ground, projected through a camera into elements.
struct SceneAngle {
    SPoint3d vertex;
    double direction; // of the first leg, about the vertical
    double angle;
    double leg1;
    double leg2;
};

struct SceneLine {
    SPoint3d from;
    SPoint3d to;
};

struct SceneVertical {
    SPoint3d foot;
    double height;
};

// Image noise added to every projected point: a fixed pseudo-random sequence, so runs repeat.
class SceneNoise {
public:
    explicit SceneNoise(double amplitude) : amplitude_(amplitude) {}
    SPoint2d operator()(SPoint2d point) {
        point.x += amplitude_ * next();
        point.y += amplitude_ * next();
        return point;
    }

private:
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    }
    double amplitude_;
    unsigned long long state_ = 0x9E3779B97F4A7C15ULL;
};

inline SPoint2d sceneImage(const SCamOri& camera, const SPoint3d& point) {
    SPoint2d image{-1.0, -1.0};
    projectPinhole(camera, point, image);
    return image;
}

inline std::unique_ptr<CRCeAngleInGp> makeAngle(const SCamOri& camera, const SceneAngle& a, SceneNoise& noise,
                                                double measured) {
    const SPoint3d end1{a.vertex.x + a.leg1 * std::cos(a.direction),
                        a.vertex.y + a.leg1 * std::sin(a.direction), 0.0};
    const SPoint3d end2{a.vertex.x + a.leg2 * std::cos(a.direction + a.angle),
                        a.vertex.y + a.leg2 * std::sin(a.direction + a.angle), 0.0};
    auto element = std::make_unique<CRCeAngleInGp>();
    element->normalizeAndSetFeatures(noise(sceneImage(camera, a.vertex)), noise(sceneImage(camera, end1)),
                                     noise(sceneImage(camera, end2)), measured, 1.0, 1.0);
    return element;
}

inline std::unique_ptr<CRCeLineInGp> makeLine(const SCamOri& camera, const SceneLine& l, SceneNoise& noise,
                                              double measured) {
    auto element = std::make_unique<CRCeLineInGp>();
    element->normalizeAndSetFeatures(noise(sceneImage(camera, l.from)), noise(sceneImage(camera, l.to)),
                                     measured, 1.0, 1.0);
    return element;
}

inline std::unique_ptr<CRCeLinePerpOnGp> makeVertical(const SCamOri& camera, const SceneVertical& v,
                                                      SceneNoise& noise, double measured) {
    auto element = std::make_unique<CRCeLinePerpOnGp>();
    element->normalizeAndSetFeatures(noise(sceneImage(camera, v.foot)),
                                     noise(sceneImage(camera, SPoint3d{v.foot.x, v.foot.y, v.height})),
                                     measured, 1.0, 1.0);
    return element;
}

} // namespace MOGCC

namespace MOGCC {

// 24 elements (8 angles, 10 ground lines, 6 vertical lines) laid out on the ground where a camera sees it,
// their marks projected through the camera with image noise. `elements` points into `owned`.
struct SyntheticScene {
    std::vector<std::unique_ptr<CRCalibElement>> owned;
    CCalibElementList elements;

    SyntheticScene(const SCamOri& camera, double noiseAmplitude, int angles = 8, int lines = 10,
                   int verticals = 6) {
        CMapper truth;
        truth.init(0);
        truth.setParameters(camera.intr, camera.ext, SOtherParams{1.0, 0.001});
        SceneNoise noise(noiseAmplitude);
        const int total = angles + lines + verticals;
        for (int i = 0; i < total; ++i) {
            // Anchors spread over the lower half of the picture, on a slanted grid.
            const SPoint2d anchor{0.12 + 0.76 * ((i * 5) % total) / (total - 1), 0.5 + 0.4 * (i % 6) / 5.0};
            if (!truth.canMapFromIpToPlaneIn3dParalToGpAtH(anchor, 0.0)) {
                continue;
            }
            const SPoint3d ground = truth.mapFromIpToPlaneIn3dParalToGpAtH(anchor, 0.0);
            const double range = std::hypot(ground.x, ground.y);
            const double direction = 0.7 * i;
            if (i < angles) {
                const double angle = degrees(60.0 + 6.0 * i);
                add(makeAngle(camera, SceneAngle{ground, direction, angle, 0.15 * range, 0.12 * range}, noise,
                              angle));
            } else if (i < angles + lines) {
                const double length = 0.2 * range;
                const SPoint3d end{ground.x + length * std::cos(direction),
                                   ground.y + length * std::sin(direction), 0.0};
                add(makeLine(camera, SceneLine{ground, end}, noise, length));
            } else {
                const double height = 0.8 + 0.2 * (i % 4);
                add(makeVertical(camera, SceneVertical{ground, height}, noise, height));
            }
        }
    }

private:
    void add(std::unique_ptr<CRCalibElement> element) {
        elements.append(element.get());
        owned.push_back(std::move(element));
    }
};

} // namespace MOGCC
