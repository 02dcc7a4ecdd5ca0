#include "math/quat.h"

#include <cmath>

namespace math {

void quatFromMat4(quat& out, const mat4& m) {
    const float trace = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        out.w = r / 2.0f;
        out.x = (m.at(2, 1) - m.at(1, 2)) * 0.5f / r;
        out.y = (m.at(0, 2) - m.at(2, 0)) * 0.5f / r;
        out.z = (m.at(1, 0) - m.at(0, 1)) * 0.5f / r;
        return;
    }
    // The largest diagonal element gives the best-conditioned component.
    int i = 0;
    if (m.at(2, 2) > std::fmax(m.at(0, 0), m.at(1, 1))) {
        i = 2;
    } else if (m.at(0, 0) < m.at(1, 1)) {
        i = 1;
    }
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const float r = std::sqrt(m.at(i, i) - m.at(j, j) - m.at(k, k) + 1.0f);
    float v[3];
    v[i] = r / 2.0f;
    v[j] = (m.at(j, i) + m.at(i, j)) * 0.5f / r;
    v[k] = (m.at(k, i) + m.at(i, k)) * 0.5f / r;
    out = {v[0], v[1], v[2], (m.at(k, j) - m.at(j, k)) * 0.5f / r};
}

void quatNormalize(quat& out, const quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    out = {q.x / length, q.y / length, q.z / length, q.w / length};
}

void quatSlerp(quat& out, const quat& q0, const quat& q1, float t) {
    quat a = q0;
    float d = a.x * q1.x + a.y * q1.y + a.z * q1.z + a.w * q1.w;
    if (d < 0.0f) {
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    const float theta = std::acos(std::fmin(d, 1.0f));
    const float sinTheta = std::sin(theta);
    if (sinTheta < 1.1754944e-38f) {
        out = a;
        return;
    }
    const float wa = std::sin((1.0f - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta;
    out = {a.x * wa + q1.x * wb, a.y * wa + q1.y * wb, a.z * wa + q1.z * wb, a.w * wa + q1.w * wb};
}

} // namespace math
