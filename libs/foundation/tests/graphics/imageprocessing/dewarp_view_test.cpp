#include "math/dewarp.h"

#include "gfx/image_processing_dewarp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace math;

constexpr double kDewarpTestPi = std::numbers::pi;
// 0.01 pixel of a 1080-line frame, in height units.
constexpr float kDewarpTestHundredthPixel = 0.01f / 1080.0f;

DewarpLensData dewarpTestIdealLens(float aspect) {
    DewarpLensData data;
    dewarpInitLens(data.lens, aspect);
    dewarpBuildIdealTables(data);
    return data;
}

// An equisolid-angle lens (ρ = 2f·sin(θ/2)) with its rim at 95 degrees, as a camera describes it: 20 samples,
// radii as fractions of the diagonal of a 16:9 frame, centre slightly off.
constexpr float kDewarpTestAspect = 16.0f / 9.0f;
constexpr double kDewarpTestRimAngle = 95.0 * kDewarpTestPi / 180.0;
constexpr double kDewarpTestRimRadius = 0.48; // height units

double dewarpTestEquisolidRadius(double theta) {
    return kDewarpTestRimRadius * std::sin(theta / 2.0) / std::sin(kDewarpTestRimAngle / 2.0);
}

DewarpLensDescription dewarpTestEquisolidDescription() {
    const double diagonal = std::sqrt(double(kDewarpTestAspect) * kDewarpTestAspect + 1.0);
    DewarpLensDescription description;
    description.centreX = 0.02f;
    description.centreY = -0.01f;
    description.count = 20;
    for (std::uint32_t i = 0; i < description.count; ++i) {
        const double theta = kDewarpTestRimAngle * i / (description.count - 1);
        description.samples[i] = {float(theta), float(dewarpTestEquisolidRadius(theta) / diagonal)};
    }
    description.radius = float(kDewarpTestRimRadius / diagonal);
    return description;
}

DewarpViewPlane dewarpTestPlane(DewarpMountMode mode, float aspect = 4.0f / 3.0f) {
    // 40 degrees off the lens axis, zoomed so that the view stays inside the lens's field.
    const float tilt = 40.0f * float(kDewarpTestPi) / 180.0f;
    const vec3 direction = {std::sin(tilt) * 0.6f * 3.0f, std::sin(tilt) * 0.8f * 3.0f,
                            std::cos(tilt) * 3.0f};
    DewarpViewPlane plane;
    dewarpSetupVirtualPTZPlane(plane, direction, aspect, mode);
    return plane;
}

