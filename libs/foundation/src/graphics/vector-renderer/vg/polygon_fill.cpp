#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/stroker.h"
#include "vg/tessellator.h"
#include "vg/vg_math.h"

#include <algorithm>
#include <cmath>

namespace vg {

void* tessArenaAlloc(void* userData, unsigned int size);

namespace {

// One block for every concave fill, handed out in order and reset before each fill.
constexpr std::uint32_t kTessArenaSize = 0x400000;

struct FillVec2 {
    float x, y;
};

FillVec2 pointAt(const float* points, std::uint32_t i) {
    return {points[i * 2], points[i * 2 + 1]};
}

FillVec2 edgeDirection(FillVec2 a, FillVec2 b) {
    FillVec2 d{b.x - a.x, b.y - a.y};
    normalizeFast(d.x, d.y);
    return d;
}

// Offset at unit distance from both edge lines at a corner (incoming direction a, outgoing b).
FillVec2 miterOffset(FillVec2 a, FillVec2 b) {
    const float cross = a.y * b.x - a.x * b.y;
    if (std::fabs(cross) > 1e-5f) {
        return {(a.x - b.x) / cross, (a.y - b.y) / cross};
    }
    return {-a.y, a.x};
}

FillVec2 cornerMiter(const float* points, std::uint32_t count, std::uint32_t i) {
    const FillVec2 p = pointAt(points, i);
    const FillVec2 prev = pointAt(points, i == 0 ? count - 1 : i - 1);
    const FillVec2 next = pointAt(points, i + 1 == count ? 0 : i + 1);
    return miterOffset(edgeDirection(prev, p), edgeDirection(p, next));
}

void tessFree(void*, void*) {}

// Up to this many corners a convex fill of one colour is cut into triangles along short edges; larger ones
// fan from their first corner.
constexpr std::uint32_t kFillShortCutMaxCorners = 64;
// How far (canvas units) every corner must lie off the line through its two neighbours for the short
// cuts. The rasteriser snaps vertices to a small fraction of a pixel; a polygon that stays convex when
// snapped covers each pixel with exactly one of its triangles however it is cut, and a mesh of one colour
// then draws the same pixels.
constexpr float kFillShortCutMargin = 1.0f / 16.0f;

FillVec2 fillRingPoint(const float* pos, std::uint32_t stride, std::uint32_t i) {
    return {pos[i * stride], pos[i * stride + 1]};
}

float fillDistance2(FillVec2 a, FillVec2 b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// Whether the ring of points (stride floats apart) turns the same way at every corner, each corner clearly
// off the line through its neighbours, and goes around once (its edges change horizontal direction twice).
bool fillClearlyConvex(const float* pos, std::uint32_t stride, std::uint32_t count) {
    float turn = 0.0f;
    std::uint32_t directionChanges = 0;
    float lastDx = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const FillVec2 a = fillRingPoint(pos, stride, i == 0 ? count - 1 : i - 1);
        const FillVec2 b = fillRingPoint(pos, stride, i);
        const FillVec2 c = fillRingPoint(pos, stride, i + 1 == count ? 0 : i + 1);
        const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (!(cross * cross > kFillShortCutMargin * kFillShortCutMargin * fillDistance2(a, c)) ||
            cross * turn < 0.0f) {
            return false;
        }
        turn = cross;
        const float dx = c.x - b.x;
        if (dx != 0.0f) {
            directionChanges += lastDx != 0.0f && (dx < 0.0f) != (lastDx < 0.0f) ? 1 : 0;
            lastDx = dx;
        }
    }
    // The first edge's direction against the last one closes the count.
    const float firstDx = fillRingPoint(pos, stride, 1).x - fillRingPoint(pos, stride, 0).x;
    directionChanges += firstDx != 0.0f && lastDx != 0.0f && (firstDx < 0.0f) != (lastDx < 0.0f) ? 1 : 0;
    return directionChanges <= 2;
}

// One round of the short cuts over a ring of n > 3 corners (mesh vertices): every corner whose neighbours
// are closer to each other than those of the corners beside it (ties go to the earlier corner) is cut off,
// until three are left, so no two cut corners are neighbours. Returns the corners kept.
std::uint32_t fillCutRound(std::uint16_t*& idx, std::uint16_t* ring, std::uint32_t n, const float* pos) {
    float span[kFillShortCutMaxCorners];
    for (std::uint32_t j = 0; j < n; ++j) {
        span[j] = fillDistance2(pointAt(pos, ring[j == 0 ? n - 1 : j - 1]),
                                pointAt(pos, ring[j + 1 == n ? 0 : j + 1]));
    }
    auto shorter = [&span](std::uint32_t a, std::uint32_t b) {
        return span[a] < span[b] || (span[a] == span[b] && a < b);
    };
    // The ring shrinks in place: a kept corner moves only to a place already read. The first corner is read
    // again as the last one's neighbour, and is still in place then: it was kept if the last one is cut.
    std::uint32_t kept = 0;
    std::uint32_t left = n;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t before = j == 0 ? n - 1 : j - 1;
        const std::uint32_t after = j + 1 == n ? 0 : j + 1;
        if (left > 3 && shorter(j, before) && shorter(j, after)) {
            *idx++ = ring[before];
            *idx++ = ring[j];
            *idx++ = ring[after];
            --left;
        } else {
            ring[kept++] = ring[j];
        }
    }
    return kept;
}

// Triangles of a clearly convex ring of count <= kFillShortCutMaxCorners corners, cut so that the edges
// inside the polygon stay short: a fan's long slivers make the rasteriser shade the blocks along every inner
// edge twice. Corner i is vertex i * step of the mesh, whose positions are pos.
std::uint16_t* fillShortCuts(std::uint16_t* idx, const float* pos, std::uint32_t count, std::uint32_t step) {
    std::uint16_t ring[kFillShortCutMaxCorners];
    for (std::uint32_t j = 0; j < count; ++j) {
        ring[j] = static_cast<std::uint16_t>(j * step);
    }
    std::uint32_t n = count;
    while (n > 3) {
        n = fillCutRound(idx, ring, n, pos);
    }
    *idx++ = ring[0];
    *idx++ = ring[1];
    *idx++ = ring[2];
    return idx;
}

// Whether a convex fill's interior is cut along short edges rather than fanned.
bool fillCutsShort(bool oneColour, const float* pos, std::uint32_t stride, std::uint32_t count) {
    return oneColour && count > 4 && count <= kFillShortCutMaxCorners &&
           fillClearlyConvex(pos, stride, count);
}

// Twice the signed area of the triangles.
double fillTrianglesArea(const float* verts, const std::uint16_t* tris, std::uint32_t numIndices) {
    double area = 0.0;
    for (std::uint32_t i = 0; i + 2 < numIndices; i += 3) {
        const FillVec2 p = pointAt(verts, tris[i]);
        const FillVec2 q = pointAt(verts, tris[i + 1]);
        const FillVec2 r = pointAt(verts, tris[i + 2]);
        area += static_cast<double>(q.x - p.x) * (r.y - p.y) - static_cast<double>(q.y - p.y) * (r.x - p.x);
    }
    return area;
}

// The triangle edges no other triangle shares, each as (start << 16 | end), sorted by start and, in a
// second array, by end, so that the outline edges meeting at a vertex are found by a binary search.
struct FillBoundary {
    std::uint32_t* byStart = nullptr;
    std::uint32_t* byEnd = nullptr;
    std::uint32_t count = 0;

