#include "vg/allocator.h"
#include "vg/stroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::uint32_t kCol = 0xff00ff00;

class VgPolygonFill : public ::testing::Test {
protected:
    void SetUp() override { s = vg::createStroker(vg::defaultAllocator()); }
    void TearDown() override { vg::destroyStroker(s); }

    // Area covered by the mesh's triangles (their absolute areas summed).
    double meshArea() const {
        double a = 0;
        for (std::uint32_t i = 0; i < mesh.m_NumIndices; i += 3) {
            const float* p = mesh.m_PosBuffer + mesh.m_IndexBuffer[i] * 2;
            const float* q = mesh.m_PosBuffer + mesh.m_IndexBuffer[i + 1] * 2;
            const float* r = mesh.m_PosBuffer + mesh.m_IndexBuffer[i + 2] * 2;
            a += std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) * 0.5;
        }
        return a;
    }

    vg::Stroker* s = nullptr;
    vg::Mesh mesh;
};

TEST_F(VgPolygonFill, ConvexFan) {
    const float tri[] = {0, 0, 4, 0, 0, 4};
    s->fillConvex(&mesh, tri, 3);
    EXPECT_EQ(mesh.m_NumVertices, 3u);
    ASSERT_EQ(mesh.m_NumIndices, 3u);
    EXPECT_EQ(mesh.m_IndexBuffer[2], 2u);
    EXPECT_EQ(mesh.m_PosBuffer, tri);
    EXPECT_EQ(mesh.m_ColorBuffer, nullptr);
}

TEST_F(VgPolygonFill, ConvexFringeGoesHalfAFringeEachWayForBothWindings) {
    const float ccw[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float cw[] = {0, 0, 0, 10, 10, 10, 10, 0};
    for (const float* sq : {ccw, cw}) {
        s->fillConvexAA(&mesh, sq, 4, kCol);
        ASSERT_EQ(mesh.m_NumVertices, 8u);
        ASSERT_EQ(mesh.m_NumIndices, 30u);
        for (std::uint32_t i = 0; i < 4; ++i) {
            const float cx = sq[i * 2] == 0 ? 1.0f : -1.0f; // towards the centre
            const float cy = sq[i * 2 + 1] == 0 ? 1.0f : -1.0f;
            EXPECT_NEAR(mesh.m_PosBuffer[i * 4], sq[i * 2] + 0.5f * cx, 1e-5f);
            EXPECT_NEAR(mesh.m_PosBuffer[i * 4 + 1], sq[i * 2 + 1] + 0.5f * cy, 1e-5f);
            EXPECT_NEAR(mesh.m_PosBuffer[i * 4 + 2], sq[i * 2] - 0.5f * cx, 1e-5f);
            EXPECT_EQ(mesh.m_ColorBuffer[i * 2], kCol);
            EXPECT_EQ(mesh.m_ColorBuffer[i * 2 + 1], 0u);
        }
    }
}

TEST_F(VgPolygonFill, RepeatedPointFallsBackToThePerpendicular) {
    const float pts[] = {0, 0, 10, 0, 10, 0, 10, 10};
    s->fillConvexAA(&mesh, pts, 4, kCol);
    for (std::uint32_t i = 0; i < mesh.m_NumVertices * 2; ++i) {
        EXPECT_TRUE(std::isfinite(mesh.m_PosBuffer[i]));
    }
}

TEST_F(VgPolygonFill, ConcaveShapesFillTheSameAreaInEitherDirection) {
    const std::vector<float> l = {0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10};
    std::vector<float> reversed;
    for (std::size_t i = l.size(); i >= 2; i -= 2) {
        reversed.push_back(l[i - 2]);
        reversed.push_back(l[i - 1]);
    }
    const std::vector<float>* both[] = {&l, &reversed};
    for (const std::vector<float>* pts : both) {
        ASSERT_TRUE(s->fillConcave(&mesh, pts->data(), 6));
        EXPECT_NEAR(meshArea(), 64.0, 1e-4);
        EXPECT_EQ(mesh.m_ColorBuffer, nullptr);
    }
    // Figure eight with lobes of different size: only the larger lobe (area 100) is filled.
    const float lobes[] = {0, 0, 12, 12, 12, 8, 0, 20};
    ASSERT_TRUE(s->fillConcave(&mesh, lobes, 4));
    EXPECT_NEAR(meshArea(), 100.0, 1e-3);
}

TEST_F(VgPolygonFill, ConcaveFringeFollowsTheOutline) {
    const float l[] = {0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10};
    ASSERT_TRUE(s->fillConcaveAA(&mesh, l, 6, kCol));
    const std::uint32_t t = mesh.m_NumVertices - 6;
    EXPECT_EQ(mesh.m_ColorBuffer[0], kCol);
    EXPECT_EQ(mesh.m_ColorBuffer[t], 0u);
    // Six outline edges with a quad each follow the triangles.
    EXPECT_EQ(mesh.m_NumIndices % 3, 0u);
    EXPECT_GE(mesh.m_NumIndices, 6u * 6u + 3u * 4u);
    for (std::uint32_t i = 0; i < mesh.m_NumIndices; ++i) {
        ASSERT_LT(mesh.m_IndexBuffer[i], mesh.m_NumVertices);
    }
}

TEST_F(VgPolygonFill, ArenaExhaustionReturnsFalse) {
    // A polygon whose crossings need more than the fixed arena.
    std::vector<float> star;
    const int n = 3001;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * (i * 1500 % n) / n;
        star.push_back(static_cast<float>(100 * std::cos(a)));
        star.push_back(static_cast<float>(100 * std::sin(a)));
    }
    EXPECT_FALSE(s->fillConcave(&mesh, star.data(), n));
    EXPECT_EQ(mesh.m_NumIndices, 0u);
}

} // namespace
