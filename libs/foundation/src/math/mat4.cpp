#include "math/mat4.h"

#include "math/quat.h"
#include "math/vector.h"

#include <cmath>

namespace math {

void mat4Multiply(mat4& out, const mat4& a, const mat4& b) {
    mat4 r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.at(row, k) * b.at(k, column);
            }
            r.at(row, column) = sum;
        }
    }
    out = r;
}

bool mat4NotEqual(const mat4& a, const mat4& b) {
    for (int i = 0; i < 16; ++i) {
        if (!(a.m[i] == b.m[i])) {
            return true;
        }
    }
    return false;
}

void mat4Inverse(mat4& out, const mat4& src) {
    const float* m = src.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const float scale = 1.0f / determinant;
    for (int i = 0; i < 16; ++i) {
        out.m[i] = inv[i] * scale;
    }
}

void mat4Transpose(mat4& out, const mat4& m) {
    mat4 r;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            r.at(row, column) = m.at(column, row);
        }
    }
    out = r;
}

void mat4Diagonal(mat4& out, float s) {
    out = mat4{};
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = s;
}

const mat4& mat4IdentityRef() {
    static const mat4 identity = [] {
        mat4 m;
        mat4Diagonal(m, 1.0f);
        return m;
    }();
    return identity;
}

void mat4Scale(mat4& out, float s) {
    mat4Diagonal(out, s);
    out.m[15] = 1.0f;
}

void mat4Translation(mat4& out, const vec3& t) {
    mat4Diagonal(out, 1.0f);
    mat4SetTranslation(out, t);
}

void mat4GetTranslation(vec3& out, const mat4& m) {
    out = {m.m[12], m.m[13], m.m[14]};
}

void mat4SetTranslation(mat4& m, const vec3& t) {
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
}

namespace {

// The upper 3 × 3 from rows, the rest of the identity.
void setRotationRows(mat4& out, const float (&r)[3][3]) {
    mat4Diagonal(out, 1.0f);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            out.at(row, column) = r[row][column];
        }
    }
}

} // namespace

void mat4RotationX(mat4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    setRotationRows(out, {{1, 0, 0}, {0, c, -s}, {0, s, c}});
}

void mat4RotationY(mat4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    setRotationRows(out, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}});
}

void mat4RotationZ(mat4& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    setRotationRows(out, {{c, -s, 0}, {s, c, 0}, {0, 0, 1}});
}

void mat4RotationAxisAngle(mat4& out, float angle, const vec3& axis) {
    vec3 a;
    vec3Normalize(a, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // c·I + (1 − c)·a·aᵀ + s·K, K the cross-product matrix of a.
    setRotationRows(out, {{c + t * a.x * a.x, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y},
                          {t * a.y * a.x + s * a.z, c + t * a.y * a.y, t * a.y * a.z - s * a.x},
                          {t * a.z * a.x - s * a.y, t * a.z * a.y + s * a.x, c + t * a.z * a.z}});
}

void mat4FromQuat(mat4& out, const quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float e = 1.0f / (x * x + y * y + z * z + w * w);
    setRotationRows(
        out, {{(x * x - y * y - z * z + w * w) * e, 2 * (x * y - z * w) * e, 2 * (x * z + y * w) * e},
              {2 * (x * y + z * w) * e, (y * y - x * x - z * z + w * w) * e, 2 * (y * z - x * w) * e},
              {2 * (x * z - y * w) * e, 2 * (y * z + x * w) * e, (z * z - x * x - y * y + w * w) * e}});
}

bool mat4Decompose(const mat4& m, vec3& translation, quat& rotation, vec3& scale) {
    float squared[3];
    for (int column = 0; column < 3; ++column) {
        const float* c = &m.m[column * 4];
        squared[column] = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
        if (squared[column] <= 0.0f) {
            return false;
        }
    }
    scale = {std::sqrt(squared[0]), std::sqrt(squared[1]), std::sqrt(squared[2])};
    mat4GetTranslation(translation, m);
    mat4 basis = m;
    const float lengths[3] = {scale.x, scale.y, scale.z};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            basis.at(row, column) /= lengths[column];
        }
    }
    quat q;
    quatFromMat4(q, basis);
    quatNormalize(rotation, q);
    return true;
}

void mat4LookAt(mat4& out, const vec3& eye, const vec3& target, const vec3& up) {
    vec3 z, x;
    vec3Normalize(z, {eye.x - target.x, eye.y - target.y, eye.z - target.z});
    vec3Normalize(x, vec3Cross(up, z));
    const vec3 y = vec3Cross(z, x);
    setRotationRows(out, {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}});
    mat4SetTranslation(out, {-vec3Dot(x, eye), -vec3Dot(y, eye), -vec3Dot(z, eye)});
}

void mat4PerspectiveWithSign(mat4& out, float fovY, float aspect, float zNear, float zFar, float sign) {
    const float f = cotangent(fovY / 2.0f);
    out = mat4{};
    out.at(0, 0) = f / aspect;
    out.at(1, 1) = f;
    out.at(2, 2) = zFar / ((zNear - zFar) * sign);
    out.at(3, 2) = -sign;
    out.at(2, 3) = zNear * zFar / (zNear - zFar);
}

void mat4Perspective(mat4& out, float fovY, float aspect, float zNear, float zFar) {
    mat4PerspectiveWithSign(out, fovY, aspect, zNear, zFar, 1.0f);
}

} // namespace math
