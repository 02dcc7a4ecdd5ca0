#pragma once
// Synthetic camera views for the calibration kernel's tests and benchmarks: a camera of known height, tilt,
// roll, field of view and radial lens, and 8 angles, 8 ground lines and 8 vertical lines on the ground it
// sees, drawn through the lens with a little noise; the lens either entered or to be found from straight
// structures drawn through it. The projection is written out here on its own, so that the kernel is checked
// against something other than itself.

#include "data/ca_kernel_input.h"

#include <cmath>
#include <cstdint>

namespace ca_synthetic {

inline constexpr double kPerspectivePi = 3.14159265358979323846;
inline constexpr uint32_t kPerspectiveWidth = 1280;
inline constexpr uint32_t kPerspectiveHeight = 960;

inline double perspectiveDegrees(double value) {
    return value * kPerspectivePi / 180.0;
}

// The picture a scene is drawn on.
struct PerspectivePicture {
    uint32_t width = kPerspectiveWidth;
    uint32_t height = kPerspectiveHeight;

    double aspect() const { return static_cast<double>(width) / height; }
};

// A camera as the kernel should find it, and its lens.
struct PerspectiveCamera {
    double height;
    double tilt;
    double roll;
    double fovTangentX; // picture width / focal length
    double k1 = 0;
    double k2 = 0;
};

// The radial lens written out on its own: normalised coordinates u = 2x - 1, v = (2y - 1) / aspect around
// the picture centre; the ideal radius of an image radius r is r (1 + k1 r^2 + k2 r^4).
struct PerspectiveLens {
    double k1 = 0;
    double k2 = 0;
    double aspect = static_cast<double>(kPerspectiveWidth) / kPerspectiveHeight;

    void undistort(double& x, double& y) const {
        const double u = 2.0 * x - 1.0;
        const double v = (2.0 * y - 1.0) / aspect;
        const double r2 = u * u + v * v;
        const double s = 1.0 + k1 * r2 + k2 * r2 * r2;
        x = (s * u + 1.0) / 2.0;
        y = (s * v * aspect + 1.0) / 2.0;
    }
    // The image point of an ideal point: the radius found by bisection.
    void distort(double& x, double& y) const {
        const double u = 2.0 * x - 1.0;
        const double v = (2.0 * y - 1.0) / aspect;
        const double ideal = std::sqrt(u * u + v * v);
        if (ideal == 0.0) {
            return;
        }
        double low = 0;
        double high = 2.0 * ideal;
        for (int i = 0; i < 80; ++i) {
            const double r = 0.5 * (low + high);
            (r * (1.0 + k1 * r * r + k2 * r * r * r * r) < ideal ? low : high) = r;
        }
        const double s = 0.5 * (low + high) / ideal;
        x = (s * u + 1.0) / 2.0;
        y = (s * v * aspect + 1.0) / 2.0;
    }
};

struct PerspectiveWorld {
    double x;
    double y;
    double z;
};

// A pinhole camera in the frame the estimator works in: the undistorted picture scaled to the unit square,
// principal point in its middle. The camera stands at (0, 0, height) and looks along +y, lowered by the
// tilt; the roll turns the picture about the optical axis.
class PerspectiveScene {
public:
    PerspectiveScene(const PerspectiveCamera& camera, double noise, PerspectivePicture picture = {})
        : camera_(camera), lens_{camera.k1, camera.k2, picture.aspect()}, noise_(noise),
          aspect_(picture.aspect()) {
        double x0 = 0;
        double y0 = 0;
        double x1 = 1;
        double y1 = 1;
        lens_.undistort(x0, y0);
        lens_.undistort(x1, y1);
        extentX_ = x1 - x0;
        extentY_ = y1 - y0;
        centreX_ = 0.5 * (x0 + x1);
        centreY_ = 0.5 * (y0 + y1);
        focal_ = 1.0 / (camera.fovTangentX * extentX_);
        const double st = std::sin(camera.tilt);
        const double ct = std::cos(camera.tilt);
        const double sr = std::sin(camera.roll);
        const double cr = std::cos(camera.roll);
        const PerspectiveWorld down{0.0, -st, -ct};
        forward_ = {0.0, ct, -st};
        right_ = {cr, sr * down.y, sr * down.z};
        downAxis_ = {-sr, cr * down.y, cr * down.z};
    }

    // The drawn (distorted, noisy) image point of a world point.
    CaPoint image(const PerspectiveWorld& p, bool noisy = true) {
        const PerspectiveWorld v{p.x, p.y, p.z - camera_.height};
        const double depth = dot(forward_, v);
        double x = (0.5 + focal_ * dot(right_, v) / depth - 0.5) * extentX_ + centreX_;
        double y = (0.5 + aspect() * focal_ * dot(downAxis_, v) / depth - 0.5) * extentY_ + centreY_;
        lens_.distort(x, y);
        if (!noisy) {
            return {static_cast<float>(x), static_cast<float>(y)};
        }
        return {static_cast<float>(x + noise_ * next()), static_cast<float>(y + noise_ * next())};
    }

    // The ground point seen at the estimator-frame point (u, v).
    PerspectiveWorld ground(double u, double v) const {
        const double a = (u - 0.5) / focal_;
        const double b = (v - 0.5) / (aspect() * focal_);
        const PerspectiveWorld d{forward_.x + a * right_.x + b * downAxis_.x,
                                 forward_.y + a * right_.y + b * downAxis_.y,
                                 forward_.z + a * right_.z + b * downAxis_.z};
        const double t = -camera_.height / d.z;
        return {t * d.x, t * d.y, 0.0};
    }

