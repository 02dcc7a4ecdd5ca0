#include "vg/allocator.h"
#include "vg/stroker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr std::uint32_t kCol = 0xff00ff00;

struct FillPt {
    double x, y;
};

double fillCross(FillPt o, FillPt a, FillPt b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Strictly inside, with a small margin so that points on an edge do not count.
bool fillInsideTriangle(FillPt p, const std::array<FillPt, 3>& t) {
    const double area = fillCross(t[0], t[1], t[2]);
    if (std::fabs(area) < 1e-9) {
        return false;
    }
    const double sign = area > 0 ? 1 : -1;
    for (int k = 0; k < 3; ++k) {
        const FillPt a = t[k];
        const FillPt b = t[(k + 1) % 3];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (sign * fillCross(a, b, p) / len < 0.05) {
            return false;
        }
    }
    return true;
}

double fillDistanceToSegment(FillPt p, FillPt a, FillPt b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(a.x + u * dx - p.x, a.y + u * dy - p.y);
}

double fillDistanceToTriangle(FillPt p, const std::array<FillPt, 3>& t) {
    return std::min({fillDistanceToSegment(p, t[0], t[1]), fillDistanceToSegment(p, t[1], t[2]),
                     fillDistanceToSegment(p, t[2], t[0])});
}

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

// Each fringe triangle (one with a transparent corner) must lie outside the filled triangles and within
// a fringe width of them: no fringe drawn inwards, along an unfilled lobe or across the filled inside.
TEST_F(VgPolygonFill, ConcaveFringeLiesJustOutsideTheFilledRegionOnly) {
    const std::vector<float> l = {0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10};
    std::vector<float> lReversed;
    for (std::size_t i = l.size(); i >= 2; i -= 2) {
        lReversed.push_back(l[i - 2]);
        lReversed.push_back(l[i - 1]);
    }
    std::vector<float> star; // a five-pointed star drawn in one stroke: its centre is wound twice
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * M_PI * (i * 2 % 5) / 5;
        star.push_back(static_cast<float>(50 + 40 * std::sin(a)));
        star.push_back(static_cast<float>(50 - 40 * std::cos(a)));
    }
    const std::vector<float> lobes = {0, 0, 12, 12, 12, 8, 0, 20};
    const std::vector<float> lobesReversed = {0, 20, 12, 8, 12, 12, 0, 0};
    const std::vector<float>* shapes[] = {&l, &lReversed, &star, &lobes, &lobesReversed};
    for (const std::vector<float>* pts : shapes) {
        SCOPED_TRACE(pts - shapes[0]);
        ASSERT_TRUE(s->fillConcaveAA(&mesh, pts->data(), static_cast<std::uint32_t>(pts->size() / 2), kCol));
        std::vector<std::array<FillPt, 3>> filled;
        std::vector<FillPt> fringeCentres;
        for (std::uint32_t i = 0; i < mesh.m_NumIndices; i += 3) {
            std::array<FillPt, 3> tri;
            bool transparent = false;
            FillPt c{0, 0};
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t v = mesh.m_IndexBuffer[i + k];
                tri[k] = {mesh.m_PosBuffer[v * 2], mesh.m_PosBuffer[v * 2 + 1]};
                transparent = transparent || mesh.m_ColorBuffer[v] == 0;
                c.x += tri[k].x / 3;
                c.y += tri[k].y / 3;
            }
            if (transparent) {
                fringeCentres.push_back(c);
            } else {
                filled.push_back(tri);
            }
        }
        ASSERT_FALSE(fringeCentres.empty());
        for (const FillPt& c : fringeCentres) {
            double nearest = 1e9;
            for (const auto& tri : filled) {
                ASSERT_FALSE(fillInsideTriangle(c, tri)) << c.x << "," << c.y;
                nearest = std::min(nearest, fillDistanceToTriangle(c, tri));
            }
            EXPECT_LT(nearest, s->fringeWidth()) << c.x << "," << c.y;
        }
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
