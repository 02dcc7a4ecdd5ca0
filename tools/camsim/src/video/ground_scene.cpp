#include "camsim/ground_scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace camsim {

namespace {

constexpr double kScenePi = 3.14159265358979323846;
// Points closer to the camera's plane than this are not drawn (metres).
constexpr double kSceneNearDepth = 0.2;
constexpr double kSceneGridThickness = 2.0; // pixels
constexpr double kScenePostWidth = 0.15;    // metres
constexpr uint8_t kSceneSkyU = 150;
constexpr uint8_t kScenePostU = 90;
constexpr uint8_t kScenePostV = 200;

double sceneRadians(double degrees) {
    return degrees * kScenePi / 180.0;
}

// Cuts the segment (a, b) to the picture grown by `margin` pixels (Liang-Barsky); false when none of it lies
// there.
bool clipToPicture(double& ax, double& ay, double& bx, double& by, double width, double height,
                   double margin) {
    double enter = 0.0;
    double leave = 1.0;
    const double dx = bx - ax;
    const double dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax + margin, width + margin - ax, ay + margin, height + margin - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
    }
    if (enter > leave) {
        return false;
    }
    const double x0 = ax;
    const double y0 = ay;
    ax = x0 + enter * dx;
    ay = y0 + enter * dy;
    bx = x0 + leave * dx;
    by = y0 + leave * dy;
    return true;
}

} // namespace

GroundScene::GroundScene(int width, int height, GroundSceneView view)
    : width_(width), height_(height), view_(view),
      focalPixels_(width / 2.0 / std::tan(sceneRadians(view.fieldOfViewDegrees) / 2.0)),
      sinTilt_(std::sin(sceneRadians(view.tiltDegrees))), cosTilt_(std::cos(sceneRadians(view.tiltDegrees))) {
    picture_.allocate(width, height);
    draw();
}

const std::vector<GroundPoint>& GroundScene::posts() {
    static const std::vector<GroundPoint> kPosts = {{-2, 4, 0}, {2, 4, 0}, {-3, 7, 0}, {3, 7, 0}, {0, 6, 0}};
    return kPosts;
}

double GroundScene::depthOf(const GroundPoint& p) const {
    return cosTilt_ * p.y - sinTilt_ * (p.z - view_.height);
}

std::optional<ScenePoint> GroundScene::project(const GroundPoint& p) const {
    const double depth = depthOf(p);
    if (depth < kSceneNearDepth) {
        return std::nullopt;
    }
    const double down = -sinTilt_ * p.y - cosTilt_ * (p.z - view_.height);
    return ScenePoint{(width_ / 2.0 + focalPixels_ * p.x / depth) / width_,
                      (height_ / 2.0 + focalPixels_ * down / depth) / height_};
}

void GroundScene::draw() {
    // Rows whose ray points below the horizontal see the ground.
    const double tanTilt = sinTilt_ / cosTilt_;
    for (int row = 0; row < height_; ++row) {
        const bool ground = (row + 0.5 - height_ / 2.0) / focalPixels_ > -tanTilt;
        uint8_t* luma = picture_.y.data() + static_cast<size_t>(row) * width_;
        std::fill(luma, luma + width_, ground ? kGroundLuma : kSkyLuma);
        if (row % 2 == 0 && !ground) {
            uint8_t* u = picture_.u.data() + static_cast<size_t>(row / 2) * (width_ / 2);
            std::fill(u, u + width_ / 2, kSceneSkyU);
        }
    }
    for (int x = -kGridHalfWidth; x <= kGridHalfWidth; ++x) {
        drawSegment({double(x), 0, 0}, {double(x), kGridDepth, 0}, kSceneGridThickness, kGridLuma, 128, 128);
    }
    for (int y = 0; y <= kGridDepth; ++y) {
        drawSegment({-kGridHalfWidth, double(y), 0}, {kGridHalfWidth, double(y), 0}, kSceneGridThickness,
                    kGridLuma, 128, 128);
    }
    for (const GroundPoint& base : posts()) {
        const GroundPoint top{base.x, base.y, kGroundScenePostHeight};
        const double middle = depthOf({base.x, base.y, kGroundScenePostHeight / 2.0});
        const double thickness = std::max(3.0, focalPixels_ * kScenePostWidth / middle);
        drawSegment(base, top, thickness, kPostLuma, kScenePostU, kScenePostV);
    }
}

void GroundScene::drawSegment(GroundPoint from, GroundPoint to, double thickness, uint8_t luma, uint8_t u,
                              uint8_t v) {
    // Clip to the portion in front of the camera.
    const double d0 = depthOf(from);
    const double d1 = depthOf(to);
    if (d0 < kSceneNearDepth && d1 < kSceneNearDepth) {
        return;
    }
    auto cut = [&](GroundPoint& near, double dn, const GroundPoint& far, double df) {
        const double t = (kSceneNearDepth - dn) / (df - dn);
        near = {near.x + t * (far.x - near.x), near.y + t * (far.y - near.y), near.z + t * (far.z - near.z)};
    };
    if (d0 < kSceneNearDepth) {
        cut(from, d0, to, d1);
    } else if (d1 < kSceneNearDepth) {
        cut(to, d1, from, d0);
    }
    const std::optional<ScenePoint> a = project(from);
    const std::optional<ScenePoint> b = project(to);
    if (!a || !b) {
        return;
    }
    double ax = a->x * width_;
    double ay = a->y * height_;
    double bx = b->x * width_;
    double by = b->y * height_;
    const double half = thickness / 2.0;
    if (!clipToPicture(ax, ay, bx, by, width_, height_, half + 1.0)) {
        return;
    }
    const int steps = static_cast<int>(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double cx = ax + (bx - ax) * i / steps;
        const double cy = ay + (by - ay) * i / steps;
        const int left = std::max(0, static_cast<int>(std::ceil(cx - half - 0.5)));
        const int right = std::min(width_ - 1, static_cast<int>(std::floor(cx + half - 0.5)));
        const int top = std::max(0, static_cast<int>(std::ceil(cy - half - 0.5)));
        const int bottom = std::min(height_ - 1, static_cast<int>(std::floor(cy + half - 0.5)));
        for (int row = top; row <= bottom; ++row) {
            for (int col = left; col <= right; ++col) {
                picture_.y[static_cast<size_t>(row) * width_ + col] = luma;
                const size_t chroma = static_cast<size_t>(row / 2) * (width_ / 2) + col / 2;
                picture_.u[chroma] = u;
                picture_.v[chroma] = v;
            }
        }
    }
}

} // namespace camsim