    double aspect() const { return aspect_; }

    const PerspectiveLens& lens() const { return lens_; }

private:
    static double dot(const PerspectiveWorld& a, const PerspectiveWorld& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    }

    PerspectiveCamera camera_;
    PerspectiveLens lens_;
    double noise_;
    double aspect_;
    double extentX_ = 1;
    double extentY_ = 1;
    double centreX_ = 0.5;
    double centreY_ = 0.5;
    double focal_ = 1;
    PerspectiveWorld forward_{};
    PerspectiveWorld right_{};
    PerspectiveWorld downAxis_{};
    unsigned long long state_ = 0x9E3779B97F4A7C15ULL;
};

enum class PerspectiveLensGiven { Entered, FromLines, FromFourLines };

// 8 angles, 8 ground lines and 8 vertical lines on the ground the camera sees, drawn through the lens; the
// lens either entered or to be found from three straight structures.
inline CaKernelInput perspectiveSceneInput(const PerspectiveCamera& camera, PerspectiveLensGiven lensGiven,
                                           double noise = 3e-4, PerspectivePicture picture = {}) {
    PerspectiveScene scene(camera, noise, picture);
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = picture.width;
    input.imageHeight = picture.height;
    if (lensGiven == PerspectiveLensGiven::Entered) {
        input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), static_cast<float>(camera.k1),
                            static_cast<float>(camera.k2)};
    } else {
        CaPolylineSet& lines = input.polylines;
        lines.referenceWidth = picture.width;
        lines.referenceHeight = picture.height;
        // Ends of the structures in the undistorted picture's frame, distorted point by point.
        const CaPoint ends[4][2] = {{{0.06f, 0.1f}, {0.94f, 0.12f}},
                                    {{0.05f, 0.88f}, {0.95f, 0.9f}},
                                    {{0.08f, 0.07f}, {0.1f, 0.93f}},
                                    {{0.91f, 0.08f}, {0.93f, 0.92f}}};
        const uint32_t count = lensGiven == PerspectiveLensGiven::FromFourLines ? 4 : 3;
        for (uint32_t i = 0; i < count; ++i) {
            CaPolyline line;
            line.elementId = 90 + i;
            line.pointCount = 12;
            for (uint32_t j = 0; j < line.pointCount; ++j) {
                double x = ends[i][0].x + (ends[i][1].x - ends[i][0].x) * (j / 11.0);
                double y = ends[i][0].y + (ends[i][1].y - ends[i][0].y) * (j / 11.0);
                scene.lens().distort(x, y);
                line.points[j] = {static_cast<float>(x), static_cast<float>(y)};
            }
            lines.lines[lines.lineCount++] = line;
        }
    }
    CaElementSet& elements = input.elements;
    elements.referenceWidth = picture.width;
    elements.referenceHeight = picture.height;
    for (uint32_t i = 0; i < 24; ++i) {
        const double u = 0.2 + 0.6 * ((i * 5) % 24) / 23.0;
        const double v = 0.55 + 0.35 * (i % 6) / 5.0;
        const PerspectiveWorld g = scene.ground(u, v);
        const double range = std::hypot(g.x, g.y);
        const double direction = 0.7 * i;
        if (i < 8) {
            // A direction on the ground whose picture is an angle the drawing checks accept (45 to 135
            // degrees on the screen).
            const double angle = perspectiveDegrees(70.0 + 4.0 * i);
            auto ends = [&](double turn, PerspectiveWorld& end1, PerspectiveWorld& end2) {
                end1 = {g.x + 0.1 * range * std::cos(turn), g.y + 0.1 * range * std::sin(turn), 0};
                end2 = {g.x + 0.08 * range * std::cos(turn + angle),
                        g.y + 0.08 * range * std::sin(turn + angle), 0};
            };
            PerspectiveWorld end1{};
            PerspectiveWorld end2{};
            for (int k = 0; k < 25; ++k) {
                ends(direction + 0.25 * k, end1, end2);
                const CaPoint a = scene.image(end1, false);
                const CaPoint b = scene.image(g, false);
                const CaPoint c = scene.image(end2, false);
                const double screen =
                    std::fabs(std::remainder(std::atan2((c.y - b.y) / scene.aspect(), c.x - b.x) -
                                                 std::atan2((a.y - b.y) / scene.aspect(), a.x - b.x),
                                             2.0 * kPerspectivePi));
                if (screen > perspectiveDegrees(55.0) && screen < perspectiveDegrees(125.0)) {
                    break;
                }
            }
            const CaPoint a = scene.image(end1);
            const CaPoint b = scene.image(g);
            const CaPoint c = scene.image(end2);
            elements.angles[elements.angleCount++] = {
                a.x, a.y, b.x, b.y, c.x, c.y, static_cast<float>(angle), 0, 100 + i};
        } else if (i < 16) {
            const double length = 0.15 * range;
            const PerspectiveWorld end{g.x + length * std::cos(direction), g.y + length * std::sin(direction),
                                       0};
            const CaPoint a = scene.image(g);
            const CaPoint b = scene.image(end);
            elements.groundLines[elements.groundLineCount++] = {
                a.x, a.y, b.x, b.y, static_cast<float>(length), 0, 200 + i};
        } else {
            const double tall = 0.8 + 0.3 * (i % 4);
            const CaPoint a = scene.image(g);
            const CaPoint b = scene.image({g.x, g.y, tall});
            elements.verticalLines[elements.verticalLineCount++] = {
                a.x, a.y, b.x, b.y, static_cast<float>(tall), 0, 300 + i};
        }
    }
    return input;
}

} // namespace ca_synthetic
