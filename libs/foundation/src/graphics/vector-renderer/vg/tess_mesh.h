#pragma once

// Half-edge mesh of the polygon tessellator. Edges come in pairs (an edge and its twin, sym); every record
// is drawn from a bucket pool of its kind, so the whole mesh is released by releasing its pools. Any
// allocation failure throws TessAbort, which the tessellator catches at its entry points: the mesh may be
// left half-edited then and is only destroyed afterwards.

#include "vg/tessellator.h"

#include <cstdint>

namespace vg::tess {

struct Region;
struct HalfEdge;

// Thrown when the allocation table runs dry; caught by Tessellator::addContour and Tessellator::tessellate.
struct TessAbort {};

// The allocation table with the failure turned into TessAbort.
class TessMemory {
public:
    explicit TessMemory(const TessAlloc& table) : m_Table(table) {}
    void* allocate(std::uint64_t bytes) const;                 // throws TessAbort
    void* tryAllocate(std::uint64_t bytes) const;              // null on failure
    void* tryReallocate(void* ptr, std::uint64_t bytes) const; // null on failure or without realloc
    void release(void* ptr) const;
    bool canReallocate() const { return m_Table.memrealloc != nullptr; }
    const TessAlloc& table() const { return m_Table; }

private:
    TessAlloc m_Table;
};

// Fixed-size records in buckets of a given number of items, recycled through a free list.
class BucketPool {
public:
    BucketPool(const TessMemory& memory, std::uint32_t itemSize, std::uint32_t itemsPerBucket);
    BucketPool(const BucketPool&) = delete;
    BucketPool& operator=(const BucketPool&) = delete;
    ~BucketPool();

    void* take(); // throws TessAbort
    void give(void* item);

private:
    struct FreeItem {
        FreeItem* next;
    };
    struct Bucket {
        Bucket* next;
    };

    const TessMemory& m_Memory;
    std::uint32_t m_ItemSize;
    std::uint32_t m_ItemsPerBucket;
    FreeItem* m_Free = nullptr;
    Bucket* m_Buckets = nullptr;
    unsigned char* m_Fresh = nullptr;
    unsigned char* m_FreshEnd = nullptr;
};

struct Vertex {
    Vertex* next;
    Vertex* prev;
    HalfEdge* anEdge;
    float coords[3];
    float s, t;
    std::int32_t pqHandle;
    std::uint16_t outIndex;
    std::uint16_t inIndex;
};

struct Face {
    Face* next;
    Face* prev;
    HalfEdge* anEdge;
    Face* trail;
    std::uint16_t outIndex;
    std::uint8_t marked;
    std::uint8_t inside;
};

struct HalfEdge {
    HalfEdge* next; // edge list: forward on the first half of a pair, backward on its twin
    HalfEdge* sym;
    HalfEdge* onext;
    HalfEdge* lnext;
    Vertex* org;
    Face* lface;
    Region* activeRegion;
    std::int32_t winding;

    Vertex* dst() const { return sym->org; }
    Face* rface() const { return sym->lface; }
    HalfEdge* lprev() const { return onext->sym; }
    HalfEdge* oprev() const { return sym->lnext; }
    HalfEdge* rprev() const { return sym->onext; }
    HalfEdge* dprev() const { return lnext->sym; }
    HalfEdge* dnext() const { return rprev()->sym; }
    HalfEdge* rnext() const { return oprev()->sym; }
};

class Mesh {
public:
    // Bucket sizes from the table (0 = default, clamped to 16..4096).
    explicit Mesh(const TessAlloc& table);
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // A new edge pair with two new vertices and one new face: a single loop.
    HalfEdge* makeEdge();
    // Joins or splits the origin rings and the left-face loops of two edges (see the .cpp).
    void splice(HalfEdge* eOrg, HalfEdge* eDst);
    void deleteEdge(HalfEdge* eDel);
    // New edge from eOrg's destination to a new vertex, inside eOrg's left face.
    HalfEdge* addEdgeVertex(HalfEdge* eOrg);
    // Splits eOrg at a new vertex: eOrg ends there and the returned edge runs on to the old destination.
    HalfEdge* splitEdge(HalfEdge* eOrg);
    // New edge from eOrg's destination to eDst's origin; splits or joins their left faces.
    HalfEdge* connect(HalfEdge* eOrg, HalfEdge* eDst);
    // Removes a face and every edge that has no face on its other side.
    void zapFace(Face* fZap);

    Vertex* vertexHead() { return &m_VHead; }
    Face* faceHead() { return &m_FHead; }
    HalfEdge* edgeHead() { return &m_EHead; }
    std::uint32_t vertexCount() const { return m_VertexCount; }

private:
    struct EdgePair {
        HalfEdge e;
        HalfEdge eSym;
    };

    HalfEdge* makeEdgePair(HalfEdge* eNext);
    void makeVertex(HalfEdge* eOrig, Vertex* vNext);
    void makeFace(HalfEdge* eOrig, Face* fNext);
    void killEdge(HalfEdge* eDel);
    void killVertex(Vertex* vDel, Vertex* newOrg);
    void killFace(Face* fDel, Face* newLface);

    TessMemory m_Memory;
    BucketPool m_Edges;
    BucketPool m_Vertices;
    BucketPool m_Faces;
    Vertex m_VHead{};
    Face m_FHead{};
    HalfEdge m_EHead{};
    HalfEdge m_EHeadSym{};
    std::uint32_t m_VertexCount = 0;
};

} // namespace vg::tess