TEST(DewarpTable, LookupClampsAndInterpolates) {
    DewarpTable table;
    dewarpBuildLinearTable(table, 1.0f, 1.0f); // entry i = i/256
    struct Case {
        float x;
        float expected;
    } cases[] = {
        {255.0f / 256.0f, 255.0f / 256.0f},
        {2.0f, 255.0f / 256.0f},
        {0.0f, 0.0f},
        {-1.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {10.5f / 256.0f, 10.5f / 256.0f},
        {0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(dewarpLookupTable(table, c.x), c.expected) << c.x;
    }
}

TEST(DewarpTable, HashFollowsTheEntries) {
    DewarpTable table;
    dewarpBuildLinearTable(table, 0.5f, 1.0f);
    const std::uint32_t hash = table.hash;
    EXPECT_NE(hash, 0u);
    EXPECT_EQ(hash, dewarpTableHash(table));
    table.entries[17] += 1e-6f;
    EXPECT_NE(dewarpTableHash(table), hash);
    // Equal entries cancel pairwise in the XOR.
    DewarpTable flat;
    EXPECT_EQ(dewarpTableHash(flat), 0u);
    // Known value: Jenkins' hash of 0.25f's bits (0x3e800000), XOR-ed with 255 cancelling zeros.
    flat.entries[3] = 0.25f;
    std::uint32_t a = 0x3e800000u;
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    std::uint32_t zero = 0;
    zero = (zero + 0x7ed55d16u) + (zero << 12);
    zero = (zero ^ 0xc761c23cu) ^ (zero >> 19);
    zero = (zero + 0x165667b1u) + (zero << 5);
    zero = (zero + 0xd3a2646cu) ^ (zero << 9);
    zero = (zero + 0xfd7046c5u) + (zero << 3);
    zero = (zero ^ 0xb55a4f09u) ^ (zero >> 16);
    EXPECT_EQ(dewarpTableHash(flat), a ^ zero); // 255 zeros leave one zero's hash
}

TEST(DewarpTable, IdealTablesOfTheDefaultLens) {
    const DewarpLensData data = dewarpTestIdealLens(1.0f);
    for (std::uint32_t i = 0; i < kDewarpTableSize; ++i) {
        ASSERT_NEAR(data.forward.entries[i], float(i) / 256.0f, 1e-6f) << i;
    }
    // 90 degrees from the axis reads index 1: the last entry, 255/256 of the radius.
    EXPECT_FLOAT_EQ(dewarpLookupTable(data.forward, float(kDewarpTestPi / 2) / (0.5f * float(kDewarpTestPi))),
                    255.0f / 256.0f);
    // The inverse table holds θ/R for ρ/R: ρ = k·R·θ.
    EXPECT_NEAR(0.5f * dewarpLookupTable(data.inverse, 0.5f), float(kDewarpTestPi / 4), 1e-5f);
}

// Natural cubic spline by its moments (second derivatives), in double: a different formulation from the
// table builder's.
double dewarpTestMomentSpline(const std::vector<vec2>& p, double x) {
    const std::size_t n = p.size();
    std::vector<double> h(n - 1), m(n, 0.0), diag(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = double(p[i + 1].x) - p[i].x;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        diag[i] = 2.0 * (h[i - 1] + h[i]);
        rhs[i] = 6.0 * ((double(p[i + 1].y) - p[i].y) / h[i] - (double(p[i].y) - p[i - 1].y) / h[i - 1]);
    }
    for (std::size_t i = 2; i + 1 < n; ++i) { // forward elimination of the sub-diagonal
        const double f = h[i - 1] / diag[i - 1];
        diag[i] -= f * h[i - 1];
        rhs[i] -= f * rhs[i - 1];
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
        m[i] = (rhs[i] - h[i] * m[i + 1]) / diag[i];
    }
    std::size_t j = 0;
    while (j + 2 < n && x > p[j + 1].x) {
        ++j;
    }
    const double hj = h[j];
    const double l = double(p[j + 1].x) - x;
    const double r = x - p[j].x;
    return m[j] * l * l * l / (6 * hj) + m[j + 1] * r * r * r / (6 * hj) + (p[j].y / hj - m[j] * hj / 6) * l +
           (p[j + 1].y / hj - m[j + 1] * hj / 6) * r;
}

TEST(DewarpTable, SplineMatchesAnIndependentSplineAndExtrapolates) {
    // Samples at x = i (scale 2, range 128) so that the knots fall on entries; the last knot is at 200,
    // so entries above it extrapolate the last segment.
    const std::vector<vec2> points = {{0, 0}, {40, 30}, {90, 20}, {150, 90}, {200, 60}};
    DewarpTable table;
    dewarpBuildSplineTable(table, points.data(), std::uint32_t(points.size()), 2.0f, 128.0f);
    EXPECT_EQ(table.hash, dewarpTableHash(table));
    for (std::uint32_t i = 0; i < kDewarpTableSize; ++i) {
        ASSERT_NEAR(table.entries[i] * 2.0f, dewarpTestMomentSpline(points, i), 2e-3) << i;
    }
    EXPECT_NEAR(table.entries[90] * 2.0f, 20.0f, 1e-3f);

    const vec2 line[] = {{1, 3}, {5, 11}}; // y = 2x + 1, extrapolated both ways
    dewarpBuildSplineTable(table, line, 2, 1.0f, 256.0f);
    for (std::uint32_t i = 0; i < kDewarpTableSize; ++i) {
        ASSERT_FLOAT_EQ(table.entries[i], 2.0f * float(i) + 1.0f) << i;
    }
}

TEST(DewarpTable, SplineRefusesWhatItCannotFit) {
    DewarpTable table;
    dewarpBuildLinearTable(table, 1.0f, 1.0f);
    const DewarpTable before = table;
    std::vector<vec2> many(64);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = {float(i), float(i * i)};
    }
    const vec2 repeated[] = {{0, 0}, {1, 1}, {1, 2}};
    const vec2 single[] = {{0, 1}};
    dewarpBuildSplineTable(table, many.data(), 64, 1.0f, 1.0f);
    dewarpBuildSplineTable(table, repeated, 3, 1.0f, 1.0f);
    dewarpBuildSplineTable(table, single, 1, 1.0f, 1.0f);
    dewarpBuildSplineTable(table, many.data(), 4, 0.0f, 1.0f);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof(table)), 0);
    dewarpBuildSplineTable(table, many.data(), 63, 1.0f, 1.0f);
    EXPECT_NE(table.hash, before.hash);
}

