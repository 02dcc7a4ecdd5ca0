#include "vg/allocator.h"
#include "vg/stroker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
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

// Ring of a rounded rectangle, corners of `perCorner` points, or of an ellipse when the radius is half the
// size; counter-clockwise in a y-down canvas when `reverse`.
std::vector<float> fillRoundedRing(float w, float h, float r, int perCorner, bool reverse) {
    std::vector<float> pts;
    const float cx[4] = {w - r, w - r, r, r};
    const float cy[4] = {r, h - r, h - r, r};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < perCorner; ++k) {
            const double a = (c - 1) * M_PI / 2 + (perCorner == 1 ? 0.0 : k * (M_PI / 2) / (perCorner - 1));
            pts.push_back(cx[c] + r * static_cast<float>(std::cos(a)));
            pts.push_back(cy[c] + r * static_cast<float>(std::sin(a)));
        }
    }
    if (reverse) {
        std::vector<float> back;
        for (std::size_t i = pts.size(); i >= 2; i -= 2) {
            back.push_back(pts[i - 2]);
            back.push_back(pts[i - 1]);
        }
        pts = back;
    }
    return pts;
}

// 1 when p lies inside the convex ring (turning `turn`'s way) by more than a small margin, -1 outside by
// more, 0 near its outline.
int fillSideOfRing(FillPt p, const std::vector<float>& ring, double turn) {
    const std::size_t n = ring.size() / 2;
    double nearest = 1e300;
    for (std::size_t i = 0; i < n; ++i) {
        const FillPt a{ring[i * 2], ring[i * 2 + 1]};
        const FillPt b{ring[(i + 1) % n * 2], ring[(i + 1) % n * 2 + 1]};
        nearest = std::min(nearest, turn * fillCross(a, b, p) / std::hypot(b.x - a.x, b.y - a.y));
    }
    return nearest > 0.06 ? 1 : (nearest < -0.06 ? -1 : 0);
}

// The triangles among a mesh's indices whose corners are all in `ring` (every other vertex of an
// anti-aliased fill, every vertex of a plain one).
std::vector<std::array<FillPt, 3>> fillInterior(const vg::Mesh& m, std::uint32_t step) {
    std::vector<std::array<FillPt, 3>> tris;
    for (std::uint32_t i = 0; i + 2 < m.m_NumIndices; i += 3) {
        const std::uint16_t* t = m.m_IndexBuffer + i;
        if (t[0] % step != 0 || t[1] % step != 0 || t[2] % step != 0) {
            continue;
        }
        std::array<FillPt, 3> tri;
        for (int k = 0; k < 3; ++k) {
            tri[k] = FillPt{m.m_PosBuffer[t[k] * 2], m.m_PosBuffer[t[k] * 2 + 1]};
        }
        tris.push_back(tri);
    }
    return tris;
}

// Length of the triangles' edges inside the polygon (each shared by two triangles) plus the outline.
double fillEdgeLength(const std::vector<std::array<FillPt, 3>>& tris) {
    double length = 0;
    for (const auto& t : tris) {
        for (int k = 0; k < 3; ++k) {
            length += std::hypot(t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y);
        }
    }
    return length;
}

