#pragma once

// The value types of the single-precision maths library. Angles are radians; the conventions are
// right-handed, and a camera looks along its -z axis.

namespace math {

struct vec2 {
    float x, y;
};

struct vec3 {
    float x, y, z;
};

struct vec4 {
    float x, y, z, w;
};

// Rotation quaternion, vector component first.
struct quat {
    float x, y, z, w;
};

// 16 floats in column-major order: element column × 4 + row; elements 12, 13 and 14 hold the translation.
// Vectors are columns multiplied on the right (v' = M × v).
struct alignas(16) mat4 {
    float m[16];

    float& at(int row, int column) { return m[column * 4 + row]; }
    float at(int row, int column) const { return m[column * 4 + row]; }
};

struct aabb {
    vec3 min, max;
};

} // namespace math
