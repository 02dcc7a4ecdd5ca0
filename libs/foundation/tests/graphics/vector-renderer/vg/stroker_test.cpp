#include "vg/stroker.h"

#include "vg/allocator.h"
#include "vg/vg_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kStrokerCol = 0xff336699;

struct V {
    float x, y;
    bool operator==(const V& o) const { return x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& os, const V& v) {
    return os << "(" << v.x << ", " << v.y << ")";
}

class VgStroker : public ::testing::Test {
protected:
    void SetUp() override { s = vg::createStroker(vg::defaultAllocator()); }
    void TearDown() override { vg::destroyStroker(s); }

    std::vector<V> vertices() const {
        std::vector<V> out;
        for (std::uint32_t i = 0; i < mesh.m_NumVertices; ++i) {
            out.push_back({mesh.m_PosBuffer[i * 2], mesh.m_PosBuffer[i * 2 + 1]});
        }
        return out;
    }
    std::vector<std::uint16_t> indices() const {
        return {mesh.m_IndexBuffer, mesh.m_IndexBuffer + mesh.m_NumIndices};
    }
    std::vector<std::uint32_t> colors() const {
        return {mesh.m_ColorBuffer, mesh.m_ColorBuffer + mesh.m_NumVertices};
    }
    // Every index refers to a vertex of the mesh.
    void expectValidIndices() const {
        for (std::uint16_t i : indices()) {
            ASSERT_LT(i, mesh.m_NumVertices);
        }
    }

