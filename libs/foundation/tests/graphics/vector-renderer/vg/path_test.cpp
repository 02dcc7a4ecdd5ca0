#include "vg/path.h"

#include "vg/allocator.h"
#include "vg/vg_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Pt {
    float x, y;
};

class VgPath : public ::testing::Test {
protected:
    void SetUp() override {
        path = vg::createPath(vg::defaultAllocator());
        path->reset(1.0f, 0.25f);
    }
    void TearDown() override { vg::destroyPath(path); }

    std::vector<Pt> subPath(std::uint32_t i) const {
        const vg::SubPath& sp = path->getSubPaths()[i];
        std::vector<Pt> pts;
        for (std::uint32_t k = 0; k < sp.numVertices; ++k) {
            const float* v = path->getVertices() + (sp.firstVertex + k) * 2;
            pts.push_back({v[0], v[1]});
        }
        return pts;
    }

    vg::Path* path = nullptr;
};

TEST_F(VgPath, RepeatedPointsAreDroppedAndMoveToStartsSubPaths) {
    path->moveTo(0, 0);
    path->lineTo(0, 0.001f); // squared distance 1e-6: the same point
    path->lineTo(10, 10);
    path->moveTo(5, 5);
    path->moveTo(6, 6);
    ASSERT_EQ(path->getNumSubPaths(), 3u);
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 2u);
    EXPECT_EQ(path->getSubPaths()[1].numVertices, 1u);
    EXPECT_EQ(path->getSubPaths()[2].firstVertex, 3u);
}

TEST_F(VgPath, RectanglesRunDownTheLeftEdgeFirst) {
    path->rect(0, 0, 10, 1e-6f);
    EXPECT_EQ(path->getNumSubPaths(), 0u);
    path->rect(0, 0, 10, 5);
    ASSERT_EQ(path->getNumSubPaths(), 1u);
    const auto pts = subPath(0);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[1].y, 5.0f);
    EXPECT_EQ(pts[2].x, 10.0f);
    EXPECT_EQ(pts[3].y, 0.0f);
    EXPECT_EQ(path->getSubPaths()[0].isClosed, 1u);
}

TEST_F(VgPath, ClosingNeedsThreeVerticesAndDropsARepeatedFirstPoint) {
    path->moveTo(0, 0);
    path->lineTo(1, 0);
    path->closePath();
    EXPECT_EQ(path->getSubPaths()[0].isClosed, 0u);
    path->lineTo(1, 1);
    path->lineTo(0, 0);
    path->closePath();
    EXPECT_EQ(path->getSubPaths()[0].isClosed, 1u);
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 3u);
    EXPECT_EQ(path->getNumVertices(), 3u);
}

TEST_F(VgPath, SegmentCountsFollowRadiusAndScale) {
    path->circle(0, 0, 1);
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 6u);
    path->circle(0, 0, 0);
    EXPECT_EQ(path->getSubPaths()[1].numVertices, 3u);
    EXPECT_EQ(path->getSubPaths()[1].isClosed, 1u);

    path->reset(1.0f, 0.25f);
    path->arc(0, 0, 10, 0, vg::kPi, 1);
    auto pts = subPath(0);
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_GT(pts[4].y, 9.9f); // through the lower half (y down): angles 0 .. pi
    path->reset(1.0f, 0.25f);
    path->arc(0, 0, 10, 0, vg::kPi, 0);
    pts = subPath(0);
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_LT(pts[4].y, -9.9f); // the other half: pi .. 2 pi

    // A larger scale asks for finer segments.
    path->reset(4.0f, 0.25f);
    path->circle(0, 0, 1);
    EXPECT_GT(path->getSubPaths()[0].numVertices, 6u);
}

TEST_F(VgPath, ArcEdgeCases) {
    path->arc(0, 0, 5, 1.0f, 1.0f, 1); // zero span: start point plus two equal points
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 3u);
    path->reset(1.0f, 0.25f);
    path->arc(0, 0, 5, 0, vg::kTwoPi, 0); // lo is raised to 2 pi: zero span
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 3u);
    path->reset(1.0f, 0.25f);
    path->arc(0, 0, 5, 0, INFINITY, 1); // not finite: nothing is added, and no endless angle reduction
    path->arc(0, 0, 5, NAN, 1, 0);
    EXPECT_EQ(path->getNumSubPaths(), 0u);
    path->arc(0, 0, 5, -1e30f, 1e30f, 0); // a huge span ends as at most one full turn on the circle
    ASSERT_EQ(path->getNumSubPaths(), 1u);
    const std::vector<Pt> pts = subPath(0);
    EXPECT_GE(pts.size(), 3u);
    EXPECT_LE(pts.size(), 64u * 64u);
    for (const Pt& p : pts) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 5.0f, 0.01f);
    }
}

