#include "math/dewarp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace math {
namespace {

constexpr float kDewarpPi = std::numbers::pi_v<float>;
constexpr float kDewarpTwoPi = 2.0f * kDewarpPi;

vec3 dewarpVec(const DewarpPlaneVector& v) {
    return {v.x, v.y, v.z};
}

void dewarpStore(DewarpPlaneVector& out, const vec3& v) {
    out.x = v.x;
    out.y = v.y;
    out.z = v.z;
}

float dewarpDot(const float row[3], const vec3& v) {
    return row[0] * v.x + row[1] * v.y + row[2] * v.z;
}

float dewarpLength(const vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// acos that tolerates the rounding of a unit vector's dot product just past ±1.
float dewarpAcos(float x) {
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

std::uint32_t dewarpJenkinsHash(std::uint32_t a) {
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

// The view direction of a view point, not normalised.
vec3 dewarpPlaneDirection(const vec2& p, const DewarpViewPlane& plane) {
    const float h = p.x - 0.5f;
    const float v = p.y - 0.5f;
    return {plane.c.x + h * plane.r.x + v * plane.u.x, plane.c.y + h * plane.r.y + v * plane.u.y,
            plane.c.z + h * plane.r.z + v * plane.u.z};
}

float dewarpDeterminant(const float m[3][4], int replaced, const vec3& column) {
    float a[3][3];
    const float rhs[3] = {column.x, column.y, column.z};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            a[row][col] = col == replaced ? rhs[row] : m[row][col];
        }
    }
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

bool dewarpPolarToPanorama(const vec2& s, const DewarpPanoramaView& view, const DewarpPanoramaLens& lens,
                           vec2& out) {
    const float zs = view.zoom * view.span;
    const float e = std::fabs(view.widthFactor) * zs;
    if (zs == 0.0f || e == 0.0f) {
        return false;
    }
    const float x = (s.x - 0.5f) * lens.aspect - lens.centreX;
    const float y = s.y - 0.5f - lens.centreY;
    const float theta = std::atan2(y, x);
    const float rho = std::sqrt(x * x + y * y);
    const float q = 1.0f - (view.span * lens.aspect * 0.5f - 0.5f + view.offsetH);
    float phi = view.widthFactor >= 0.0f ? kDewarpTwoPi * q - (theta - kDewarpPi / 2.0f)
                                         : (theta - kDewarpPi / 2.0f) - kDewarpTwoPi * ((1.0f - zs) + q);
    phi = std::fmod(phi, kDewarpTwoPi);
    if (phi < 0.0f) {
        phi += kDewarpTwoPi;
    }
    out.x = phi / (kDewarpTwoPi * zs);
    const float base = e <= 1.0f ? view.offsetV : 0.5f;
    const float rn = rho / lens.radius;
    out.y = (rn * rn - (1.0f - e) * base) / e;
    if (view.widthFactor < 0.0f) {
        out.y = 1.0f - out.y;
    }
    return true;
}

bool dewarpCylinderToPanorama(const vec2& s, const DewarpPanoramaView& view, const DewarpPanoramaLens& lens,
                              vec2& out) {
    const float y = s.y - 0.5f - lens.centreY;
    const float q = lens.radius * lens.radius - y * y;
    const float e = view.widthFactor * view.zoom;
    if (q <= 0.0f || e == 0.0f || view.zoom == 0.0f) {
        return false;
    }
    out.y = (s.y - (1.0f - view.zoom) * view.offsetV) / view.zoom;
    const float base = e >= 1.0f ? 0.5f : view.offsetH;
    out.x =
        (((s.x - 0.5f - lens.centreX) * lens.aspect) / (2.0f * std::sqrt(q)) + 0.5f - (1.0f - e) * base) / e;
    return true;
}

} // namespace

void dewarpInitLens(DewarpLens& lens, float aspect) {
    lens = DewarpLens{};
    lens.aspect = aspect;
}

void dewarpResetLensRotation(DewarpLens& lens) {
    const DewarpLens ideal;
    std::copy(&ideal.rows[0][0], &ideal.rows[0][0] + 9, &lens.rows[0][0]);
}

std::uint32_t dewarpTableHash(const DewarpTable& table) {
    std::uint32_t hash = 0;
    for (const float entry : table.entries) {
        hash ^= dewarpJenkinsHash(std::bit_cast<std::uint32_t>(entry));
    }
    return hash;
}

void dewarpBuildLinearTable(DewarpTable& table, float a, float b) {
    for (std::uint32_t i = 0; i < kDewarpTableSize; ++i) {
        table.entries[i] = float(i) * a * b / float(kDewarpTableSize);
    }
    table.hash = dewarpTableHash(table);
}

void dewarpBuildSplineTable(DewarpTable& table, const vec2* points, std::uint32_t count, float scale,
                            float range) {
    if (count > kDewarpMaxSplinePoints || count < 2 || scale == 0.0f || !std::isfinite(scale)) {
        return;
    }
    constexpr std::uint32_t kMax = kDewarpMaxSplinePoints;
    float h[kMax], a[kMax], b[kMax], c[kMax], d[kMax], l[kMax], mu[kMax], z[kMax];
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        h[i] = points[i + 1].x - points[i].x;
        if (!(h[i] > 0.0f)) {
            return; // x must increase, or the segments divide by zero
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        a[i] = points[i].y;
    }
    // Tridiagonal elimination for the second-derivative terms, both ends natural.
    l[0] = 1.0f;
    mu[0] = 0.0f;
    z[0] = 0.0f;
    for (std::uint32_t i = 1; i + 1 < count; ++i) {
        const float alpha = 3.0f / h[i] * (a[i + 1] - a[i]) - 3.0f / h[i - 1] * (a[i] - a[i - 1]);
        l[i] = 2.0f * (points[i + 1].x - points[i - 1].x) - h[i - 1] * mu[i - 1];
        mu[i] = h[i] / l[i];
        z[i] = (alpha - h[i - 1] * z[i - 1]) / l[i];
    }
    c[count - 1] = 0.0f;
    for (std::uint32_t j = count - 1; j-- > 0;) {
        c[j] = z[j] - mu[j] * c[j + 1];
        b[j] = (a[j + 1] - a[j]) / h[j] - h[j] * (c[j + 1] + 2.0f * c[j]) / 3.0f;
        d[j] = (c[j + 1] - c[j]) / (3.0f * h[j]);
    }
    const std::uint32_t lastSegment = count - 2;
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < kDewarpTableSize; ++i) {
        const float x = float(i) * range * scale / float(kDewarpTableSize);
        while (j < lastSegment && x > points[j + 1].x) {
            ++j;
        }
        const float t = x - points[j].x;
        table.entries[i] = (a[j] + b[j] * t + c[j] * t * t + d[j] * t * t * t) / scale;
    }
    table.hash = dewarpTableHash(table);
}

float dewarpLookupTable(const DewarpTable& table, float x) {
    if (x >= 255.0f / 256.0f) {
        return table.entries[kDewarpTableSize - 1];
    }
    if (!(x > 0.0f)) {
        return table.entries[0];
    }
    const float p = float(kDewarpTableSize) * x;
    const auto j = static_cast<std::uint32_t>(p);
    const float f = p - float(j);
    return (1.0f - f) * table.entries[j] + f * table.entries[j + 1];
}

void dewarpBuildIdealTables(DewarpLensData& data) {
    const float kr = data.lens.scale * data.lens.radius;
    dewarpBuildLinearTable(data.forward, kr, kDewarpPi);
    dewarpBuildLinearTable(data.inverse, kr != 0.0f ? 1.0f / kr : 0.0f, 1.0f);
}

void dewarpApplyLensDescription(DewarpLensData& data, const DewarpLensDescription& description,
                                float aspect) {
    data.lens.centreX = description.centreX;
    data.lens.centreY = description.centreY;
    // The record holds 32 pairs; a larger count from the camera is read as all of them.
    const std::uint32_t count = std::min(description.count, kDewarpLensDescriptionPairs);
    if (count < 2 || !(description.radius > 0.0f)) {
        return;
    }
    if (aspect <= 0.0f) {
        aspect = description.radius > 0.4f ? 1.6888889f : 1.0f;
    }
    const float diagonal = std::sqrt(aspect * aspect + 1.0f);
    vec2 forward[kDewarpLensDescriptionPairs];
    vec2 inverse[kDewarpLensDescriptionPairs];
    for (std::uint32_t i = 0; i < count; ++i) {
        const vec2& sample = description.samples[i];
        forward[i] = {sample.x, diagonal * sample.y};
        inverse[i] = {diagonal * sample.y, sample.x};
        // A curve that does not rise in both angle and radius cannot be inverted: keep the lens as it was.
        if (i > 0 && !(forward[i].x > forward[i - 1].x && inverse[i].x > inverse[i - 1].x)) {
            return;
        }
    }
    data.lens.aspect = aspect;
    data.lens.radius = description.radius * diagonal;
    dewarpBuildSplineTable(data.forward, forward, count, data.lens.radius, kDewarpPi);
    dewarpBuildSplineTable(data.inverse, inverse, count, data.lens.radius, 1.0f);
}

void dewarpSetupVirtualPTZPlane(DewarpViewPlane& plane, const vec3& p, float aspect, DewarpMountMode mode) {
    vec3 r;
    switch (mode) {
    case DewarpMountMode::Ceiling:
        r = (p.x == 0.0f && p.y == 0.0f) ? vec3{-p.y, p.x, 0.0f} : vec3{p.y, -p.x, 0.0f};
        break;
    case DewarpMountMode::Wall:
        r = {p.z, 0.0f, -p.x};
        break;
    default:
        r = {-p.y, p.x, 0.0f};
        break;
    }
    dewarpNormalize(r);
    vec3 u = {r.y * p.z - r.z * p.y, r.z * p.x - r.x * p.z, r.x * p.y - r.y * p.x};
    dewarpNormalize(u);
    const float rs = 2.0f * aspect;
    dewarpStore(plane.r, {r.x * rs, r.y * rs, r.z * rs});
    dewarpStore(plane.u, {u.x * 2.0f, u.y * 2.0f, u.z * 2.0f});
    dewarpStore(plane.c, p);
}

float dewarpPlaneFieldOfView(const DewarpViewPlane& plane) {
    // atan2 keeps a degenerate plane (zero vectors) at a defined 0.
    return 2.0f * std::atan2(1.5f * dewarpLength(dewarpVec(plane.r)), dewarpLength(dewarpVec(plane.c)));
}

void dewarpSetPlaneFieldOfView(DewarpViewPlane& plane, float fov) {
    const float centre = dewarpLength(dewarpVec(plane.c));
    const float tangent = std::tan(fov / 2.0f);
    if (centre == 0.0f || !(fov > 0.0f && fov < kDewarpPi) || !(tangent > 0.0f)) {
        return; // no direction to scale, or no zoom that gives this angle
    }
    const float factor = (1.5f * dewarpLength(dewarpVec(plane.r)) / tangent) / centre;
    plane.c.x *= factor;
    plane.c.y *= factor;
    plane.c.z *= factor;
}

float dewarpNormalize(vec3& v) {
    const float length = dewarpLength(v);
    if (length > 0.0f) {
        v = {v.x / length, v.y / length, v.z / length};
    }
    return length;
}

float dewarpViewPointToSphere(const vec2& viewPoint, const DewarpViewPlane& plane, const DewarpLens* lens,
                              vec3& out) {
    vec3 d = dewarpPlaneDirection(viewPoint, plane);
    const float length = dewarpNormalize(d);
    float azimuth;
    float polar;
    if (lens != nullptr) {
        polar = dewarpAcos(dewarpDot(lens->rows[2], d));
        azimuth = std::atan2(dewarpDot(lens->rows[1], d), dewarpDot(lens->rows[0], d));
    } else {
        polar = dewarpAcos(d.z);
        azimuth = std::atan2(-d.y, d.x);
    }
    out = {azimuth, polar, length};
    return azimuth;
}

float dewarpSphericalToCartesian(const vec3& s, vec3& out) {
    const float sinPolar = std::sin(s.y);
    out = {std::cos(-s.x) * sinPolar * s.z, std::sin(-s.x) * sinPolar * s.z, std::cos(s.y) * s.z};
    return out.z;
}

void dewarpViewPointToSource(const vec2& viewPoint, const DewarpViewPlane& plane, const DewarpLens& lens,
                             const DewarpTable& forward, vec2& out) {
    vec3 d = dewarpPlaneDirection(viewPoint, plane);
    dewarpNormalize(d);
    const float theta = dewarpAcos(dewarpDot(lens.rows[2], d));
    const float rn = dewarpLookupTable(forward, theta / (lens.radius * kDewarpPi));
    const float a = dewarpDot(lens.rows[1], d);
    const float b = dewarpDot(lens.rows[0], d);
    const float radial = std::sqrt(a * a + b * b);
    // On the lens axis there is no azimuth: the point is the lens centre.
    const float k = radial > 0.0f ? rn * lens.radius / radial : 0.0f;
    out.x = (k * b + lens.centreX) / lens.aspect + 0.5f;
    out.y = k * a + lens.centreY + 0.5f;
}

bool dewarpSourceToViewPoint(const vec2& source, const DewarpViewPlane& plane, const DewarpLens& lens,
                             const DewarpTable& inverse, vec2& out) {
    const float x = (source.x - 0.5f) * lens.aspect - lens.centreX;
    const float y = source.y - 0.5f - lens.centreY;
    const float rho = std::sqrt(x * x + y * y);
    const float theta = lens.radius * dewarpLookupTable(inverse, rho / lens.radius);
    const float sinTheta = std::sin(theta);
    // The lens centre looks along the axis whatever its azimuth.
    const float cx = rho > 0.0f ? x / rho : 0.0f;
    const float cy = rho > 0.0f ? y / rho : 0.0f;
    const float rows[3][4] = {{lens.rows[0][0], lens.rows[0][1], lens.rows[0][2], cx * sinTheta},
                              {lens.rows[1][0], lens.rows[1][1], lens.rows[1][2], cy * sinTheta},
                              {lens.rows[2][0], lens.rows[2][1], lens.rows[2][2], std::cos(theta)}};
    vec3 v;
    if (!dewarpSolve3x3(rows, v)) {
        return false;
    }
    const float basis[3][4] = {{plane.c.x, plane.r.x, plane.u.x, v.x},
                               {plane.c.y, plane.r.y, plane.u.y, v.y},
                               {plane.c.z, plane.r.z, plane.u.z, v.z}};
    vec3 tab;
    if (!dewarpSolve3x3(basis, tab) || !(tab.x > 0.0f)) {
        return false;
    }
    out.x = tab.y / tab.x + 0.5f;
    out.y = tab.z / tab.x + 0.5f;
    return true;
}

bool dewarpSolve3x3(const float m[3][4], vec3& out) {
    const vec3 rhs = {m[0][3], m[1][3], m[2][3]};
    const float det = dewarpDeterminant(m, -1, rhs);
    if (det == 0.0f) {
        return false;
    }
    out = {dewarpDeterminant(m, 0, rhs) / det, dewarpDeterminant(m, 1, rhs) / det,
           dewarpDeterminant(m, 2, rhs) / det};
    return true;
}

float dewarpPanoramaWidthFactor(DewarpMountMode mode, float viewAspect, float nativeAspect) {
    if (mode == DewarpMountMode::Wall) {
        return viewAspect <= nativeAspect ? 1.0f : viewAspect / nativeAspect;
    }
    const float factor = nativeAspect / (0.28f * viewAspect);
    return mode == DewarpMountMode::Ceiling ? -factor : factor;
}

bool dewarpSourceToPanoramaPoint(const vec2& source, const DewarpPanoramaView& view,
                                 const DewarpPanoramaLens& lens, vec2& out) {
    if (lens.mode == DewarpMountMode::Wall) {
        return dewarpCylinderToPanorama(source, view, lens, out);
    }
    return dewarpPolarToPanorama(source, view, lens, out);
}

void dewarpPanoramaToSourcePoint(const vec2& point, const DewarpPanoramaView& view,
                                 const DewarpPanoramaLens& lens, vec2& out) {
    if (lens.mode == DewarpMountMode::Wall) {
        const float e = view.widthFactor * view.zoom;
        const float base = e >= 1.0f ? 0.5f : view.offsetH;
        const float y = (1.0f - view.zoom) * view.offsetV + view.zoom * point.y - lens.centreY - 0.5f;
        const float q = lens.radius * lens.radius - y * y;
        const float g = q > 0.0f ? std::sqrt(q) * 2.0f * ((1.0f - e) * base + e * point.x - 0.5f) : 0.0f;
        out.x = g / lens.aspect + lens.centreX + 0.5f;
        out.y = y + lens.centreY + 0.5f;
        return;
    }
    vec2 p = point;
    if (view.widthFactor < 0.0f) {
        p = {1.0f - p.x, 1.0f - p.y};
    }
    const float e = std::fabs(view.widthFactor) * view.zoom * view.span;
    const float base = e <= 1.0f ? view.offsetV : 0.5f;
    const float t = p.y * e + (1.0f - e) * base;
    const float rn = t > 0.0f ? std::min(std::sqrt(t), 1.0f) : 0.0f;
    const float phi =
        kDewarpTwoPi * (view.zoom * p.x * view.span + view.offsetH + view.span * lens.aspect * 0.5f - 0.5f);
    out.x = (std::sin(phi) * rn * lens.radius + lens.centreX) / lens.aspect + 0.5f;
    out.y = std::cos(phi) * rn * lens.radius + lens.centreY + 0.5f;
}

DewarpMountMode dewarpMountModeFromOrientation(const vec3& orientation) {
    const float alpha = std::acos(std::clamp(std::sin(orientation.y), -1.0f, 1.0f));
    if (alpha < kDewarpPi / 4.0f) {
        return DewarpMountMode::Ceiling;
    }
    if (alpha >= 3.0f * kDewarpPi / 4.0f) {
        return DewarpMountMode::Floor;
    }
    return DewarpMountMode::Wall;
}

} // namespace math
