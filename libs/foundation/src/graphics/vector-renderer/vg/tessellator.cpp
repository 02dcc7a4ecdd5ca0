// The tessellator's entry points: contours into the mesh, projection onto a plane, the sweep
// (tess_sweep.cpp) and the outputs.

#include "vg/tessellator.h"

#include "tess_geom.h"
#include "tess_mesh.h"
#include "tess_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vg {

namespace {

void* tessHeapAlloc(void*, unsigned int size) {
    return std::malloc(size);
}
void* tessHeapRealloc(void*, void* ptr, unsigned int size) {
    return std::realloc(ptr, size);
}
void tessHeapFree(void*, void* ptr) {
    std::free(ptr);
}

// Output indices are 16 bits and kTessUndef marks an unused slot.
constexpr std::uint32_t kTessMaxIndexed = 0xffff;

int tessLongAxis(const float v[3]) {
    int i = 0;
    if (std::fabs(v[1]) > std::fabs(v[0])) {
        i = 1;
    }
    if (std::fabs(v[2]) > std::fabs(v[i])) {
        i = 2;
    }
    return i;
}

int tessShortAxis(const float v[3]) {
    int i = 0;
    if (std::fabs(v[1]) < std::fabs(v[0])) {
        i = 1;
    }
    if (std::fabs(v[2]) < std::fabs(v[i])) {
        i = 2;
    }
    return i;
}

std::uint32_t tessFaceVertexCount(const tess::Face* f) {
    std::uint32_t n = 0;
    const tess::HalfEdge* e = f->anEdge;
    do {
        ++n;
        e = e->lnext;
    } while (e != f->anEdge);
    return n;
}

// Splits a monotone face into triangles by adding diagonals, walking both chains from the leftmost vertex.
void tessTriangulateMonotone(tess::Mesh& mesh, tess::Face* face) {
    using tess::edgeGoesLeft;
    using tess::edgeGoesRight;
    using tess::edgeSign;
    using tess::vertLeq;
    tess::HalfEdge* up = face->anEdge;
    // Find the leftmost vertex: up starts there, lo ends there.
    while (vertLeq(up->dst(), up->org)) {
        up = up->lprev();
    }
    while (vertLeq(up->org, up->dst())) {
        up = up->lnext;
    }
    tess::HalfEdge* lo = up->lprev();
    while (up->lnext != lo) {
        if (vertLeq(up->dst(), lo->org)) {
            // up's destination is further left: fan from lo's chain while the triangles are convex.
            while (lo->lnext != up &&
                   (edgeGoesLeft(lo->lnext) || edgeSign(lo->org, lo->dst(), lo->lnext->dst()) <= 0.0)) {
                lo = mesh.connect(lo->lnext, lo)->sym;
            }
            lo = lo->lprev();
        } else {
            while (lo->lnext != up &&
                   (edgeGoesRight(up->lprev()) || edgeSign(up->dst(), up->org, up->lprev()->org) >= 0.0)) {
                up = mesh.connect(up, up->lprev())->sym;
            }
            up = up->lnext;
        }
    }
    while (lo->lnext->lnext != up) {
        lo = mesh.connect(lo->lnext, lo)->sym;
    }
}

// The band the sweep works in: the points' box is stretched onto [kTessBandOrigin, kTessBandOrigin +
// kTessBandExtent] on each axis and the sentinels lie one extent beyond, so every coordinate the sweep sees
// (points, crossings, sentinels) lies in [2^21, 2^23]. Floats there are multiples of 1/4, which keeps the
// sweep's predicates exact (tess_geom.h) at any scale of the input: a drawing around 1e-23 sweeps like the
// same drawing at 1. The outputs carry the input coordinates, which the mapping leaves alone.
constexpr double kTessBandOrigin = 4194304.0; // 2^22
constexpr double kTessBandExtent = 2097152.0; // 2^21

// Maps [lo, hi] onto the band; a flat axis goes to the band's origin.
struct TessBandAxis {
    double lo = 0.0;
    double scale = 0.0;

    TessBandAxis(float minValue, float maxValue) : lo(minValue) {
        const double extent = static_cast<double>(maxValue) - minValue;
        scale = extent > 0.0 ? kTessBandExtent / extent : 0.0;
    }
    float map(float v) const {
        const double mapped = kTessBandOrigin + (static_cast<double>(v) - lo) * scale;
        return static_cast<float>(std::clamp(mapped, kTessBandOrigin, kTessBandOrigin + kTessBandExtent));
    }
};

void tessMoveIntoBand(tess::Mesh& mesh, float bounds[4]) {
    const TessBandAxis s(bounds[0], bounds[2]);
    const TessBandAxis t(bounds[1], bounds[3]);
    tess::Vertex* vHead = mesh.vertexHead();
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        v->s = s.map(v->s);
        v->t = t.map(v->t);
    }
    bounds[0] = bounds[1] = static_cast<float>(kTessBandOrigin);
    bounds[2] = bounds[3] = static_cast<float>(kTessBandOrigin + kTessBandExtent);
}

} // namespace