TEST(DewarpLensDescription, OnePairChangesOnlyTheCentre) {
    DewarpLensData data = dewarpTestIdealLens(1.0f);
    const DewarpLensData before = data;
    DewarpLensDescription description = dewarpTestEquisolidDescription();
    description.count = 1;
    dewarpApplyLensDescription(data, description, kDewarpTestAspect);
    EXPECT_EQ(data.lens.centreX, 0.02f);
    EXPECT_EQ(data.lens.centreY, -0.01f);
    data.lens.centreX = data.lens.centreY = 0;
    EXPECT_EQ(std::memcmp(&data, &before, sizeof(data)), 0);

    // A curve whose radius falls cannot be inverted: the lens stays as it was, but for the centre.
    description = dewarpTestEquisolidDescription();
    description.samples[7].y = description.samples[6].y;
    dewarpApplyLensDescription(data, description, kDewarpTestAspect);
    data.lens.centreX = data.lens.centreY = 0;
    EXPECT_EQ(std::memcmp(&data, &before, sizeof(data)), 0);
}

TEST(DewarpLensDescription, FillsRadiusAspectAndBothTables) {
    DewarpLensData data = dewarpTestIdealLens(1.0f);
    dewarpApplyLensDescription(data, dewarpTestEquisolidDescription(), kDewarpTestAspect);
    EXPECT_FLOAT_EQ(data.lens.aspect, kDewarpTestAspect);
    EXPECT_NEAR(data.lens.radius, kDewarpTestRimRadius, 1e-6);
    const float r = data.lens.radius;
    // The forward table's index θ / (R·π) reaches only up to R·π radians; the natural spline's straight
    // ends cost a little accuracy near the rim.
    for (double theta = 0.0; theta <= r * kDewarpTestPi * 255.0 / 256.0; theta += 0.05) {
        const double rho = dewarpTestEquisolidRadius(theta);
        const float forward = dewarpLookupTable(data.forward, float(theta / (r * kDewarpTestPi)));
        EXPECT_NEAR(forward * r, rho, 1e-5) << theta;
        const float inverse = dewarpLookupTable(data.inverse, float(rho / r));
        EXPECT_NEAR(inverse * r, theta, 5e-4) << theta;
    }
    // No aspect from the caller: a lens circle wider than 0.4 of the diagonal means a 1.69:1 frame.
    DewarpLensDescription wide = dewarpTestEquisolidDescription();
    dewarpApplyLensDescription(data, wide, 0.0f);
    EXPECT_FLOAT_EQ(data.lens.aspect, 1.0f);
    wide.radius = 0.45f;
    dewarpApplyLensDescription(data, wide, 0.0f);
    EXPECT_FLOAT_EQ(data.lens.aspect, 1.6888889f);
    EXPECT_FLOAT_EQ(data.lens.radius, 0.45f * std::sqrt(1.6888889f * 1.6888889f + 1.0f));
}