    vg::Stroker* s = nullptr;
    vg::Mesh mesh;
};

const float kLine[] = {0, 0, 10, 0};
const float kCorner[] = {0, 0, 10, 0, 10, 10};

TEST_F(VgStroker, PlainButtAndSquareCaps) {
    vg::strokePolyline(s, &mesh, kLine, 2, false, 2.0f, 0, 0);
    EXPECT_EQ(vertices(), (std::vector<V>{{0, 1}, {0, -1}, {10, 1}, {10, -1}}));
    EXPECT_EQ(indices(), (std::vector<std::uint16_t>{0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(mesh.m_ColorBuffer, nullptr);
    vg::strokePolyline(s, &mesh, kLine, 2, false, 2.0f, 2, 0);
    EXPECT_EQ(vertices(), (std::vector<V>{{-1, 1}, {-1, -1}, {11, 1}, {11, -1}}));
}

TEST_F(VgStroker, PlainJoinsPickTheInnerSide) {
    vg::strokePolyline(s, &mesh, kCorner, 3, false, 2.0f, 0, 0);
    auto v = vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2], (V{9, 1}));
    EXPECT_EQ(v[3], (V{11, -1}));
    EXPECT_EQ(mesh.m_NumIndices, 12u);

    const float reversal[] = {0, 0, 10, 0, 0, 0};
    vg::strokePolyline(s, &mesh, reversal, 3, false, 2.0f, 0, 0);
    v = vertices();
    EXPECT_EQ(v[2], (V{10, 1}));
    EXPECT_EQ(v[3], (V{10, -1}));

    // Round join at a right angle: k = 2 arc segments, 4 vertices at the station.
    vg::strokePolyline(s, &mesh, kCorner, 3, false, 2.0f, 0, 1);
    EXPECT_EQ(mesh.m_NumVertices, 2u + 4u + 2u);
    EXPECT_EQ(mesh.m_NumIndices, 12u + 6u);
    expectValidIndices();
    // Bevel: one more vertex and one triangle.
    vg::strokePolyline(s, &mesh, kCorner, 3, false, 2.0f, 0, 2);
    EXPECT_EQ(mesh.m_NumVertices, 7u);
    EXPECT_EQ(mesh.m_NumIndices, 15u);
    EXPECT_EQ(vertices()[2], (V{9, 1}));
    EXPECT_EQ(vertices()[3], (V{10, -1}));
    EXPECT_EQ(vertices()[4], (V{11, 0}));
}

TEST_F(VgStroker, ClosedPolylinesHaveNoCaps) {
    const float tri[] = {0, 0, 10, 0, 5, 8};
    vg::strokePolyline(s, &mesh, tri, 3, true, 2.0f, 1, 0);
    EXPECT_EQ(mesh.m_NumVertices, 6u);
    ASSERT_EQ(mesh.m_NumIndices, 18u);
    // The closing connection ends on the first station's vertices.
    EXPECT_EQ(indices()[17], 0u);
    expectValidIndices();
}

TEST_F(VgStroker, RoundCapPointCountFollowsWidth) {
    vg::strokePolyline(s, &mesh, kLine, 2, false, 2.0f, 1, 0);
    EXPECT_EQ(mesh.m_NumVertices, 6u); // N = 3 per cap
    EXPECT_EQ(mesh.m_NumIndices, 6u + 3u + 3u);
    EXPECT_NEAR(vertices()[1].x, -1.0f, 1e-5f); // half way round the back
    vg::strokePolyline(s, &mesh, kLine, 2, false, 20.0f, 1, 0);
    EXPECT_EQ(mesh.m_NumVertices, 16u); // N = 8
    expectValidIndices();
}

TEST_F(VgStroker, CapOrJoinThreeLeavesTheMeshAlone) {
    vg::strokePolyline(s, &mesh, kLine, 2, false, 2.0f, 0, 0);
    const vg::Mesh before = mesh;
    vg::strokePolyline(s, &mesh, kLine, 2, false, 2.0f, 3, 0);
    vg::strokePolylineAA(s, &mesh, kLine, 2, true, kStrokerCol, 2.0f, 3, 0);
    vg::strokePolylineAAThin(s, &mesh, kLine, 2, false, kStrokerCol, 0, 3);
    EXPECT_EQ(mesh.m_NumIndices, before.m_NumIndices);
    EXPECT_EQ(mesh.m_PosBuffer, before.m_PosBuffer);
}

TEST_F(VgStroker, AntiAliasedCaps) {
    vg::strokePolylineAA(s, &mesh, kLine, 2, false, kStrokerCol, 3.0f, 0, 0);
    EXPECT_EQ(vertices(),
              (std::vector<V>{{-1, 2}, {0, 1}, {0, -1}, {-1, -2}, {11, 2}, {10, 1}, {10, -1}, {11, -2}}));
    EXPECT_EQ(colors(),
              (std::vector<std::uint32_t>{0, kStrokerCol, kStrokerCol, 0, 0, kStrokerCol, kStrokerCol, 0}));
    EXPECT_EQ(indices(), (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2, 0, 1, 5, 0, 5, 4, 1, 2, 6,
                                                     1, 6, 5, 2, 3, 7, 2, 7, 6, 4, 5, 6, 4, 6, 7}));
    vg::strokePolylineAA(s, &mesh, kLine, 2, false, kStrokerCol, 3.0f, 2, 0);
    EXPECT_EQ(vertices(),
              (std::vector<V>{{-2, 2}, {-1, 1}, {-1, -1}, {-2, -2}, {12, 2}, {11, 1}, {11, -1}, {12, -2}}));

    // Round caps: 2N vertices and 9N - 12 indices each in place of 4 and 6.
    vg::strokePolylineAA(s, &mesh, kLine, 2, false, kStrokerCol, 3.0f, 1, 0);
    const std::uint32_t n = (mesh.m_NumVertices) / 4;
    EXPECT_EQ(mesh.m_NumIndices, 18u + 2 * (9 * n - 12));
    expectValidIndices();
}

TEST_F(VgStroker, AntiAliasedJoinCounts) {
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    vg::strokePolylineAA(s, &mesh, square, 4, true, kStrokerCol, 3.0f, 0, 0);
    EXPECT_EQ(mesh.m_NumVertices, 16u);
    EXPECT_EQ(mesh.m_NumIndices, 72u);
    vg::strokePolylineAA(s, &mesh, square, 4, true, kStrokerCol, 3.0f, 0, 2);
    EXPECT_EQ(mesh.m_NumVertices, 24u);
    EXPECT_EQ(mesh.m_NumIndices, 72u + 36u);
    expectValidIndices();
    vg::strokePolylineAA(s, &mesh, square, 4, true, kStrokerCol, 3.0f, 0, 1);
    expectValidIndices();
    EXPECT_EQ((mesh.m_NumVertices - 16u) % 4u, 0u);
}

TEST_F(VgStroker, ThinStrokes) {
    vg::strokePolylineAAThin(s, &mesh, kLine, 2, false, kStrokerCol, 0, 0);
    EXPECT_EQ(vertices(), (std::vector<V>{{0, 1}, {0, 0}, {0, -1}, {10, 1}, {10, 0}, {10, -1}}));
    EXPECT_EQ(colors(), (std::vector<std::uint32_t>{0, kStrokerCol, 0, 0, kStrokerCol, 0}));
    EXPECT_EQ(indices(), (std::vector<std::uint16_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
    vg::strokePolylineAAThin(s, &mesh, kLine, 2, false, kStrokerCol, 1, 0);
    EXPECT_EQ(vertices(), (std::vector<V>{{-1, 1}, {0, 0}, {-1, -1}, {11, 1}, {10, 0}, {11, -1}}));
    // A round join is drawn as one bevel triangle.
    vg::strokePolylineAAThin(s, &mesh, kCorner, 3, false, kStrokerCol, 0, 1);
    EXPECT_EQ(mesh.m_NumVertices, 10u);
    EXPECT_EQ(mesh.m_NumIndices, 27u);
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    vg::strokePolylineAAThin(s, &mesh, square, 4, true, kStrokerCol, 0, 0);
    EXPECT_EQ(mesh.m_NumVertices, 12u);
    EXPECT_EQ(mesh.m_NumIndices, 48u);
}

TEST_F(VgStroker, CoincidentFirstPointsKeepTheMeshWellFormed) {
    const float pts[] = {5, 5, 5, 5, 10, 5};
    for (std::uint32_t cap = 0; cap < 3; ++cap) {
        for (std::uint32_t join = 0; join < 3; ++join) {
            vg::strokePolyline(s, &mesh, pts, 3, false, 2.0f, cap, join);
            expectValidIndices();
            vg::strokePolylineAA(s, &mesh, pts, 3, false, kStrokerCol, 3.0f, cap, join);
            expectValidIndices();
            vg::strokePolylineAAThin(s, &mesh, pts, 3, true, kStrokerCol, cap, join);
            expectValidIndices();
        }
    }
}

TEST_F(VgStroker, MeshesPastSixteenBitIndicesComeOutEmpty) {
    std::vector<float> zigzag;
    for (int i = 0; i < 20000; ++i) {
        zigzag.push_back(static_cast<float>(i));
        zigzag.push_back(static_cast<float>(i % 2) * 10.0f);
    }
    vg::strokePolylineAA(s, &mesh, zigzag.data(), 20000, false, kStrokerCol, 3.0f, 0, 0); // 80000 vertices
    EXPECT_EQ(mesh.m_NumVertices, 0u);
    EXPECT_EQ(mesh.m_NumIndices, 0u);
    vg::strokePolyline(s, &mesh, zigzag.data(), 20000, false, 2.0f, 0, 0); // 40000 fit
    EXPECT_EQ(mesh.m_NumVertices, 40000u);
}

} // namespace
