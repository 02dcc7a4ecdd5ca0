#include "vg/allocator.h"
#include "vg/batch_kernels.h"
#include "vg/stroker.h"
#include "vg/tessellator.h"
#include "vg/vg_math.h"

#include <cmath>

namespace vg {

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

void Stroker::fillConvex(Mesh* mesh, const float* points, std::uint32_t count) {
    m_NumVertices = 0;
    m_NumIndices = 0;
    const std::uint32_t numIndices = count >= 3 ? 3 * (count - 2) : 0;
    if (count > kMaxMeshVertices || !reserveIndices(numIndices)) {
        clearMesh(mesh, *this);
        return;
    }
    for (std::uint32_t k = 1; k + 1 < count; ++k) {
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

void Stroker::fillConvexAA(Mesh* mesh, const float* points, std::uint32_t count, std::uint32_t color) {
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
    tri(0, 1, 3);
    tri(0, 3, 2);
    for (std::uint32_t k = 1; k + 1 < count; ++k) {
        tri(0, 2 * k, 2 * k + 2);
        tri(2 * k, 2 * k + 1, 2 * k + 3);
        tri(2 * k, 2 * k + 3, 2 * k + 2);
    }
    tri(2 * count - 2, 2 * count - 1, 1);
    tri(2 * count - 2, 1, 0);
    m_NumIndices = static_cast<std::uint32_t>(idx - m_IndexBuffer);
    setMesh(mesh, *this, true);
}

bool Stroker::fillConcave(Mesh* mesh, const float* points, std::uint32_t count) {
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
    m_NumVertices = 0;
    m_NumIndices = 0;
    if (count < 3 || !tessellate(points, count)) {
        clearMesh(mesh, *this);
        return false;
    }
    const auto t = static_cast<std::uint32_t>(m_Tessellator->getVertexCount());
    const auto numTriIndices = static_cast<std::uint32_t>(m_Tessellator->getElementCount()) * 3;
    if (!reserveVertices(t + count) || !reserveIndices(numTriIndices + 6 * count)) {
        clearMesh(mesh, *this);
        return false;
    }
    vgMemCopy(m_PosBuffer, m_Tessellator->getVertices(), t * 2 * sizeof(float));
    fill32(m_ColorBuffer, t, &color);
    const float off = -m_FringeWidth * 0.5f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const FillVec2 p = pointAt(points, i);
        const FillVec2 m = cornerMiter(points, count, i);
        m_PosBuffer[(t + i) * 2] = p.x + m.x * off;
        m_PosBuffer[(t + i) * 2 + 1] = p.y + m.y * off;
        m_ColorBuffer[t + i] = 0;
    }
    m_NumVertices = t + count;
    vgMemCopy(m_IndexBuffer, m_Tessellator->getElements(), numTriIndices * sizeof(std::uint16_t));
    std::uint16_t* idx = m_IndexBuffer + numTriIndices;
    const std::int32_t* map = m_Tessellator->getVertexMap();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t j = i + 1 == count ? 0 : i + 1;
        const std::int32_t a = map[i];
        const std::int32_t b = map[j];
        if (a < 0 || b < 0) {
            continue;
        }
        const auto fi = static_cast<std::uint16_t>(t + i);
        const auto fj = static_cast<std::uint16_t>(t + j);
        *idx++ = static_cast<std::uint16_t>(a);
        *idx++ = fi;
        *idx++ = static_cast<std::uint16_t>(b);
        *idx++ = fi;
        *idx++ = fj;
        *idx++ = static_cast<std::uint16_t>(b);
    }
    m_NumIndices = static_cast<std::uint32_t>(idx - m_IndexBuffer);
    setMesh(mesh, *this, true);
    return true;
}

} // namespace vg