    static std::uint32_t endOf(std::uint32_t edge) { return edge & 0xffff; }

    // The start of an outline edge that ends at vertex a.
    std::uint32_t previousStart(std::uint32_t a) const {
        const std::uint32_t* it = std::lower_bound(
            byEnd, byEnd + count, a, [](std::uint32_t edge, std::uint32_t v) { return endOf(edge) < v; });
        return it != byEnd + count && endOf(*it) == a ? *it >> 16 : a;
    }

    // The end of an outline edge that starts at vertex b.
    std::uint32_t nextEnd(std::uint32_t b) const {
        const std::uint32_t* it = std::lower_bound(byStart, byStart + count, b << 16);
        return it != byStart + count && (*it >> 16) == b ? endOf(*it) : b;
    }
};

bool findFillBoundary(Stroker& s, const std::uint16_t* tris, std::uint32_t numIndices, FillBoundary& out) {
    const std::uint32_t bytes = std::max(numIndices, 1u) * static_cast<std::uint32_t>(sizeof(std::uint32_t));
    auto* edges = static_cast<std::uint32_t*>(tessArenaAlloc(&s, bytes));
    auto* byStart = static_cast<std::uint32_t*>(tessArenaAlloc(&s, bytes));
    auto* byEnd = static_cast<std::uint32_t*>(tessArenaAlloc(&s, bytes));
    if (edges == nullptr || byStart == nullptr || byEnd == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < numIndices; ++i) {
        const std::uint32_t a = tris[i];
        const std::uint32_t b = tris[i % 3 == 2 ? i - 2 : i + 1];
        edges[i] = a << 16 | b;
    }
    std::sort(edges, edges + numIndices);
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < numIndices; ++i) {
        const std::uint32_t reversed = (edges[i] & 0xffff) << 16 | edges[i] >> 16;
        if (!std::binary_search(edges, edges + numIndices, reversed)) {
            byStart[n++] = edges[i];
        }
    }
    std::copy(byStart, byStart + n, byEnd);
    std::sort(byEnd, byEnd + n, [](std::uint32_t l, std::uint32_t r) {
        return FillBoundary::endOf(l) < FillBoundary::endOf(r);
    });
    out.byStart = byStart;
    out.byEnd = byEnd;
    out.count = n;
    return true;
}

