#pragma once

#include "math/types.h"

namespace math {

// v / length(v); a zero vector gives non-finite components.
void vec2Normalize(vec2& out, const vec2& v);
void vec3Normalize(vec3& out, const vec3& v);

float vec3Dot(const vec3& a, const vec3& b);
vec3 vec3Cross(const vec3& a, const vec3& b);
float vec3Length(const vec3& v);

// M × v.
vec4 mat4Transform(const mat4& m, const vec4& v);

// 1 / tan x.
float cotangent(float x);

} // namespace math
