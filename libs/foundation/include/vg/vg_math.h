#pragma once

// Fast scalar maths of the vector renderer: short polynomials in place of the C library's functions, used
// by the path builder, the stroker, the fills, gradients and the font blur. All in f32.

#include <cstdint>

namespace vg {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;

// Arc cosine of x in [-1, 1]; not-a-number outside.
float fastAcos(float x);
// Angle of the vector (x, y) in [-pi, pi]; 0 for the zero vector.
float fastAtan2(float y, float x);
float fastCos(float x);
inline float fastSin(float x) {
    return fastCos(x - kHalfPi);
}
float fastExp(float x);
// Largest integral value not above x; valid while |x| < 2^31.
float floorFloat(float x);
inline float ceilFloat(float x) {
    return -floorFloat(-x);
}

// Orthographic projection into m (16 floats, column-major, translation in elements 12 to 14).
void makeOrthoProjection(float* m, float left, float right, float bottom, float top, float zNear, float zFar,
                         float offset, bool homogeneousDepth);

// Segment counts: ceil of a positive value, truncated to an unsigned count. Not-a-number, negative and
// huge values are brought into [0, kMaxSegmentCount] so that no conversion overflows and no degenerate
// radius asks for millions of vertices.
inline constexpr std::uint32_t kMaxSegmentCount = 4096;
std::uint32_t segmentCount(float value);
// The same bounds for a count that is truncated instead of rounded up.
std::uint32_t truncatedCount(float value);

// (x, y) scaled to unit length with an approximate reciprocal square root and one Newton step; a vector
// whose squared length is below 1e-5 becomes the zero vector.
void normalizeFast(float& x, float& y);

} // namespace vg