void setMesh(Mesh* mesh, const Stroker& s, bool colored) {
    mesh->m_PosBuffer = s.m_PosBuffer;
    mesh->m_ColorBuffer = colored ? s.m_ColorBuffer : nullptr;
    mesh->m_IndexBuffer = s.m_IndexBuffer;
    mesh->m_NumVertices = s.m_NumVertices;
    mesh->m_NumIndices = s.m_NumIndices;
}

void clearMesh(Mesh* mesh, Stroker& s) {
    s.m_NumVertices = 0;
    s.m_NumIndices = 0;
    setMesh(mesh, s, false);
}

} // namespace

void* tessArenaAlloc(void* userData, unsigned int size) {
    auto* s = static_cast<Stroker*>(userData);
    const std::uint64_t offset = (static_cast<std::uint64_t>(s->m_ArenaUsed) + 15u) & ~std::uint64_t{15};
    if (offset + size > s->m_ArenaCapacity) {
        return nullptr;
    }
    s->m_ArenaUsed = static_cast<std::uint32_t>(offset + size);
    return s->m_ArenaBase + offset;
}

void Stroker::destroyTessellatorState() {
    // The tessellator lives in the arena: releasing the arena releases it.
    m_Tessellator = nullptr;
    VG_REALLOC(m_Allocator, m_ArenaBase, 0, 16);
    m_ArenaBase = nullptr;
    m_ArenaCapacity = 0;
    m_ArenaUsed = 0;
}

bool Stroker::tessellate(const float* points, std::uint32_t count) {
    m_Tessellator = nullptr;
    if (m_ArenaBase == nullptr) {
        m_ArenaBase = static_cast<std::uint8_t*>(VG_REALLOC(m_Allocator, nullptr, kTessArenaSize, 16));
        if (m_ArenaBase == nullptr) {
            return false;
        }
        m_ArenaCapacity = kTessArenaSize;
    }
    m_ArenaUsed = 0;
    TessAlloc table;
    table.memalloc = tessArenaAlloc;
    table.memfree = tessFree;
    table.userData = this;
    table.meshEdgeBucketSize = 16;
    table.meshVertexBucketSize = 16;
    table.meshFaceBucketSize = 16;
    table.dictNodeBucketSize = 16;
    table.regionBucketSize = 16;
    table.extraVertices = 256;
    Tessellator* tess = Tessellator::create(&table);
    if (tess == nullptr) {
        return false;
    }
    tess->addContour(2, points, 8, static_cast<int>(count));
    if (!tess->tessellate(WindingRule::Positive, ElementType::Polygons, 3, 2, nullptr)) {
        return false;
    }
    m_Tessellator = tess;
    return true;
}