TEST(DewarpViewPlane, VectorsFieldOfViewAndDegenerateAxis) {
    for (DewarpMountMode mode : {DewarpMountMode::Wall, DewarpMountMode::Ceiling, DewarpMountMode::Floor}) {
        const DewarpViewPlane plane = dewarpTestPlane(mode, 1.5f);
        const vec3 r = {plane.r.x, plane.r.y, plane.r.z};
        const vec3 u = {plane.u.x, plane.u.y, plane.u.z};
        const vec3 c = {plane.c.x, plane.c.y, plane.c.z};
        auto dot = [](const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        EXPECT_NEAR(dot(r, c), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(u, c), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(r, u), 0.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(dot(r, r)), 3.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(dot(u, u)), 2.0f, 1e-5f);
        EXPECT_NEAR(dewarpPlaneFieldOfView(plane), 2.0 * std::atan(3.0 * 1.5 / 3.0), 1e-5);

        DewarpViewPlane zoomed = plane;
        dewarpSetPlaneFieldOfView(zoomed, 0.7f);
        EXPECT_NEAR(dewarpPlaneFieldOfView(zoomed), 0.7f, 1e-5f);
        EXPECT_EQ(std::memcmp(&zoomed.r, &plane.r, sizeof(plane.r)), 0);
        dewarpSetPlaneFieldOfView(zoomed, 0.0f); // no zoom gives no angle: unchanged
        EXPECT_NEAR(dewarpPlaneFieldOfView(zoomed), 0.7f, 1e-5f);
    }
    // Straight along the lens axis, a ceiling or floor plane has no horizontal: every view point looks
    // the same way, and that way maps to the lens centre without a NaN.
    const DewarpLensData data = dewarpTestIdealLens(1.0f);
    for (DewarpMountMode mode : {DewarpMountMode::Ceiling, DewarpMountMode::Floor}) {
        DewarpViewPlane plane;
        dewarpSetupVirtualPTZPlane(plane, {0, 0, 2}, 1.0f, mode);
        EXPECT_EQ(plane.r.x * plane.r.x + plane.r.y * plane.r.y + plane.r.z * plane.r.z, 0.0f);
        EXPECT_EQ(plane.u.x * plane.u.x + plane.u.y * plane.u.y + plane.u.z * plane.u.z, 0.0f);
        for (const vec2 p : {vec2{0, 0}, vec2{0.3f, 0.9f}, vec2{1, 1}}) {
            vec2 source;
            dewarpViewPointToSource(p, plane, data.lens, data.forward, source);
            EXPECT_FLOAT_EQ(source.x, 0.5f);
            EXPECT_FLOAT_EQ(source.y, 0.5f);
        }
        EXPECT_FLOAT_EQ(dewarpPlaneFieldOfView(plane), 0.0f);
    }
    DewarpViewPlane empty;
    EXPECT_FLOAT_EQ(dewarpPlaneFieldOfView(empty), 0.0f);
}

TEST(DewarpMapping, KnownPointsOfTheIdealLens) {
    DewarpLensData data = dewarpTestIdealLens(1.0f);
    data.lens.centreX = 0.05f;
    // A plane whose centre point looks along the given direction.
    auto sourceOf = [&](const vec3& direction) {
        DewarpViewPlane plane;
        dewarpSetupVirtualPTZPlane(plane, direction, 1.0f, DewarpMountMode::Wall);
        vec2 out;
        dewarpViewPointToSource({0.5f, 0.5f}, plane, data.lens, data.forward, out);
        return out;
    };
    struct Case {
        vec3 direction;
        vec2 expected;
    } cases[] = {
        // 45 degrees to the right: ρ = (2/π)·0.5·(π/4) = 0.25 to the right of the lens centre.
        {{1, 0, 1}, {0.5f + 0.05f + 0.25f, 0.5f}},
        // 45 degrees up in the camera frame: the lens flips y, so the point is above the centre.
        {{0, 1, 1}, {0.55f, 0.25f}},
        // The rim: 90 degrees reads the last entry, 255/256 of the radius.
        {{0, 1, 0}, {0.55f, 0.5f - 0.5f * 255.0f / 256.0f}},
        // Behind the lens the table clamps at the rim too.
        {{-1, 0, -1}, {0.55f - 0.5f * 255.0f / 256.0f, 0.5f}},
        // The pole: the lens centre.
        {{0, 0, 1}, {0.55f, 0.5f}},
    };
    for (const Case& c : cases) {
        const vec2 source = sourceOf(c.direction);
        EXPECT_NEAR(source.x, c.expected.x, 1e-5f)
            << c.direction.x << "," << c.direction.y << "," << c.direction.z;
        EXPECT_NEAR(source.y, c.expected.y, 1e-5f)
            << c.direction.x << "," << c.direction.y << "," << c.direction.z;
    }
}

// Every grid point of each mount mode's view, through the source and back, with the ideal lens and with a
// camera's lens curve; the view-to-source mapping also agrees with the GPU stage's mapping fed the same
// records byte for byte.
TEST(DewarpMapping, VirtualPTZRoundTripsForEveryMountMode) {
    DewarpLensData described = dewarpTestIdealLens(1.0f);
    dewarpApplyLensDescription(described, dewarpTestEquisolidDescription(), kDewarpTestAspect);
    const DewarpLensData lenses[] = {dewarpTestIdealLens(1.0f), described};
    for (const DewarpLensData& data : lenses) {
        for (DewarpMountMode mode :
             {DewarpMountMode::Wall, DewarpMountMode::Ceiling, DewarpMountMode::Floor}) {
            const DewarpViewPlane plane = dewarpTestPlane(mode);
            gfx::DewarpVirtualPTZParams params;
            std::memcpy(params.lens, &data.lens, sizeof(params.lens));
            params.right = plane.r;
            params.up = plane.u;
            params.centre = plane.c;
            params.table = data.forward;
            float worst = 0.0f;
            for (int gy = 0; gy <= 16; ++gy) {
                for (int gx = 0; gx <= 16; ++gx) {
                    const vec2 view = {gx / 16.0f, gy / 16.0f};
                    vec2 source;
                    dewarpViewPointToSource(view, plane, data.lens, data.forward, source);
                    float u = 0;
                    float v = 0;
                    ASSERT_TRUE(gfx::dewarpVirtualPTZMap(params, view.x, view.y, u, v));
                    EXPECT_NEAR(u, source.x, 1e-6f);
                    EXPECT_NEAR(v, source.y, 1e-6f);
                    vec2 back;
                    ASSERT_TRUE(dewarpSourceToViewPoint(source, plane, data.lens, data.inverse, back));
                    vec2 again;
                    dewarpViewPointToSource(back, plane, data.lens, data.forward, again);
                    // image → view → image, in height units
                    worst = std::max(worst,
                                     std::hypot((again.x - source.x) * data.lens.aspect, again.y - source.y));
                }
            }
            EXPECT_LT(worst, kDewarpTestHundredthPixel) << int(mode);
        }
    }
}

TEST(DewarpMapping, SourceBehindTheViewHasNoViewPoint) {
    const DewarpLensData data = dewarpTestIdealLens(1.0f);
    DewarpViewPlane plane;
    dewarpSetupVirtualPTZPlane(plane, {1, 0, 0.2f}, 1.0f, DewarpMountMode::Wall); // looking right
    vec2 out;
    EXPECT_FALSE(dewarpSourceToViewPoint({0.05f, 0.5f}, plane, data.lens, data.inverse, out)); // far left
    EXPECT_TRUE(dewarpSourceToViewPoint({0.9f, 0.5f}, plane, data.lens, data.inverse, out));
    // The lens centre is a defined direction, not a division by zero.
    EXPECT_TRUE(dewarpSourceToViewPoint({0.5f, 0.5f}, plane, data.lens, data.inverse, out));
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y));
}

