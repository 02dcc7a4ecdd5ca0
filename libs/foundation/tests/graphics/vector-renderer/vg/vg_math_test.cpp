#include "vg/vg_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VgMath, DocumentedValues) {
    EXPECT_EQ(vg::fastAtan2(0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(vg::fastAtan2(0.0f, -1.0f), vg::kPi);
    EXPECT_FLOAT_EQ(vg::fastAtan2(-0.0f, -1.0f), vg::kPi); // a negative zero is not below 0
    EXPECT_EQ(vg::fastAcos(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(vg::fastAcos(-1.0f), vg::kPi);
    EXPECT_FLOAT_EQ(vg::fastAcos(0.0f), 1.5707288f);
    EXPECT_TRUE(std::isnan(vg::fastAcos(1.5f)));
    EXPECT_EQ(vg::fastCos(0.0f), 1.0f);
    EXPECT_EQ(vg::fastExp(0.0f), 1.0f);
    EXPECT_EQ(vg::floorFloat(-2.0f), -2.0f);
    EXPECT_EQ(vg::floorFloat(-2.5f), -3.0f);
    EXPECT_EQ(vg::floorFloat(2.5f), 2.0f);
    EXPECT_EQ(vg::ceilFloat(2.1f), 3.0f);
}

// The polynomials stand in for the C library: a wrong coefficient or quadrant shows up somewhere on a
// dense sweep.
TEST(VgMath, AgreesWithTheLibraryFunctions) {
    for (float x = -20.0f; x <= 20.0f; x += 0.01f) {
        ASSERT_NEAR(vg::fastCos(x), std::cos(x), 2e-6f) << x;
        ASSERT_NEAR(vg::fastSin(x), std::sin(x), 2e-6f) << x;
        ASSERT_NEAR(vg::fastAtan2(std::sin(x), std::cos(x) * 0.5f),
                    std::atan2(std::sin(x), std::cos(x) * 0.5f), 2e-5f)
            << x;
    }
    for (float x = -1.0f; x <= 1.0f; x += 0.001f) {
        ASSERT_NEAR(vg::fastAcos(x), std::acos(x), 1e-4f) << x;
    }
    for (float x = -30.0f; x <= 30.0f; x += 0.05f) {
        ASSERT_NEAR(vg::fastExp(x) / std::exp(x), 1.0f, 3e-6f) << x; // a few float ulps
    }
}

// Angles whose quadrant lies beyond the 32-bit integers, and values that are not numbers, convert nothing
// out of range (the sanitizer build stops at such a conversion). Such a cosine means little, but infinite
// angles, undefined ones and those past the float range give none, like the library.
TEST(VgMath, HugeAndUndefinedArgumentsStayDefined) {
    for (float x : {3e9f, -3e9f, 1e20f, -1e34f, 1.7e38f}) {
        volatile float value = vg::fastCos(x) + vg::fastSin(x);
        static_cast<void>(value);
    }
    for (float x : {INFINITY, -INFINITY, NAN, 3e38f}) {
        EXPECT_TRUE(std::isnan(vg::fastCos(x))) << x;
        EXPECT_TRUE(std::isnan(vg::fastSin(x))) << x;
    }
    EXPECT_EQ(vg::fastExp(1e10f), INFINITY);
    EXPECT_EQ(vg::fastExp(INFINITY), INFINITY);
    EXPECT_EQ(vg::fastExp(-1e10f), 0.0f);
    EXPECT_EQ(vg::fastExp(-INFINITY), 0.0f);
    EXPECT_TRUE(std::isnan(vg::fastExp(NAN)));
}

TEST(VgMath, CountsStayBoundedForDegenerateValues) {
    EXPECT_EQ(vg::segmentCount(2.44f), 3u);
    EXPECT_EQ(vg::segmentCount(std::nanf("")), 0u);
    EXPECT_EQ(vg::segmentCount(-5.0f), 0u);
    EXPECT_EQ(vg::segmentCount(1e30f), vg::kMaxSegmentCount);
    EXPECT_EQ(vg::truncatedCount(1.9f), 1u);
}

TEST(VgMath, OrthoProjectionMapsTheCanvasToClipSpace) {
    float m[16];
    vg::makeOrthoProjection(m, 0.0f, 200.0f, 100.0f, 0.0f, 0.0f, 1.0f, 0.0f, false);
    auto apply = [&m](float x, float y, float& cx, float& cy) {
        cx = m[0] * x + m[4] * y + m[12];
        cy = m[1] * x + m[5] * y + m[13];
    };
    float cx;
    float cy;
    apply(0.0f, 0.0f, cx, cy);
    EXPECT_FLOAT_EQ(cx, -1.0f);
    EXPECT_FLOAT_EQ(cy, 1.0f); // y points down on the canvas
    apply(200.0f, 100.0f, cx, cy);
    EXPECT_FLOAT_EQ(cx, 1.0f);
    EXPECT_FLOAT_EQ(cy, -1.0f);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(VgMath, NormalizeDropsTinyVectors) {
    float x = 3.0f;
    float y = 4.0f;
    vg::normalizeFast(x, y);
    EXPECT_NEAR(x, 0.6f, 1e-6f);
    EXPECT_NEAR(y, 0.8f, 1e-6f);
    x = 0.001f;
    y = 0.001f;
    vg::normalizeFast(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

} // namespace