void Stroker::fillConvex(Mesh* mesh, const float* points, std::uint32_t count, bool oneColour) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_NumVertices = 0;
    m_NumIndices = 0;
    const std::uint32_t numIndices = count >= 3 ? 3 * (count - 2) : 0;
    if (count > kMaxMeshVertices || !reserveIndices(numIndices)) {
        clearMesh(mesh, *this);
        return;
    }
    if (fillCutsShort(oneColour, points, 2, count)) {
        m_NumIndices =
            static_cast<std::uint32_t>(fillShortCuts(m_IndexBuffer, points, count, 1) - m_IndexBuffer);
    }
    for (std::uint32_t k = 1; m_NumIndices < numIndices && k + 1 < count; ++k) {
        std::uint16_t* idx = m_IndexBuffer + m_NumIndices;
        idx[0] = 0;
        idx[1] = static_cast<std::uint16_t>(k);
        idx[2] = static_cast<std::uint16_t>(k + 1);
        m_NumIndices += 3;
    }
    mesh->m_PosBuffer = points;
    mesh->m_ColorBuffer = nullptr;
    mesh->m_IndexBuffer = m_IndexBuffer;
    mesh->m_NumVertices = count;
    mesh->m_NumIndices = m_NumIndices;
}

void Stroker::fillConvexAA(Mesh* mesh, const float* points, std::uint32_t count, std::uint32_t color,
                           bool oneColour) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_NumVertices = 0;
    m_NumIndices = 0;
    if (count < 3 || !reserveVertices(2 * count) || !reserveIndices(9 * count - 6)) {
        clearMesh(mesh, *this);
        return;
    }
    const FillVec2 p0 = pointAt(points, 0);
    const FillVec2 p1 = pointAt(points, 1);
    const FillVec2 p2 = pointAt(points, 2);
    const float c = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    const float s = m_FringeWidth * 0.5f * (c < 0.0f ? -1.0f : 1.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        const FillVec2 p = pointAt(points, i);
        const FillVec2 m = cornerMiter(points, count, i);
        float* v = m_PosBuffer + static_cast<std::size_t>(i) * 4;
        v[0] = p.x + s * m.x;
        v[1] = p.y + s * m.y;
        v[2] = p.x - s * m.x;
        v[3] = p.y - s * m.y;
    }
    const std::uint32_t pair[2] = {color, 0};
    fill64(m_ColorBuffer, count, pair);
    m_NumVertices = 2 * count;
    std::uint16_t* idx = m_IndexBuffer;
    auto tri = [&idx](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
        *idx++ = static_cast<std::uint16_t>(a);
        *idx++ = static_cast<std::uint16_t>(b);
        *idx++ = static_cast<std::uint16_t>(d);
    };
    // The inner ring is the even vertices; the fringe's quads lie outside it.
    const bool shortCuts = fillCutsShort(oneColour, m_PosBuffer, 4, count);
    if (shortCuts) {
        idx = fillShortCuts(idx, m_PosBuffer, count, 2);
    }
    tri(0, 1, 3);
    tri(0, 3, 2);
    for (std::uint32_t k = 1; k + 1 < count; ++k) {
        if (!shortCuts) {
            tri(0, 2 * k, 2 * k + 2);
        }
        tri(2 * k, 2 * k + 1, 2 * k + 3);
        tri(2 * k, 2 * k + 3, 2 * k + 2);
    }
    tri(2 * count - 2, 2 * count - 1, 1);
    tri(2 * count - 2, 1, 0);
    m_NumIndices = static_cast<std::uint32_t>(idx - m_IndexBuffer);
    setMesh(mesh, *this, true);
}