TEST_F(VgPath, RoundedRectangles) {
    path->roundedRect(0, 0, 10, 10, 0.05f);
    EXPECT_EQ(path->getSubPaths()[0].numVertices, 4u);
    path->roundedRect(0, 0, 4, 100, 10);
    const auto pts = subPath(1);
    float minX = 1e9f;
    float maxX = -1e9f;
    for (const Pt& p : pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    EXPECT_EQ(pts.front().y, 2.0f); // radius limited to half the width
    EXPECT_FLOAT_EQ(minX, 0.0f);
    EXPECT_FLOAT_EQ(maxX, 4.0f);
    EXPECT_EQ(path->getSubPaths()[1].isClosed, 1u);

    path->reset(1.0f, 0.25f);
    path->roundedRectVarying(0, 0, 20, 20, 5, 0, 0, 0);
    const auto v = subPath(0);
    EXPECT_EQ(v.front().x, 5.0f); // rounded top-left starts on the top edge
    int sharp = 0;
    for (const Pt& p : v) {
        sharp += (p.x == 0 && p.y == 20) + (p.x == 20 && p.y == 20) + (p.x == 20 && p.y == 0);
    }
    EXPECT_EQ(sharp, 3);
}

TEST_F(VgPath, CurvesFlatten) {
    path->moveTo(0, 0);
    path->cubicTo(1, 0, 2, 0, 3, 0); // control points on the chord: flat at once
    EXPECT_EQ(path->getNumVertices(), 2u);
    path->cubicTo(NAN, NAN, NAN, NAN, NAN, NAN);
    EXPECT_EQ(path->getNumVertices(), 2u);
    // Not-a-number control points with a finite end: the curve still ends where it should.
    path->cubicTo(NAN, 0, 4, NAN, 10, 10);
    const auto pts = subPath(0);
    EXPECT_EQ(pts.back().x, 10.0f);
    EXPECT_EQ(pts.back().y, 10.0f);
    for (const Pt& p : pts) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }

    path->reset(1.0f, 0.25f);
    path->moveTo(0, 0);
    path->quadraticTo(50, 100, 100, 0);
    const auto q = subPath(0);
    EXPECT_GT(q.size(), 8u);
    for (const Pt& p : q) {
        const float t = p.x / 100.0f; // on the parabola y = 2 t (1 - t) * 100 within the tolerance
        EXPECT_NEAR(p.y, 200.0f * t * (1.0f - t), 0.5f);
    }
}

TEST_F(VgPath, ArcToRoundsCornersOrFallsBackToALine) {
    path->moveTo(0, 0);
    path->arcTo(10, 0, 10, 10, 5);
    const auto pts = subPath(0);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_NEAR(pts[1].x, 5.0f, 1e-3f); // tangent point on the first line
    EXPECT_NEAR(pts.back().x, 10.0f, 1e-3f);
    EXPECT_NEAR(pts.back().y, 5.0f, 1e-3f);

    path->reset(1.0f, 0.25f);
    path->moveTo(0, 0);
    path->arcTo(10, 0, 0, 0, 5); // p2 back on p0's side: a line to p1
    EXPECT_EQ(subPath(0).size(), 2u);
}

TEST_F(VgPath, PolylineSkipsOnlyARepeatedFirstPoint) {
    path->moveTo(1, 1);
    const float pts[] = {1, 1, 2, 2, 2, 2, 3, 3};
    path->polyline(pts, 4);
    EXPECT_EQ(path->getNumVertices(), 4u);
}

TEST_F(VgPath, OperationsWithoutASubPathAreIgnored) {
    path->lineTo(1, 1);
    path->cubicTo(1, 1, 2, 2, 3, 3);
    path->closePath();
    EXPECT_EQ(path->getNumVertices(), 0u);
}

// Returns null once its budget is spent, as an exhausted heap would.
class BudgetAllocator : public vg::AllocatorI {
public:
    explicit BudgetAllocator(std::size_t budget) : m_Budget(budget) {}
    void* reallocate(void* ptr, std::size_t size, std::size_t alignment, const char* file,
                     int line) override {
        if (size > m_Budget && size != 0) {
            return nullptr;
        }
        return vg::defaultAllocator()->reallocate(ptr, size, alignment, file, line);
    }

private:
    std::size_t m_Budget;
};

TEST(VgPathMemory, AFailedGrowthKeepsWhatWasBuiltAndSaysSo) {
    BudgetAllocator allocator(4096);
    vg::Path* path = vg::createPath(&allocator);
    path->reset(1.0f, 0.25f);
    for (int i = 0; i < 1000; ++i) {
        path->lineTo(0, 0);
        path->moveTo(static_cast<float>(i), 0);
        path->lineTo(static_cast<float>(i), 1);
    }
    EXPECT_FALSE(path->isComplete());
    EXPECT_LE(path->getNumVertices() * 8u, 4096u);
    path->reset(1.0f, 0.25f);
    EXPECT_TRUE(path->isComplete());
    vg::destroyPath(path);
}

} // namespace