Tessellator* Tessellator::create(const TessAlloc* table) {
    TessAlloc a;
    if (table != nullptr) {
        a = *table;
    } else {
        a.memalloc = tessHeapAlloc;
        a.memrealloc = tessHeapRealloc;
        a.memfree = tessHeapFree;
    }
    void* memory = a.memalloc(a.userData, sizeof(Tessellator));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* tess = new (memory) Tessellator();
    tess->m_Alloc = a;
    return tess;
}

void Tessellator::destroy(Tessellator* tess) {
    if (tess == nullptr) {
        return;
    }
    tess->freeOutputs();
    tess->destroyMesh();
    const TessAlloc a = tess->m_Alloc;
    tess->~Tessellator();
    a.memfree(a.userData, tess);
}

void Tessellator::destroyMesh() {
    if (m_Mesh != nullptr) {
        m_Mesh->~Mesh();
        m_Alloc.memfree(m_Alloc.userData, m_Mesh);
        m_Mesh = nullptr;
    }
    m_InputCount = 0;
}

void Tessellator::freeOutputs() {
    const tess::TessMemory memory(m_Alloc);
    memory.release(m_OutVertices);
    memory.release(m_OutVertexIndices);
    memory.release(m_VertexMap);
    memory.release(m_Elements);
    m_OutVertices = nullptr;
    m_OutVertexIndices = nullptr;
    m_VertexMap = nullptr;
    m_Elements = nullptr;
    m_NumOutVertices = 0;
    m_NumElements = 0;
}

void Tessellator::addContour(int coordsPerVertex, const void* points, int strideBytes, int count) {
    if (m_Error || count <= 0) {
        return;
    }
    if (m_InputCount + static_cast<std::uint64_t>(count) > kTessMaxIndexed) {
        m_Error = true;
        return;
    }
    try {
        addContourPoints(coordsPerVertex, points, strideBytes, count);
    } catch (const tess::TessAbort&) {
        m_Error = true;
    }
}

// Each point becomes a vertex on a new closed loop; the edges along the contour carry winding +1.
void Tessellator::addContourPoints(int coordsPerVertex, const void* points, int strideBytes, int count) {
    if (m_Mesh == nullptr) {
        void* memory = tess::TessMemory(m_Alloc).allocate(sizeof(tess::Mesh));
        m_Mesh = new (memory) tess::Mesh(m_Alloc);
    }
    const auto* bytes = static_cast<const unsigned char*>(points);
    const std::size_t coordBytes = static_cast<std::size_t>(coordsPerVertex >= 3 ? 3 : 2) * sizeof(float);
    tess::HalfEdge* e = nullptr;
    for (int i = 0; i < count; ++i) {
        if (e == nullptr) {
            e = m_Mesh->makeEdge();
            m_Mesh->splice(e, e->sym);
        } else {
            m_Mesh->splitEdge(e);
            e = e->lnext;
        }
        tess::Vertex* v = e->org;
        v->coords[2] = 0.0f;
        std::memcpy(v->coords, bytes + static_cast<std::ptrdiff_t>(i) * strideBytes, coordBytes);
        v->inIndex = static_cast<std::uint16_t>(m_InputCount++);
        e->winding = 1;
        e->sym->winding = -1;
    }
}

