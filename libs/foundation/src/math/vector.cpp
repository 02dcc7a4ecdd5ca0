#include "math/vector.h"

#include <cmath>

namespace math {

void vec2Normalize(vec2& out, const vec2& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    out = {v.x / length, v.y / length};
}

void vec3Normalize(vec3& out, const vec3& v) {
    const float length = vec3Length(v);
    out = {v.x / length, v.y / length, v.z / length};
}

float vec3Dot(const vec3& a, const vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3 vec3Cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec3Length(const vec3& v) {
    return std::sqrt(vec3Dot(v, v));
}

vec4 mat4Transform(const mat4& m, const vec4& v) {
    vec4 r;
    r.x = m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12] * v.w;
    r.y = m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13] * v.w;
    r.z = m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14] * v.w;
    r.w = m.m[3] * v.x + m.m[7] * v.y + m.m[11] * v.z + m.m[15] * v.w;
    return r;
}

float cotangent(float x) {
    return 1.0f / std::tan(x);
}

} // namespace math
