#pragma once

#include "math/types.h"

namespace math {

// Quaternion of the rotation in the upper 3 × 3 of m.
void quatFromMat4(quat& out, const mat4& m);
void quatNormalize(quat& out, const quat& q);
// Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc; not renormalised.
void quatSlerp(quat& out, const quat& q0, const quat& q1, float t);

} // namespace math