void Tessellator::computeNormal(float norm[3]) const {
    tess::Vertex* vHead = m_Mesh->vertexHead();
    float minVal[3];
    float maxVal[3];
    tess::Vertex* minVert[3];
    tess::Vertex* maxVert[3];
    for (int i = 0; i < 3; ++i) {
        minVal[i] = vHead->next->coords[i];
        maxVal[i] = vHead->next->coords[i];
        minVert[i] = maxVert[i] = vHead->next;
    }
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        for (int i = 0; i < 3; ++i) {
            if (v->coords[i] < minVal[i]) {
                minVal[i] = v->coords[i];
                minVert[i] = v;
            }
            if (v->coords[i] > maxVal[i]) {
                maxVal[i] = v->coords[i];
                maxVert[i] = v;
            }
        }
    }
    int i = 0;
    if (maxVal[1] - minVal[1] > maxVal[0] - minVal[0]) {
        i = 1;
    }
    if (maxVal[2] - minVal[2] > maxVal[i] - minVal[i]) {
        i = 2;
    }
    if (minVal[i] >= maxVal[i]) {
        norm[0] = 0.0f;
        norm[1] = 0.0f;
        norm[2] = 1.0f;
        return;
    }
    // The largest triangle with the two extreme vertices on that axis gives the plane's normal. In double:
    // the products of float differences neither underflow (a drawing around 1e-23) nor overflow.
    const tess::Vertex* v1 = minVert[i];
    const tess::Vertex* v2 = maxVert[i];
    double d1[3];
    for (int k = 0; k < 3; ++k) {
        d1[k] = static_cast<double>(v1->coords[k]) - v2->coords[k];
    }
    double best[3] = {0.0, 0.0, 0.0};
    double maxLen2 = 0.0;
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        double d2[3];
        for (int k = 0; k < 3; ++k) {
            d2[k] = static_cast<double>(v->coords[k]) - v2->coords[k];
        }
        const double n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                             d1[0] * d2[1] - d1[1] * d2[0]};
        const double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        if (len2 > maxLen2) {
            maxLen2 = len2;
            std::copy(n, n + 3, best);
        }
    }
    if (maxLen2 <= 0.0) {
        // All points on one line: any normal perpendicular to it.
        const float line[3] = {static_cast<float>(d1[0]), static_cast<float>(d1[1]),
                               static_cast<float>(d1[2])};
        norm[0] = norm[1] = norm[2] = 0.0f;
        norm[tessShortAxis(line)] = 1.0f;
        return;
    }
    // Only the direction matters: scaled to a largest component of 1 it survives the float.
    const double largest = std::max({std::fabs(best[0]), std::fabs(best[1]), std::fabs(best[2])});
    for (int k = 0; k < 3; ++k) {
        norm[k] = static_cast<float>(best[k] / largest);
    }
}

// Makes the total signed area of the contours non-negative by flipping t when it is not.
void Tessellator::checkOrientation() {
    double area = 0.0;
    tess::Face* fHead = m_Mesh->faceHead();
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        const tess::HalfEdge* e = f->anEdge;
        if (e->winding <= 0) {
            continue;
        }
        do {
            area +=
                static_cast<double>(e->org->s - e->dst()->s) * static_cast<double>(e->org->t + e->dst()->t);
            e = e->lnext;
        } while (e != f->anEdge);
    }
    if (area < 0.0) {
        tess::Vertex* vHead = m_Mesh->vertexHead();
        for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
            v->t = -v->t;
        }
        for (float& c : m_TUnit) {
            c = -c;
        }
    }
}

void Tessellator::project(const float* normal) {
    float norm[3] = {0.0f, 0.0f, 0.0f};
    if (normal != nullptr) {
        norm[0] = normal[0];
        norm[1] = normal[1];
        norm[2] = normal[2];
    }
    const bool computed = norm[0] == 0.0f && norm[1] == 0.0f && norm[2] == 0.0f;
    if (computed) {
        computeNormal(norm);
    }
    const int i = tessLongAxis(norm);
    for (int k = 0; k < 3; ++k) {
        m_SUnit[k] = 0.0f;
        m_TUnit[k] = 0.0f;
    }
    m_SUnit[(i + 1) % 3] = 1.0f;
    m_TUnit[(i + 2) % 3] = norm[i] > 0.0f ? 1.0f : -1.0f;
    tess::Vertex* vHead = m_Mesh->vertexHead();
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        v->s = v->coords[0] * m_SUnit[0] + v->coords[1] * m_SUnit[1] + v->coords[2] * m_SUnit[2];
        v->t = v->coords[0] * m_TUnit[0] + v->coords[1] * m_TUnit[1] + v->coords[2] * m_TUnit[2];
    }
    if (computed) {
        checkOrientation();
    }
    m_Bounds[0] = m_Bounds[2] = vHead->next->s;
    m_Bounds[1] = m_Bounds[3] = vHead->next->t;
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        m_Bounds[0] = std::min(m_Bounds[0], v->s);
        m_Bounds[1] = std::min(m_Bounds[1], v->t);
        m_Bounds[2] = std::max(m_Bounds[2], v->s);
        m_Bounds[3] = std::max(m_Bounds[3], v->t);
    }
}

