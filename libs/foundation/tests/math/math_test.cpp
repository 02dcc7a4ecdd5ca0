#include "math/aabb.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace math;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kEps = 1e-5f;

#define EXPECT_VEC4_NEAR(v, ex, ey, ez, ew)                                                                  \
    do {                                                                                                     \
        EXPECT_NEAR((v).x, ex, kEps);                                                                        \
        EXPECT_NEAR((v).y, ey, kEps);                                                                        \
        EXPECT_NEAR((v).z, ez, kEps);                                                                        \
        EXPECT_NEAR((v).w, ew, kEps);                                                                        \
    } while (0)

void expectMatNear(const mat4& a, const mat4& b, float eps = kEps) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
    }
}

mat4 rotationAbout(float angle, vec3 axis) {
    mat4 m;
    mat4RotationAxisAngle(m, angle, axis);
    return m;
}

} // namespace

TEST(Mat4, MultiplyAppliesTheRightOperandFirst) {
    mat4 t, s, ts;
    mat4Translation(t, {1, 2, 3});
    mat4Scale(s, 2);
    mat4Multiply(ts, t, s);
    EXPECT_VEC4_NEAR(mat4Transform(ts, {1, 1, 1, 1}), 3, 4, 5, 1);
    // The output may be an input.
    mat4Multiply(t, t, s);
    expectMatNear(t, ts);
    EXPECT_EQ(ts.m[12], 1.0f) << "translation lives in elements 12..14";
}

TEST(Mat4, RotationsTurnCounterClockwise) {
    struct Case {
        const char* name;
        mat4 m;
        vec4 in, out;
    };
    mat4 rx, ry, rz;
    mat4RotationX(rx, kPi / 2);
    mat4RotationY(ry, kPi / 2);
    mat4RotationZ(rz, kPi / 2);
    const Case cases[] = {
        {"Z maps x to y", rz, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"X maps y to z", rx, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"Y maps z to x", ry, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"axis (0,0,2) like Z", rotationAbout(kPi / 2, {0, 0, 2}), {1, 0, 0, 0}, {0, 1, 0, 0}},
        {"axis (1,1,1) by 120° cycles the axes",
         rotationAbout(2 * kPi / 3, {1, 1, 1}),
         {1, 0, 0, 0},
         {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VEC4_NEAR(mat4Transform(c.m, c.in), c.out.x, c.out.y, c.out.z, c.out.w);
    }
    expectMatNear(rotationAbout(0.7f, {1, 0, 0}), [] {
        mat4 m;
        mat4RotationX(m, 0.7f);
        return m;
    }());
}

TEST(Mat4, InverseTransposeAndIdentity) {
    mat4 r, t, m, inverse, product;
    mat4RotationAxisAngle(r, 0.9f, {1, 2, 3});
    mat4Translation(t, {4, -5, 6});
    mat4Multiply(m, t, r);
    m.m[0] *= 2.0f;
    mat4Inverse(inverse, m);
    mat4Multiply(product, m, inverse);
    expectMatNear(product, mat4IdentityRef());

    mat4 transposed;
    mat4Transpose(transposed, m);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(transposed.at(row, column), m.at(column, row));
        }
    }

    mat4 zero;
    mat4Diagonal(zero, 0);
    mat4Inverse(inverse, zero);
    EXPECT_FALSE(std::isfinite(inverse.m[0]));

    // Built once, the same object for every thread.
    std::vector<const mat4*> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &mat4IdentityRef(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const mat4* p : seen) {
        EXPECT_EQ(p, &mat4IdentityRef());
    }
    mat4 one;
    mat4Diagonal(one, 1);
    EXPECT_FALSE(mat4NotEqual(one, mat4IdentityRef()));
}

TEST(Mat4, NotEqualTreatsNaNAsDifferent) {
    mat4 a;
    mat4Diagonal(a, 3);
    EXPECT_FALSE(mat4NotEqual(a, a));
    mat4 b = a;
    b.m[7] = 0.5f;
    EXPECT_TRUE(mat4NotEqual(a, b));
    a.m[9] = std::nanf("");
    EXPECT_TRUE(mat4NotEqual(a, a));
}

