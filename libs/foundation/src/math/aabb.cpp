#include "math/aabb.h"

#include <algorithm>

namespace math {

void aabbExtend(aabb& box, const aabb& other) {
    box.min = {std::min(box.min.x, other.min.x), std::min(box.min.y, other.min.y),
               std::min(box.min.z, other.min.z)};
    box.max = {std::max(box.max.x, other.max.x), std::max(box.max.y, other.max.y),
               std::max(box.max.z, other.max.z)};
}

void aabbExtendPoint(aabb& box, const vec3& p) {
    if (p.x < box.min.x) {
        box.min.x = p.x;
    }
    if (p.y < box.min.y) {
        box.min.y = p.y;
    }
    if (p.z < box.min.z) {
        box.min.z = p.z;
    }
    if (p.x > box.max.x) {
        box.max.x = p.x;
    }
    if (p.y > box.max.y) {
        box.max.y = p.y;
    }
    if (p.z > box.max.z) {
        box.max.z = p.z;
    }
}

} // namespace math
