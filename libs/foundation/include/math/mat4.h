#pragma once

// 4 × 4 matrices. Every `out` may be the same object as an input.

#include "math/types.h"

namespace math {

void mat4Multiply(mat4& out, const mat4& a, const mat4& b); // a × b
// True when any element differs; a NaN counts as different, also from itself.
bool mat4NotEqual(const mat4& a, const mat4& b);
// General inverse by cofactors; a singular matrix gives non-finite elements.
void mat4Inverse(mat4& out, const mat4& m);
void mat4Transpose(mat4& out, const mat4& m);
void mat4Diagonal(mat4& out, float s);
// The process-wide identity, built once on first use.
const mat4& mat4IdentityRef();
void mat4Scale(mat4& out, float s); // diag(s, s, s, 1)
void mat4Translation(mat4& out, const vec3& t);
void mat4GetTranslation(vec3& out, const mat4& m);
void mat4SetTranslation(mat4& m, const vec3& t);
void mat4RotationX(mat4& out, float angle);
void mat4RotationY(mat4& out, float angle);
void mat4RotationZ(mat4& out, float angle);
// Rotation by `angle` about `axis`, which is normalised first.
void mat4RotationAxisAngle(mat4& out, float angle, const vec3& axis);
// Rotation of q; any non-zero q works (the matrix is scaled by 1 / |q|²).
void mat4FromQuat(mat4& out, const quat& q);
// Translation, rotation and per-axis scale. False, with nothing written, when a basis column has no length.
bool mat4Decompose(const mat4& m, vec3& translation, quat& rotation, vec3& scale);
// Right-handed view matrix.
void mat4LookAt(mat4& out, const vec3& eye, const vec3& target, const vec3& up);
// Perspective projection with the full vertical field of view; depth runs from 0 at the near plane to 1 at
// the far plane. sign 1 is right-handed, -1 left-handed.
void mat4PerspectiveWithSign(mat4& out, float fovY, float aspect, float zNear, float zFar, float sign);
void mat4Perspective(mat4& out, float fovY, float aspect, float zNear, float zFar);

} // namespace math