bool Stroker::fillConcave(Mesh* mesh, const float* points, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_NumVertices = 0;
    m_NumIndices = 0;
    if (count < 3 || !tessellate(points, count)) {
        clearMesh(mesh, *this);
        return false;
    }
    mesh->m_PosBuffer = m_Tessellator->getVertices();
    mesh->m_ColorBuffer = nullptr;
    mesh->m_IndexBuffer = m_Tessellator->getElements();
    mesh->m_NumVertices = static_cast<std::uint32_t>(m_Tessellator->getVertexCount());
    mesh->m_NumIndices = static_cast<std::uint32_t>(m_Tessellator->getElementCount()) * 3;
    return true;
}

bool Stroker::fillConcaveAA(Mesh* mesh, const float* points, std::uint32_t count, std::uint32_t color) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_NumVertices = 0;
    m_NumIndices = 0;
    if (count < 3 || !tessellate(points, count)) {
        clearMesh(mesh, *this);
        return false;
    }
    const auto t = static_cast<std::uint32_t>(m_Tessellator->getVertexCount());
    const auto numTriIndices = static_cast<std::uint32_t>(m_Tessellator->getElementCount()) * 3;
    const float* verts = m_Tessellator->getVertices();
    const std::uint16_t* tris = m_Tessellator->getElements();
    // The fringe runs along the outline of the filled region, not along the input edges: a crossing
    // polygon's unfilled lobes and the edges between its filled regions get none.
    FillBoundary boundary;
    if (!findFillBoundary(*this, tris, numTriIndices, boundary)) {
        clearMesh(mesh, *this);
        return false;
    }
    const std::uint32_t numEdges = boundary.count;
    if (t + 2 * static_cast<std::uint64_t>(numEdges) > kMaxMeshVertices ||
        !reserveVertices(t + 2 * numEdges) || !reserveIndices(numTriIndices + 6 * numEdges)) {
        clearMesh(mesh, *this);
        return false;
    }
    vgMemCopy(m_PosBuffer, verts, t * 2 * sizeof(float));
    fill32(m_ColorBuffer, t, &color);
    vgMemCopy(m_IndexBuffer, tris, numTriIndices * sizeof(std::uint16_t));
    // Every output triangle has the same winding; the filled side of an outline edge is the side its
    // triangle lies on, whatever the direction the caller's polygon ran in.
    const float off =
        m_FringeWidth * 0.5f * (fillTrianglesArea(verts, tris, numTriIndices) < 0.0 ? 1.0f : -1.0f);
    std::uint16_t* idx = m_IndexBuffer + numTriIndices;
    std::uint32_t v = t;
    for (std::uint32_t e = 0; e < numEdges; ++e) {
        const std::uint32_t edge = boundary.byStart[e];
        const std::uint32_t a = edge >> 16;
        const std::uint32_t b = edge & 0xffff;
        const FillVec2 pa = pointAt(verts, a);
        const FillVec2 pb = pointAt(verts, b);
        const FillVec2 dir = edgeDirection(pa, pb);
        const FillVec2 before = edgeDirection(pointAt(verts, boundary.previousStart(a)), pa);
        const FillVec2 after = edgeDirection(pb, pointAt(verts, boundary.nextEnd(b)));
        const FillVec2 ma = miterOffset(before, dir);
        const FillVec2 mb = miterOffset(dir, after);
        m_PosBuffer[v * 2] = pa.x + ma.x * off;
        m_PosBuffer[v * 2 + 1] = pa.y + ma.y * off;
        m_PosBuffer[v * 2 + 2] = pb.x + mb.x * off;
        m_PosBuffer[v * 2 + 3] = pb.y + mb.y * off;
        m_ColorBuffer[v] = 0;
        m_ColorBuffer[v + 1] = 0;
        const auto fa = static_cast<std::uint16_t>(v);
        const auto fb = static_cast<std::uint16_t>(v + 1);
        *idx++ = static_cast<std::uint16_t>(a);
        *idx++ = fa;
        *idx++ = static_cast<std::uint16_t>(b);
        *idx++ = fa;
        *idx++ = fb;
        *idx++ = static_cast<std::uint16_t>(b);
        v += 2;
    }
    m_NumVertices = v;
    m_NumIndices = static_cast<std::uint32_t>(idx - m_IndexBuffer);
    setMesh(mesh, *this, true);
    return true;
}

} // namespace vg