void Tessellator::triangulateInterior() {
    tess::Face* fHead = m_Mesh->faceHead();
    tess::Face* next;
    for (tess::Face* f = fHead->next; f != fHead; f = next) {
        // Triangles split off f are linked in before it and need no further work.
        next = f->next;
        if (f->inside != 0) {
            tessTriangulateMonotone(*m_Mesh, f);
        }
    }
}

// Joins neighbouring inside faces into convex polygons of at most polySize vertices.
void Tessellator::mergeConvexFaces(int polySize) {
    const auto maxVerts = static_cast<std::uint32_t>(polySize);
    tess::Face* fHead = m_Mesh->faceHead();
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        if (f->inside == 0) {
            continue;
        }
        tess::HalfEdge* eCur = f->anEdge;
        const tess::Vertex* vStart = eCur->org;
        for (;;) {
            tess::HalfEdge* eNext = eCur->lnext;
            tess::HalfEdge* eSym = eCur->sym;
            bool merged = false;
            if (eSym->lface != nullptr && eSym->lface->inside != 0 &&
                tessFaceVertexCount(f) + tessFaceVertexCount(eSym->lface) <= maxVerts + 2 &&
                tess::vertCCW(eCur->lprev()->org, eCur->org, eSym->lnext->lnext->org) &&
                tess::vertCCW(eSym->lprev()->org, eSym->org, eCur->lnext->lnext->org)) {
                eNext = eSym->lnext;
                m_Mesh->deleteEdge(eSym);
                merged = true;
            }
            if (!merged && eCur->lnext->org == vStart) {
                break;
            }
            eCur = eNext;
        }
    }
}

// Leaves only the edges between an inside and an outside face, wound +1 with the inside on their left.
void Tessellator::keepBoundaryOnly() {
    tess::HalfEdge* eHead = m_Mesh->edgeHead();
    tess::HalfEdge* eNext;
    for (tess::HalfEdge* e = eHead->next; e != eHead; e = eNext) {
        eNext = e->next;
        if (e->rface()->inside != e->lface->inside) {
            e->winding = e->lface->inside != 0 ? 1 : -1;
        } else {
            m_Mesh->deleteEdge(e);
        }
    }
}

void Tessellator::allocateVertexOutputs(std::uint32_t count, int vertexSize) {
    const tess::TessMemory memory(m_Alloc);
    m_OutVertices = static_cast<float*>(memory.allocate(
        std::max<std::uint64_t>(1, count) * static_cast<std::uint64_t>(vertexSize) * sizeof(float)));
    m_OutVertexIndices = static_cast<std::uint16_t*>(
        memory.allocate(std::max<std::uint64_t>(1, count) * sizeof(std::uint16_t)));
    m_VertexMap = static_cast<std::int32_t*>(
        memory.allocate(std::max<std::uint64_t>(1, m_InputCount) * sizeof(std::int32_t)));
    for (std::uint32_t i = 0; i < m_InputCount; ++i) {
        m_VertexMap[i] = -1;
    }
    m_NumOutVertices = count;
}

void Tessellator::outputPolygons(ElementType type, int polySize, int vertexSize) {
    // Input vertices first, in mesh order, then the created ones as the inside faces reach them.
    std::uint32_t vertexCount = 0;
    tess::Vertex* vHead = m_Mesh->vertexHead();
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        v->outIndex = kTessUndef;
        if (v->inIndex != kTessUndef) {
            if (vertexCount >= kTessMaxIndexed) {
                throw tess::TessAbort{};
            }
            v->outIndex = static_cast<std::uint16_t>(vertexCount++);
        }
    }
    std::uint32_t faceCount = 0;
    tess::Face* fHead = m_Mesh->faceHead();
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        f->outIndex = kTessUndef;
        if (f->inside == 0) {
            continue;
        }
        if (type == ElementType::ConnectedPolygons && faceCount >= kTessMaxIndexed) {
            throw tess::TessAbort{};
        }
        f->outIndex = static_cast<std::uint16_t>(faceCount++);
        tess::HalfEdge* e = f->anEdge;
        do {
            if (e->org->outIndex == kTessUndef) {
                if (vertexCount >= kTessMaxIndexed) {
                    throw tess::TessAbort{};
                }
                e->org->outIndex = static_cast<std::uint16_t>(vertexCount++);
            }
            e = e->lnext;
        } while (e != f->anEdge);
    }

    allocateVertexOutputs(vertexCount, vertexSize);
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        if (v->outIndex == kTessUndef) {
            continue;
        }
        float* out =
            m_OutVertices + static_cast<std::size_t>(v->outIndex) * static_cast<std::size_t>(vertexSize);
        for (int k = 0; k < vertexSize; ++k) {
            out[k] = v->coords[k];
        }
        m_OutVertexIndices[v->outIndex] = v->inIndex;
        if (v->inIndex != kTessUndef) {
            m_VertexMap[v->inIndex] = v->outIndex;
        }
    }

    const std::uint32_t stride =
        static_cast<std::uint32_t>(polySize) * (type == ElementType::ConnectedPolygons ? 2 : 1);
    m_Elements = static_cast<std::uint16_t*>(tess::TessMemory(m_Alloc).allocate(
        std::max<std::uint64_t>(1, faceCount) * stride * sizeof(std::uint16_t)));
    m_NumElements = faceCount;
    std::uint16_t* out = m_Elements;
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        if (f->inside == 0) {
            continue;
        }
        std::uint16_t* verts = out;
        std::uint16_t* neighbours = out + polySize;
        for (std::uint32_t k = 0; k < stride; ++k) {
            out[k] = kTessUndef;
        }
        const tess::HalfEdge* e = f->anEdge;
        int n = 0;
        do {
            verts[n] = e->org->outIndex;
            if (type == ElementType::ConnectedPolygons && e->rface()->inside != 0) {
                neighbours[n] = e->rface()->outIndex;
            }
            ++n;
            e = e->lnext;
        } while (e != f->anEdge && n < polySize);
        out += stride;
    }
}

