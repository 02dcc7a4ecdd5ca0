#include "calibration/ca_convex_hull.h"
#include "calibration/ca_kernel.h"
#include "math/mat4.h"
#include "video/camera_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

bool hasPoint(const CaPoint* points, int count, CaPoint p) {
    return std::any_of(points, points + count, [&](const CaPoint& q) { return q.x == p.x && q.y == p.y; });
}

float cross(CaPoint o, CaPoint a, CaPoint b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The strict vertices of the hull by Andrew's monotone chain, to compare with.
std::vector<CaPoint> referenceHull(std::vector<CaPoint> points) {
    std::sort(points.begin(), points.end(),
              [](CaPoint a, CaPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<CaPoint> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) {
            --k;
        }
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

TEST(CaConvexHull, SquareWithItsCentreGivesTheCorners) {
    CaPoint points[] = {{0.5f, 0.5f}, {1, 1}, {0, 0}, {1, 0}, {0, 1}};
    ASSERT_EQ(convexHull2D(points, 5), 4);
    for (CaPoint corner : {CaPoint{0, 0}, CaPoint{1, 0}, CaPoint{1, 1}, CaPoint{0, 1}}) {
        EXPECT_TRUE(hasPoint(points, 4, corner)) << corner.x << "," << corner.y;
    }
    EXPECT_FALSE(hasPoint(points, 4, {0.5f, 0.5f}));
}

TEST(CaConvexHull, DegenerateInputsSpanNoArea) {
    CaPoint collinear[] = {{0.1f, 0.1f}, {0.3f, 0.3f}, {0.2f, 0.2f}};
    EXPECT_EQ(convexHull2D(collinear, 3), 0);
    CaPoint two[] = {{0.1f, 0.1f}, {0.3f, 0.2f}};
    EXPECT_EQ(convexHull2D(two, 2), 0);
    CaPoint same[] = {{0.4f, 0.4f}, {0.4f, 0.4f}, {0.4f, 0.4f}, {0.4f, 0.4f}};
    EXPECT_EQ(convexHull2D(same, 4), 0);
    EXPECT_EQ(convexHull2D(nullptr, 0), 0);
}

TEST(CaConvexHull, MatchesAReferenceHullOnRandomSets) {
    std::mt19937 random(59);
    // Whole numbers keep the turn tests exact; a coarse grid gives many collinear points.
    std::uniform_int_distribution<int> coordinate(0, 40);
    for (int round = 0; round < 200; ++round) {
        const int count = 3 + round % 60;
        std::vector<CaPoint> points(static_cast<size_t>(count));
        for (CaPoint& p : points) {
            p = {static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random))};
        }
        const std::vector<CaPoint> expected = referenceHull(points);
        std::vector<CaPoint> work = points;
        const int size = convexHull2D(work.data(), count);
        ASSERT_EQ(size, expected.size() >= 3 ? static_cast<int>(expected.size()) : 0) << "round " << round;
        for (const CaPoint& p : expected) {
            EXPECT_TRUE(hasPoint(work.data(), size, p)) << "round " << round;
        }
        // The hull runs one way round: every turn has the same sign.
        for (int i = 0; i < size; ++i) {
            EXPECT_LT(cross(work[i], work[(i + 1) % size], work[(i + 2) % size]), 0.0f) << "round " << round;
        }
    }
}

TEST(CaConvexHull, ValuesTravelWithTheirPoints) {
    CaHullPoint points[] = {{0, 0, 10}, {1, 0, 11}, {0.5f, 0.2f, 12}, {1, 1, 13}, {0, 1, 14}};
    ASSERT_EQ(convexHullWithValues(points, 5), 4);
    const CaHullPoint corners[] = {{0, 0, 10}, {1, 0, 11}, {1, 1, 13}, {0, 1, 14}};
    for (int i = 0; i < 4; ++i) {
        const auto* corner = std::find_if(corners, corners + 4, [&](const CaHullPoint& c) {
            return c.x == points[i].x && c.y == points[i].y;
        });
        ASSERT_NE(corner, corners + 4);
        EXPECT_EQ(points[i].value, corner->value);
    }
}

TEST(CaConvexHull, PointInPolygonReadsTheNamedComponents) {
    const CaPoint square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float inside[] = {0.5f, 0.25f};
    const float outside[] = {1.5f, 0.5f};
    EXPECT_TRUE(isPointInPolygon(square, 4, inside, 0, 1));
    EXPECT_FALSE(isPointInPolygon(square, 4, outside, 0, 1));
    const float swapped[] = {0.5f, 1.5f}; // y first
    EXPECT_FALSE(isPointInPolygon(square, 4, swapped, 0, 1));
    EXPECT_FALSE(isPointInPolygon(square, 4, swapped, 1, 0));
    const float swappedInside[] = {0.25f, 0.5f, 9.0f};
    EXPECT_TRUE(isPointInPolygon(square, 4, swappedInside, 1, 0));
}

TEST(CaConvexHull, GrowsPointByPoint) {
    CaConvexHull hull;
    for (CaHullPoint p :
         {CaHullPoint{0.1f, 0.1f, 1}, CaHullPoint{0.2f, 0.2f, 2}, CaHullPoint{0.3f, 0.3f, 3}}) {
        CaConvexHull::addPoint(hull, p);
    }
    ASSERT_EQ(hull.count, 3u); // kept in the order added
    EXPECT_EQ(hull.points[2].value, 3u);
    CaConvexHull::addPoint(hull, {0.4f, 0.4f, 4});
    EXPECT_EQ(hull.count, 0u); // four collinear points span no area

    hull = CaConvexHull{};
    for (CaHullPoint p : {CaHullPoint{0, 0, 1}, CaHullPoint{1, 0, 2}, CaHullPoint{1, 1, 3},
                          CaHullPoint{0, 1, 4}, CaHullPoint{0.5f, 1.5f, 5}}) {
        CaConvexHull::addPoint(hull, p);
    }
    ASSERT_EQ(hull.count, 5u);
    const CaConvexHull before = hull;
    CaConvexHull::addPoint(hull, {0.5f, 0.5f, 6});
    EXPECT_EQ(hull.count, 5u);
    EXPECT_EQ(std::memcmp(&before, &hull, sizeof(hull)), 0);
}

TEST(CaConvexHull, FullHullReplacesItsLastPoint) {
    CaConvexHull hull;
    for (uint32_t i = 0; i < kCaConvexHullCapacity; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / kCaConvexHullCapacity;
        CaConvexHull::addPoint(hull, {0.5f + 0.4f * std::cos(angle), 0.5f + 0.4f * std::sin(angle), i});
    }
    ASSERT_EQ(hull.count, kCaConvexHullCapacity);
    const CaHullPoint last = hull.points[kCaConvexHullCapacity - 1];
    CaConvexHull::addPoint(hull, {0.5f, 0.05f, 100}); // just outside, between two circle points
    ASSERT_GT(hull.count, 0u);
    const auto begin = hull.points;
    const auto end = hull.points + hull.count;
    EXPECT_TRUE(std::any_of(begin, end, [](const CaHullPoint& p) { return p.value == 100; }));
    EXPECT_FALSE(std::any_of(begin, end, [&](const CaHullPoint& p) { return p.value == last.value; }));
}

CaKernelResult coverageResult() {
    CaKernelResult result;
    result.flags = kCaFlagsPerspectiveBasis;
    result.imageWidth = 1280;
    result.imageHeight = 720;
    result.fovTangentX = 1.0f;
    result.height = 3.0f;
    result.tilt = 0.5f;
    CaElementSet& elements = result.input.elements;
    elements.groundLineCount = 1;
    elements.groundLines[0] = {0.2f, 0.8f, 0.8f, 0.8f, 2.0f, 0, 1};
    elements.verticalLineCount = 1;
    elements.verticalLines[0] = {0.5f, 0.6f, 0.5f, 0.05f, 1.8f, 0, 2}; // its top is not a ground point
    elements.angleCount = 1;
    elements.angles[0] = {0.3f, 0.5f, 0.4f, 0.45f, 0.5f, 0.5f, 1.5f, 0, 3};
    return result;
}

TEST(CaKernelCoverage, HullOfTheGroundPoints) {
    CaKernelResult result = coverageResult();
    CaKernel::computeCoverage(result);
    // The angle's three points, the ground line's two; the vertical line's base lies inside.
    ASSERT_EQ(result.hullCount, 5u);
    for (CaPoint p : {CaPoint{0.2f, 0.8f}, CaPoint{0.8f, 0.8f}, CaPoint{0.3f, 0.5f}, CaPoint{0.4f, 0.45f},
                      CaPoint{0.5f, 0.5f}}) {
        EXPECT_TRUE(hasPoint(result.hull, 5, p)) << p.x << "," << p.y;
    }
    EXPECT_FALSE(hasPoint(result.hull, 5, {0.5f, 0.05f}));

    result = coverageResult();
    result.flags &= ~kCaFlagTilt;
    CaKernel::computeCoverage(result);
    EXPECT_EQ(result.hullCount, 0u);
}

TEST(CaKernelCoverage, VerificationPositionsEnterThroughTheCameraModel) {
    CaKernelResult result = coverageResult();
    result.input.verification.positionCount = 1;
    result.input.verification.positions[0] = {12.0f, 0.0f, 0.0f};
    auto model = std::make_unique<video::CameraModel>();
    CaKernelResult::buildCameraModel(result, *model);
    math::vec2 expected = {0, 0};
    video::CameraModel::projectPoint(*model, {12.0f, 0.0f, 0.0f}, math::mat4IdentityRef(), expected, false);

    CaKernel::computeCoverage(result);
    const int count = static_cast<int>(result.hullCount);
    ASSERT_GT(count, 0);
    EXPECT_TRUE(std::any_of(result.hull, result.hull + count,
                            [&](const CaPoint& p) { return p.x == expected.x && p.y == expected.y; }))
        << expected.x << "," << expected.y;
}

// Positions that have no picture point (not numbers, infinite, at the camera, behind it) stay out of the
// hull, which keeps exactly the hull of the others; a point that is not a number never joins a grown hull.
TEST(CaKernelCoverage, PositionsWithoutAPicturePointStayOut) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    CaKernelResult plain = coverageResult();
    CaKernel::computeCoverage(plain);
    auto model = std::make_unique<video::CameraModel>();
    CaKernelResult::buildCameraModel(plain, *model);
    const CaVerificationPosition spoilt[] = {{kNaN, 0.0f, 0.0f},
                                             {kInfinity, 1.0f, 0.0f},
                                             {0.0f, -kInfinity, 0.0f},
                                             {model->pose.x, model->pose.y, model->pose.z},
                                             {-20.0f, 0.0f, 0.0f}};
    CaKernelResult result = coverageResult();
    for (const CaVerificationPosition& p : spoilt) {
        result.input.verification.positions[result.input.verification.positionCount++] = p;
    }
    CaKernel::computeCoverage(result);
    ASSERT_EQ(result.hullCount, plain.hullCount);
    for (uint32_t i = 0; i < result.hullCount; ++i) {
        EXPECT_TRUE(std::isfinite(result.hull[i].x) && std::isfinite(result.hull[i].y)) << i;
        EXPECT_TRUE(hasPoint(plain.hull, static_cast<int>(plain.hullCount), result.hull[i])) << i;
    }

    CaConvexHull hull;
    for (CaHullPoint p :
         {CaHullPoint{0, 0, 1}, CaHullPoint{1, 0, 2}, CaHullPoint{1, 1, 3}, CaHullPoint{0, 1, 4},
          CaHullPoint{kNaN, 0.5f, 5}, CaHullPoint{0.5f, kInfinity, 6}}) {
        CaConvexHull::addPoint(hull, p);
    }
    ASSERT_EQ(hull.count, 4u);
    for (uint32_t i = 0; i < hull.count; ++i) {
        EXPECT_LT(hull.points[i].value, 5u) << i;
    }
}

} // namespace
