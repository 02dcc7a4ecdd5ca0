// A still picture for calibrating against: a camera of known height, tilt and field of view looking at a
// level ground with a grid of 1 m squares and a few posts 2 m tall standing on grid corners, drawn through
// a pinhole (no lens distortion, no roll). The world is in metres: x to the right, y forward along the
// ground, z up; the camera stands at (0, 0, height) and looks along +y, lowered by the tilt.
#pragma once

#include "camsim/test_pattern.h"

#include <optional>
#include <vector>

namespace camsim {

struct GroundSceneView {
    double height = 3.0;              // metres above the ground
    double tiltDegrees = 30.0;        // below the horizontal
    double fieldOfViewDegrees = 60.0; // across the picture's width
};

inline constexpr double kGroundSceneSquare = 1.0;     // metres between grid lines
inline constexpr double kGroundScenePostHeight = 2.0; // metres

struct GroundPoint {
    double x = 0;
    double y = 0;
    double z = 0;
};

// A point of the picture, x and y from 0 to 1 across its width and down its height.
struct ScenePoint {
    double x = 0;
    double y = 0;
};

class GroundScene {
public:
    GroundScene(int width, int height, GroundSceneView view = {});

    // Where a world point appears; empty when it lies behind the camera.
    std::optional<ScenePoint> project(const GroundPoint& point) const;
    // The ground positions of the posts.
    static const std::vector<GroundPoint>& posts();
    // The grid lines run along whole metres for |x| up to this and y from 0 to kGridDepth.
    static constexpr int kGridHalfWidth = 12;
    static constexpr int kGridDepth = 20;

    // The picture, drawn once at construction.
    const YuvFrame& picture() const { return picture_; }
    void render(YuvFrame& out) const { out = picture_; }

    static constexpr uint8_t kSkyLuma = 200;
    static constexpr uint8_t kGroundLuma = 90;
    static constexpr uint8_t kGridLuma = 235;
    static constexpr uint8_t kPostLuma = 30;

private:
    void draw();
    // A segment of the world drawn `thickness` pixels wide, the portion behind the camera left out.
    void drawSegment(GroundPoint from, GroundPoint to, double thickness, uint8_t luma, uint8_t u, uint8_t v);
    double depthOf(const GroundPoint& point) const;

    int width_;
    int height_;
    GroundSceneView view_;
    double focalPixels_;
    double sinTilt_;
    double cosTilt_;
    YuvFrame picture_;
};

} // namespace camsim