void Tessellator::outputContours(int vertexSize) {
    std::uint32_t vertexCount = 0;
    std::uint32_t contourCount = 0;
    tess::Face* fHead = m_Mesh->faceHead();
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        if (f->inside != 0) {
            vertexCount += tessFaceVertexCount(f);
            ++contourCount;
            if (vertexCount > kTessMaxIndexed) {
                throw tess::TessAbort{};
            }
        }
    }
    allocateVertexOutputs(vertexCount, vertexSize);
    m_Elements = static_cast<std::uint16_t*>(tess::TessMemory(m_Alloc).allocate(
        std::max<std::uint64_t>(1, contourCount) * 2 * sizeof(std::uint16_t)));
    m_NumElements = contourCount;
    std::uint32_t next = 0;
    std::uint16_t* elements = m_Elements;
    for (tess::Face* f = fHead->next; f != fHead; f = f->next) {
        if (f->inside == 0) {
            continue;
        }
        const std::uint32_t first = next;
        const tess::HalfEdge* e = f->anEdge;
        do {
            float* out =
                m_OutVertices + static_cast<std::size_t>(next) * static_cast<std::size_t>(vertexSize);
            for (int k = 0; k < vertexSize; ++k) {
                out[k] = e->org->coords[k];
            }
            m_OutVertexIndices[next] = e->org->inIndex;
            if (e->org->inIndex != kTessUndef) {
                m_VertexMap[e->org->inIndex] = static_cast<std::int32_t>(next);
            }
            ++next;
            e = e->lnext;
        } while (e != f->anEdge);
        *elements++ = static_cast<std::uint16_t>(first);
        *elements++ = static_cast<std::uint16_t>(next - first);
    }
}

bool Tessellator::tessellate(WindingRule rule, ElementType type, int polySize, int vertexSize,
                             const float* normal) {
    freeOutputs();
    if (m_Error || m_Mesh == nullptr || m_Mesh->vertexCount() == 0 ||
        (type != ElementType::BoundaryContours && polySize < 3)) {
        return false;
    }
    vertexSize = std::clamp(vertexSize, 2, 3);
    tess::Vertex* vHead = m_Mesh->vertexHead();
    for (tess::Vertex* v = vHead->next; v != vHead; v = v->next) {
        for (const float c : v->coords) {
            if (!(std::fabs(c) <= kTessMaxCoordinate)) { // also not a number
                return false;
            }
        }
    }
    try {
        project(normal);
        tessMoveIntoBand(*m_Mesh, m_Bounds);
        const tess::TessMemory memory(m_Alloc);
        {
            tess::Sweep sweep(*m_Mesh, memory, m_Alloc, rule);
            sweep.run(m_Bounds[0], m_Bounds[1], m_Bounds[2], m_Bounds[3]);
        }
        if (type == ElementType::BoundaryContours) {
            keepBoundaryOnly();
            outputContours(vertexSize);
        } else {
            triangulateInterior();
            if (polySize > 3) {
                mergeConvexFaces(polySize);
            }
            outputPolygons(type, polySize, vertexSize);
        }
    } catch (const tess::TessAbort&) {
        freeOutputs();
        destroyMesh();
        return false;
    }
    destroyMesh();
    return true;
}

} // namespace vg