TEST(Mat4, ProjectionAndView) {
    mat4 p;
    mat4Perspective(p, kPi / 2, 1, 0.1f, 10);
    const vec4 nearPoint = mat4Transform(p, {0, 0, -0.1f, 1});
    const vec4 farPoint = mat4Transform(p, {0, 0, -10, 1});
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, kEps);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, kEps);
    const vec4 edge = mat4Transform(p, {1, 0, -1, 1}); // 45° off axis with a 90° field of view
    EXPECT_NEAR(edge.x / edge.w, 1.0f, kEps);

    mat4PerspectiveWithSign(p, kPi / 2, 2, 0.1f, 10, -1);
    const vec4 lhNear = mat4Transform(p, {0, 0, 0.1f, 1});
    const vec4 lhFar = mat4Transform(p, {0, 0, 10, 1});
    EXPECT_NEAR(lhNear.z / lhNear.w, 0.0f, kEps);
    EXPECT_NEAR(lhFar.z / lhFar.w, 1.0f, kEps);
    EXPECT_NEAR(p.at(0, 0), 0.5f, kEps);

    mat4 view, translation;
    mat4LookAt(view, {0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    mat4Translation(translation, {0, 0, -5});
    expectMatNear(view, translation);
    // Looking down -x from the origin: the target lands on the camera's -z axis.
    mat4LookAt(view, {0, 0, 0}, {-3, 0, 0}, {0, 1, 0});
    EXPECT_VEC4_NEAR(mat4Transform(view, {-3, 0, 0, 1}), 0, 0, -3, 1);
}

TEST(Mat4, DecomposeSeparatesTranslationRotationAndScale) {
    vec3 t{9, 9, 9}, s{9, 9, 9};
    quat q{9, 9, 9, 9};
    mat4 scale;
    mat4Scale(scale, 2);
    ASSERT_TRUE(mat4Decompose(scale, t, q, s));
    EXPECT_VEC4_NEAR((vec4{s.x, s.y, s.z, 0}), 2, 2, 2, 0);
    EXPECT_VEC4_NEAR((vec4{t.x, t.y, t.z, 0}), 0, 0, 0, 0);
    EXPECT_VEC4_NEAR(q, 0, 0, 0, 1);

    // T × R × S with a different scale per axis comes apart again.
    mat4 r, m, st;
    mat4RotationAxisAngle(r, 2.5f, {0.3f, -1, 0.2f});
    mat4Diagonal(st, 1);
    st.at(0, 0) = 3, st.at(1, 1) = 0.5f, st.at(2, 2) = 7;
    mat4Multiply(m, r, st);
    mat4SetTranslation(m, {1, 2, 3});
    ASSERT_TRUE(mat4Decompose(m, t, q, s));
    EXPECT_NEAR(s.x, 3, 1e-4f);
    EXPECT_NEAR(s.y, 0.5f, 1e-4f);
    EXPECT_NEAR(s.z, 7, 1e-4f);
    mat4 back;
    mat4FromQuat(back, q);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(back.at(row, column), r.at(row, column), 1e-4f);
        }
    }

    mat4 flat = scale;
    flat.m[4] = flat.m[5] = flat.m[6] = 0;
    t = s = {9, 9, 9};
    EXPECT_FALSE(mat4Decompose(flat, t, q, s));
    EXPECT_EQ(t.x, 9) << "nothing written on failure";
    EXPECT_EQ(s.x, 9);
}

TEST(Quat, ConversionsRoundTripThroughEveryBranch) {
    // Angles near π take the branches where the trace is not positive, one for each dominant axis.
    const struct {
        float angle;
        vec3 axis;
    } cases[] = {{0.3f, {0, 0, 1}},
                 {3.0f, {1, 0.1f, 0}},
                 {3.0f, {0.1f, 1, 0}},
                 {3.0f, {0, 0.1f, 1}},
                 {kPi, {0, 0, 1}}};
    for (const auto& c : cases) {
        const mat4 r = rotationAbout(c.angle, c.axis);
        quat q;
        quatFromMat4(q, r);
        mat4 back;
        mat4FromQuat(back, q);
        expectMatNear(back, r, 1e-4f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
    }
    // Any non-zero length gives the same rotation.
    mat4 unit, scaled;
    mat4FromQuat(unit, {0, 0, std::sin(0.4f), std::cos(0.4f)});
    mat4FromQuat(scaled, {0, 0, 3 * std::sin(0.4f), 3 * std::cos(0.4f)});
    expectMatNear(unit, scaled);
}

TEST(Quat, SlerpTakesTheShorterArc) {
    const quat identity{0, 0, 0, 1};
    const quat quarter{0, 0, std::sin(kPi / 4), std::cos(kPi / 4)}; // 90° about z
    quat out;
    quatSlerp(out, identity, quarter, 0.5f);
    EXPECT_VEC4_NEAR(out, 0, 0, std::sin(kPi / 8), std::cos(kPi / 8));
    quatSlerp(out, identity, quarter, 0);
    EXPECT_VEC4_NEAR(out, 0, 0, 0, 1);
    quatSlerp(out, identity, quarter, 1);
    EXPECT_VEC4_NEAR(out, quarter.x, quarter.y, quarter.z, quarter.w);

    const quat q{0.48f, 0.36f, 0.0f, 0.8f};
    const quat minusQ{-0.48f, -0.36f, -0.0f, -0.8f};
    for (float t : {0.0f, 0.25f, 1.0f}) {
        quatSlerp(out, q, minusQ, t);
        EXPECT_VEC4_NEAR(out, -0.48f, -0.36f, 0.0f, -0.8f);
    }
    quatNormalize(out, {0, 0, 3, 4});
    EXPECT_VEC4_NEAR(out, 0, 0, 0.6f, 0.8f);
}

TEST(Vectors, NormaliseCotangentAndBoxes) {
    vec2 v2;
    vec2Normalize(v2, {3, 4});
    EXPECT_NEAR(v2.x, 0.6f, kEps);
    EXPECT_NEAR(v2.y, 0.8f, kEps);
    vec3 v3;
    vec3Normalize(v3, {0, 0, -2});
    EXPECT_EQ(v3.z, -1.0f);
    EXPECT_NEAR(cotangent(kPi / 4), 1.0f, kEps);

    aabb box{{0, 0, 0}, {1, 1, 1}};
    aabbExtendPoint(box, {2, -1, 0.5f});
    EXPECT_VEC4_NEAR((vec4{box.min.x, box.min.y, box.min.z, 0}), 0, -1, 0, 0);
    EXPECT_VEC4_NEAR((vec4{box.max.x, box.max.y, box.max.z, 0}), 2, 1, 1, 0);
    aabbExtend(box, {{-5, 0, 0}, {0, 0, 9}});
    EXPECT_EQ(box.min.x, -5);
    EXPECT_EQ(box.max.z, 9);
    EXPECT_EQ(box.max.x, 2);
}