// A convex fill of one colour is cut along short inner edges: the same number of triangles as the fan, each
// turning the polygon's way, together covering every point of the polygon once and none outside, with far
// less edge length inside than the fan's slivers.
TEST_F(VgPolygonFill, OneColourConvexFillsCutShortAndCoverEachPointOnce) {
    struct Shape {
        float w, h, r;
        int perCorner;
        bool reverse;
    };
    const Shape shapes[] = {{50, 27, 4, 5, false},
                            {50, 27, 4, 5, true},
                            {80, 40, 12, 9, false},
                            {30, 30, 14, 9, true},
                            {200, 20, 6, 3, false}};
    for (const Shape& sh : shapes) {
        const std::vector<float> ring = fillRoundedRing(sh.w, sh.h, sh.r, sh.perCorner, sh.reverse);
        const auto count = static_cast<std::uint32_t>(ring.size() / 2);
        for (const bool aa : {false, true}) {
            SCOPED_TRACE(testing::Message() << sh.w << "x" << sh.h << " r" << sh.r << " aa " << aa);
            const std::uint32_t step = aa ? 2 : 1;
            aa ? s->fillConvexAA(&mesh, ring.data(), count, kCol, false)
               : s->fillConvex(&mesh, ring.data(), count);
            const std::uint32_t fanIndices = mesh.m_NumIndices;
            const double fanLength = fillEdgeLength(fillInterior(mesh, step));
            aa ? s->fillConvexAA(&mesh, ring.data(), count, kCol, true)
               : s->fillConvex(&mesh, ring.data(), count, true);
            EXPECT_EQ(mesh.m_NumIndices, fanIndices);
            const std::vector<std::array<FillPt, 3>> tris = fillInterior(mesh, step);
            ASSERT_EQ(tris.size(), count - 2);
            EXPECT_LT(fillEdgeLength(tris), 0.6 * fanLength);
            const double turn = sh.reverse ? -1 : 1;
            // The filled interior: the polygon itself, or the ring inside an anti-aliased fill's fringe.
            std::vector<float> interior;
            for (std::uint32_t i = 0; i < count; ++i) {
                interior.push_back(mesh.m_PosBuffer[i * step * 2]);
                interior.push_back(mesh.m_PosBuffer[i * step * 2 + 1]);
            }
            for (const auto& t : tris) {
                EXPECT_GT(turn * fillCross(t[0], t[1], t[2]), 0.0);
            }
            for (double y = -1.3; y < sh.h + 1.3; y += 0.61) {
                for (double x = -1.3; x < sh.w + 1.3; x += 0.53) {
                    const int side = fillSideOfRing({x, y}, interior, turn);
                    int inside = 0;
                    bool nearEdge = false;
                    for (const auto& t : tris) {
                        inside += fillInsideTriangle({x, y}, t) ? 1 : 0;
                        nearEdge = nearEdge || fillDistanceToTriangle({x, y}, t) < 0.06;
                    }
                    if (side != 0 && !nearEdge) {
                        EXPECT_EQ(inside, side > 0 ? 1 : 0) << x << ", " << y;
                    }
                }
            }
        }
    }
}

// Polygons that are not clearly convex, too small or too large a ring, and paints that read positions
// between the vertices keep the fan.
TEST_F(VgPolygonFill, ConvexFillsThatMightDrawOtherPixelsKeepTheFan) {
    std::vector<float> circle;
    for (int i = 0; i < 65; ++i) {
        circle.push_back(100 + 90 * static_cast<float>(std::cos(i * 2 * M_PI / 65)));
        circle.push_back(100 + 90 * static_cast<float>(std::sin(i * 2 * M_PI / 65)));
    }
    struct Case {
        const char* name;
        std::vector<float> ring;
        bool oneColour;
    };
    const Case cases[] = {
        {"another paint", fillRoundedRing(50, 27, 4, 5, false), false},
        {"a corner on the line of its neighbours", {0, 0, 5, 0, 10, 0, 10, 10, 0, 10}, true},
        {"a corner a hair off that line", {0, 0, 5, -0.001f, 10, 0, 10, 10, 0, 10}, true},
        {"a polygon going around twice",
         {10, 0, 3, 9.5f, -8, 5.9f, -8, -5.9f, 3, -9.5f, 10, 0, 3, 9.5f, -8, 5.9f, -8, -5.9f, 3, -9.5f},
         true},
        {"a quad", {0, 0, 10, 0, 10, 10, 0, 10}, true},
        {"more than 64 corners", circle, true},
        {"narrower than the fringe", fillRoundedRing(0.6f, 20, 0.3f, 3, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::uint32_t>(c.ring.size() / 2);
        for (const bool aa : {false, true}) {
            aa ? s->fillConvexAA(&mesh, c.ring.data(), count, kCol, false)
               : s->fillConvex(&mesh, c.ring.data(), count, false);
            const std::vector<std::uint16_t> fan(mesh.m_IndexBuffer, mesh.m_IndexBuffer + mesh.m_NumIndices);
            aa ? s->fillConvexAA(&mesh, c.ring.data(), count, kCol, c.oneColour)
               : s->fillConvex(&mesh, c.ring.data(), count, c.oneColour);
            const bool fringeCollapses = std::string(c.name) == "narrower than the fringe";
            if (!aa && fringeCollapses) {
                continue; // without a fringe the narrow ring is clearly convex
            }
            EXPECT_EQ(std::vector<std::uint16_t>(mesh.m_IndexBuffer, mesh.m_IndexBuffer + mesh.m_NumIndices),
                      fan)
                << "aa " << aa;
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
