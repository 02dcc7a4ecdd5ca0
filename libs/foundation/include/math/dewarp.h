#pragma once

// Geometry of the fisheye dewarp views: the lens model, the angle/radius lookup tables, the view plane of a
// virtual PTZ view, and the mappings between view points and source points for virtual PTZ views and
// panoramas. The GPU dewarp stages evaluate the same mappings per pixel from the same records (the lens
// record is their 14-float lens block, the table their lens table); these functions serve hit testing,
// interaction, overlay drawing and the region reported to the camera.
//
// Conventions: source points are normalised to the decoded frame (0..1, left to right, top to bottom);
// lengths in "height units" are multiples of the frame height; view points are normalised to the view's
// rectangle; angles are radians. Every function is pure and allocates nothing.

#include "math/types.h"

#include <cstdint>

namespace math {

inline constexpr std::uint32_t kDewarpTableSize = 256;
inline constexpr std::uint32_t kDewarpMaxSplinePoints = 63;
inline constexpr std::uint32_t kDewarpLensDescriptionPairs = 32;
inline constexpr float kDewarpIdealLensScale = 0.63661975f; // 2/π: 90 degrees at the circle's rim

// 256 samples and a change hash; the render side re-uploads a table only when the hash differs from the
// one it uploaded last, or is 0, so every function that fills a table also sets its hash.
struct DewarpTable {
    float entries[kDewarpTableSize] = {};
    std::uint32_t hash = 0;
};

enum class DewarpMountMode : std::int32_t {
    Wall = 0,    // optical axis about horizontal
    Ceiling = 1, // looking down
    Floor = 2,   // looking up
};

// 14 floats, in the order the GPU stages read them.
struct DewarpLens {
    float radius = 0.5f;  // of the lens circle, height units
    float aspect = 1.0f;  // frame width / height
    float centreX = 0.0f; // lens centre offset from the frame centre, height units
    float centreY = 0.0f;
    float rows[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}; // camera frame to lens frame; row 2 is the axis
    float scale = kDewarpIdealLensScale;                   // normalised radius per radian of the ideal lens
};
static_assert(sizeof(DewarpLens) == 14 * sizeof(float));

struct DewarpLensData {
    DewarpMountMode mode = DewarpMountMode::Wall;
    DewarpLens lens;
    DewarpTable forward; // index θ / (R·π), entry ρ / R
    DewarpTable inverse; // index ρ / R, entry θ / R
};

struct DewarpPlaneVector {
    float x = 0, y = 0, z = 0;
    float spare = 0;
};

// A virtual PTZ view: view point (vx, vy) looks along c + (vx − 0.5)·r + (vy − 0.5)·u; |c| sets the zoom.
struct DewarpViewPlane {
    DewarpPlaneVector r;
    DewarpPlaneVector u;
    DewarpPlaneVector c;
};
static_assert(sizeof(DewarpViewPlane) == 12 * sizeof(float));

// The lens curve a camera sends with its frames.
struct DewarpLensDescription {
    float centreX = 0, centreY = 0; // height units
    vec2 samples[kDewarpLensDescriptionPairs] =
        {}; // (angle from the axis, radius as a fraction of the diagonal)
    std::uint32_t count = 0;
    float radius = 0; // lens circle radius as a fraction of the frame diagonal
};

// Parameters of a panorama view: zoom, horizontal and vertical offset, width factor (its sign turns a
// 360-degree panorama round) and angular span.
struct DewarpPanoramaView {
    float zoom = 1, offsetH = 0, offsetV = 0, widthFactor = 1, span = 1;
};

struct DewarpPanoramaLens {
    float radius = 0.5f, aspect = 1.0f, centreX = 0, centreY = 0;
    DewarpMountMode mode = DewarpMountMode::Wall;
};

void dewarpInitLens(DewarpLens& lens, float aspect);
void dewarpResetLensRotation(DewarpLens& lens);

std::uint32_t dewarpTableHash(const DewarpTable& table);
// entry i = i·a·b / 256.
void dewarpBuildLinearTable(DewarpTable& table, float a, float b);
// Natural cubic spline through the points (x increasing), sampled at i·range·scale/256 and divided by scale.
// Leaves the table as it was for more than 63 or fewer than 2 points, x values that do not increase, or a
// zero scale.
void dewarpBuildSplineTable(DewarpTable& table, const vec2* points, std::uint32_t count, float scale,
                            float range);
float dewarpLookupTable(const DewarpTable& table, float x);
// The ideal equidistant tables for the lens's radius and scale.
void dewarpBuildIdealTables(DewarpLensData& data);
void dewarpApplyLensDescription(DewarpLensData& data, const DewarpLensDescription& description, float aspect);

void dewarpSetupVirtualPTZPlane(DewarpViewPlane& plane, const vec3& direction, float aspect,
                                DewarpMountMode mode);
float dewarpPlaneFieldOfView(const DewarpViewPlane& plane);
void dewarpSetPlaneFieldOfView(DewarpViewPlane& plane, float fov);

// Normalises in place (a zero vector stays zero) and returns the length it had.
float dewarpNormalize(vec3& v);
// out = (azimuth, polar, length of the unnormalised direction); returns the azimuth. Without a lens the
// camera frame's own axes are used.
float dewarpViewPointToSphere(const vec2& viewPoint, const DewarpViewPlane& plane, const DewarpLens* lens,
                              vec3& out);
// (azimuth, polar, radius) to a direction; returns its z.
float dewarpSphericalToCartesian(const vec3& spherical, vec3& out);
// A direction on the lens axis maps to the lens centre.
void dewarpViewPointToSource(const vec2& viewPoint, const DewarpViewPlane& plane, const DewarpLens& lens,
                             const DewarpTable& forward, vec2& out);
// False when the direction lies behind the view or the plane is degenerate.
bool dewarpSourceToViewPoint(const vec2& source, const DewarpViewPlane& plane, const DewarpLens& lens,
                             const DewarpTable& inverse, vec2& out);
// Cramer's rule on an augmented 3 × 4 matrix; false when the determinant is exactly 0.
bool dewarpSolve3x3(const float m[3][4], vec3& out);

float dewarpPanoramaWidthFactor(DewarpMountMode mode, float viewAspect, float nativeAspect);
// Polar unwrap for Ceiling and Floor, cylindrical for Wall. False for rows outside the lens circle (Wall)
// and for a panorama of zero zoom, span or width factor.
bool dewarpSourceToPanoramaPoint(const vec2& source, const DewarpPanoramaView& view,
                                 const DewarpPanoramaLens& lens, vec2& out);
void dewarpPanoramaToSourcePoint(const vec2& point, const DewarpPanoramaView& view,
                                 const DewarpPanoramaLens& lens, vec2& out);

// From the camera's three orientation angles; only the tilt (the second, positive below the horizon) counts.
DewarpMountMode dewarpMountModeFromOrientation(const vec3& orientation);

} // namespace math
