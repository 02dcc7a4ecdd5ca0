#pragma once

// The sweep of the polygon tessellator: a vertical line visits the mesh's vertices in vertLeq order, an
// ordered list of the edges crossing it tracks the regions between them with their winding numbers, edge
// crossings become new vertices, and every face of the mesh ends up marked inside or outside by the
// winding rule. Afterwards each inside face is monotone and can be triangulated (tess_output).

#include "tess_mesh.h"
#include "tess_queue.h"

#include <cstdint>

namespace vg::tess {

struct DictNode {
    Region* key;
    DictNode* next;
    DictNode* prev;
};

struct Region {
    HalfEdge* eUp; // the edge above the region, directed right to left
    DictNode* nodeUp;
    std::int32_t windingNumber;
    bool inside;
    bool sentinel;
    bool dirty;
    bool fixUpperEdge; // eUp is a temporary edge, to be replaced by a real one
};

bool windingInside(WindingRule rule, std::int32_t n);

class Sweep {
public:
    Sweep(Mesh& mesh, const TessMemory& memory, const TessAlloc& sizes, WindingRule rule);
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Runs the whole sweep over the mesh: its vertices carry their (s, t) and the box they span.
    // Throws TessAbort when memory runs out.
    void run(float minS, float minT, float maxS, float maxT);

private:
    // Ordered list of regions, bottom to top.
    DictNode* dictInsertBefore(DictNode* node, Region* key);
    DictNode* dictSearch(Region* key);
    void dictDelete(DictNode* node);
    bool edgeLeq(const Region* reg1, const Region* reg2) const;

    static Region* regionBelow(const Region* r) { return r->nodeUp->prev->key; }
    static Region* regionAbove(const Region* r) { return r->nodeUp->next->key; }
    static Region* checkedRegionAbove(const Region* r);

    void removeDegenerateEdges();
    void initQueue(VertexQueue& queue);
    void addSentinel(float smin, float smax, float t);
    void finishDict();
    void removeDegenerateFaces();

    void deleteRegion(Region* reg);
    void fixUpperEdge(Region* reg, HalfEdge* newEdge);
    Region* topLeftRegion(Region* reg);
    Region* topRightRegion(Region* reg);
    Region* addRegionBelow(Region* regAbove, HalfEdge* eNewUp);
    void computeWinding(Region* reg);
    void finishRegion(Region* reg);
    HalfEdge* finishLeftRegions(Region* regFirst, Region* regLast);
    void addRightEdges(Region* regUp, HalfEdge* eFirst, HalfEdge* eLast, HalfEdge* eTopLeft, bool cleanUp);
    bool checkForRightSplice(Region* regUp);
    bool checkForLeftSplice(Region* regUp);
    bool checkForIntersect(Region* regUp);
    void walkDirtyRegions(Region* regUp);
    void connectRightVertex(Region* regUp, HalfEdge* eBottomLeft);
    void connectLeftDegenerate(Region* regUp, Vertex* vEvent);
    void connectLeftVertex(Vertex* vEvent);
    void sweepEvent(Vertex* vEvent);
    void spliceMerge(HalfEdge* e1, HalfEdge* e2);

    Mesh& m_Mesh;
    WindingRule m_Rule;
    BucketPool m_DictNodes;
    BucketPool m_Regions;
    DictNode m_DictHead{};
    VertexQueue* m_Queue = nullptr;
    Vertex* m_Event = nullptr;
    std::uint32_t m_ExtraVertices;
    const TessMemory& m_Memory;
};

} // namespace vg::tess
