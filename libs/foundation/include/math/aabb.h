#pragma once

#include "math/types.h"

namespace math {

// Grows `box` to enclose `other`.
void aabbExtend(aabb& box, const aabb& other);
// Grows `box` to enclose `p`.
void aabbExtendPoint(aabb& box, const vec3& p);

} // namespace math