TEST(DewarpMapping, SphereAndSolver) {
    const DewarpViewPlane plane = dewarpTestPlane(DewarpMountMode::Wall);
    const DewarpLensData data = dewarpTestIdealLens(1.0f);
    vec3 sphere;
    const float azimuth = dewarpViewPointToSphere({0.2f, 0.7f}, plane, nullptr, sphere);
    EXPECT_EQ(azimuth, sphere.x);
    vec3 direction;
    dewarpSphericalToCartesian(sphere, direction);
    const float h = 0.2f - 0.5f;
    const float v = 0.7f - 0.5f;
    EXPECT_NEAR(direction.x, plane.c.x + h * plane.r.x + v * plane.u.x, 1e-5f);
    EXPECT_NEAR(direction.y, plane.c.y + h * plane.r.y + v * plane.u.y, 1e-5f);
    EXPECT_NEAR(direction.z, plane.c.z + h * plane.r.z + v * plane.u.z, 1e-5f);
    // With the default lens rotation (y flipped) the azimuth is the same, the polar angle too.
    vec3 withLens;
    dewarpViewPointToSphere({0.2f, 0.7f}, plane, &data.lens, withLens);
    EXPECT_NEAR(withLens.x, sphere.x, 1e-6f);
    EXPECT_NEAR(withLens.y, sphere.y, 1e-6f);

    const float system[3][4] = {{2, 1, -1, 8}, {-3, -1, 2, -11}, {-2, 1, 2, -3}};
    vec3 x;
    ASSERT_TRUE(dewarpSolve3x3(system, x));
    EXPECT_NEAR(x.x, 2.0f, 1e-5f);
    EXPECT_NEAR(x.y, 3.0f, 1e-5f);
    EXPECT_NEAR(x.z, -1.0f, 1e-5f);
    const float singular[3][4] = {{1, 2, 3, 1}, {2, 4, 6, 2}, {0, 1, 1, 0}};
    EXPECT_FALSE(dewarpSolve3x3(singular, x));

    vec3 zero = {0, 0, 0};
    EXPECT_EQ(dewarpNormalize(zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
}

TEST(DewarpPanorama, RoundTripsAndMatchesTheGpuMappings) {
    struct Case {
        DewarpMountMode mode;
        DewarpPanoramaView view;
    } cases[] = {
        {DewarpMountMode::Ceiling,
         {1.0f, 0.1f, 0.2f, -dewarpPanoramaWidthFactor(DewarpMountMode::Floor, 3.0f, 4.0f / 3.0f), 1.0f}},
        {DewarpMountMode::Floor,
         {1.0f, 0.0f, 0.3f, dewarpPanoramaWidthFactor(DewarpMountMode::Floor, 3.0f, 4.0f / 3.0f), 0.5f}},
        {DewarpMountMode::Wall, {0.8f, 0.3f, 0.4f, 1.0f, 1.0f}},
        {DewarpMountMode::Wall, {1.0f, 0.3f, 0.5f, 1.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        const DewarpPanoramaLens lens = {0.45f, 1.25f, 0.01f, -0.02f, c.mode};
        gfx::DewarpPanoramaParams params;
        const float block[4] = {lens.radius, lens.aspect, lens.centreX, lens.centreY};
        std::memcpy(params.lens, block, sizeof(block));
        params.mountMode = std::uint32_t(c.mode);
        std::memcpy(params.view, &c.view, sizeof(params.view));
        for (int gy = 1; gy < 10; ++gy) {
            for (int gx = 1; gx < 10; ++gx) {
                const vec2 point = {gx / 10.0f, gy / 10.0f};
                vec2 source;
                dewarpPanoramaToSourcePoint(point, c.view, lens, source);
                float u = 0;
                float v = 0;
                if (c.mode == DewarpMountMode::Wall) {
                    gfx::dewarpPanorama180Map(params, point.x, point.y, u, v);
                } else {
                    gfx::dewarpPanorama360Map(params, point.x, point.y, u, v);
                }
                EXPECT_NEAR(u, source.x, 1e-6f);
                EXPECT_NEAR(v, source.y, 1e-6f);
                // Rows of the panorama beyond the rim or the centre clamp there and cannot come back.
                const float sx = (source.x - 0.5f) * lens.aspect - lens.centreX;
                const float sy = source.y - 0.5f - lens.centreY;
                const float rn = std::sqrt(sx * sx + sy * sy) / lens.radius;
                if (c.mode != DewarpMountMode::Wall && (rn > 0.9999f || rn < 1e-3f)) {
                    continue;
                }
                vec2 back;
                ASSERT_TRUE(dewarpSourceToPanoramaPoint(source, c.view, lens, back)) << int(c.mode);
                EXPECT_NEAR(back.x, point.x, 1e-4f) << int(c.mode) << " " << gx << "," << gy;
                EXPECT_NEAR(back.y, point.y, 1e-4f) << int(c.mode) << " " << gx << "," << gy;
            }
        }
    }
}

TEST(DewarpPanorama, RowsOutsideTheCircleAndWidthFactors) {
    const DewarpPanoramaLens wall = {0.4f, 1.0f, 0, 0, DewarpMountMode::Wall};
    const DewarpPanoramaView view;
    vec2 out;
    EXPECT_FALSE(dewarpSourceToPanoramaPoint({0.5f, 0.05f}, view, wall, out));
    EXPECT_FALSE(dewarpSourceToPanoramaPoint({0.5f, 0.95f}, view, wall, out));
    EXPECT_TRUE(dewarpSourceToPanoramaPoint({0.5f, 0.5f}, view, wall, out));
    DewarpPanoramaLens ceiling = wall;
    ceiling.mode = DewarpMountMode::Ceiling;
    EXPECT_TRUE(dewarpSourceToPanoramaPoint({0.0f, 0.0f}, view, ceiling, out));
    EXPECT_TRUE(dewarpSourceToPanoramaPoint({0.5f, 0.5f}, view, ceiling, out));

    EXPECT_FLOAT_EQ(dewarpPanoramaWidthFactor(DewarpMountMode::Wall, 1.0f, 4.0f / 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(dewarpPanoramaWidthFactor(DewarpMountMode::Wall, 8.0f / 3.0f, 4.0f / 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(dewarpPanoramaWidthFactor(DewarpMountMode::Floor, 2.0f, 4.0f / 3.0f),
                    (4.0f / 3.0f) / 0.56f);
    EXPECT_FLOAT_EQ(dewarpPanoramaWidthFactor(DewarpMountMode::Ceiling, 2.0f, 4.0f / 3.0f),
                    -(4.0f / 3.0f) / 0.56f);
}

TEST(DewarpMountMode, FromTheCameraTilt) {
    const float degree = float(kDewarpTestPi) / 180.0f;
    struct Case {
        float tilt; // below the horizon
        DewarpMountMode expected;
    } cases[] = {
        {90 * degree, DewarpMountMode::Ceiling}, {60 * degree, DewarpMountMode::Ceiling},
        {45 * degree, DewarpMountMode::Wall},    {0, DewarpMountMode::Wall},
        {-44 * degree, DewarpMountMode::Wall},   {-45 * degree, DewarpMountMode::Floor},
        {-90 * degree, DewarpMountMode::Floor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dewarpMountModeFromOrientation({0.3f, c.tilt, -1.0f}), c.expected) << c.tilt / degree;
    }
}

} // namespace
