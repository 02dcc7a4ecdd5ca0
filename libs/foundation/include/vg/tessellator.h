#pragma once

// Polygon tessellator: one or more closed contours (concave, self-intersecting, with holes) become
// non-overlapping triangles (or convex polygons of up to N vertices, or boundary contours) that cover
// exactly the region a winding rule selects. A sweep line over a half-edge mesh finds the regions and
// their winding numbers; the inside ones are split into monotone regions and triangulated. All memory comes
// from the caller's allocation table, so a fixed arena bounds what one tessellation may use; running out ends
// the tessellation with a failure result. Not thread-safe; one tessellator per thread.
//
// Call flow: create, addContour for each contour, tessellate, read the outputs (valid until the next
// tessellate or destroy), destroy.

#include <cstdint>

namespace vg {

enum class WindingRule : std::uint32_t { Odd = 0, NonZero = 1, Positive = 2, Negative = 3, AbsGeqTwo = 4 };
enum class ElementType : std::uint32_t { Polygons = 0, ConnectedPolygons = 1, BoundaryContours = 2 };

struct TessAlloc {
    void* (*memalloc)(void* userData, unsigned int size) = nullptr;
    void* (*memrealloc)(void* userData, void* ptr, unsigned int size) = nullptr; // may be null
    void (*memfree)(void* userData, void* ptr) = nullptr;
    void* userData = nullptr;
    std::uint32_t meshEdgeBucketSize = 0;
    std::uint32_t meshVertexBucketSize = 0;
    std::uint32_t meshFaceBucketSize = 0;
    std::uint32_t dictNodeBucketSize = 0;
    std::uint32_t regionBucketSize = 0;
    std::uint32_t extraVertices = 0;
};

inline constexpr std::uint16_t kTessUndef = 0xffff;
// The largest coordinate magnitude the tessellator takes; larger ones, and values that are not finite, fail
// the tessellation. The sweep itself runs on the points moved onto a fixed range, where its predicates are
// exact whatever the input's scale (down to subnormal values); the bound keeps the products of the plane's
// normal and of the orientation sum over 65535 edges far from overflow.
inline constexpr float kTessMaxCoordinate = 1e15f;

namespace tess {
class Mesh;
}

class Tessellator {
public:
    // alloc null: the process heap. Null when the record cannot be allocated.
    static Tessellator* create(const TessAlloc* alloc);
    static void destroy(Tessellator* tess);

    // count points of coordsPerVertex (2 or 3) floats each, strideBytes apart, as one closed contour.
    // Failures (no memory, more than 65535 points in all) are remembered and make the next tessellate
    // fail.
    void addContour(int coordsPerVertex, const void* points, int strideBytes, int count);

    // Runs the sweep and fills the outputs; false on failure (no contour, no memory, a coordinate that is
    // not finite or beyond kTessMaxCoordinate in magnitude, more output vertices than 16-bit indices
    // reach), leaving no outputs. Without a normal
    // (null or zero) one is computed from the points and the contours are oriented so that their total
    // signed area is positive: the Positive rule then fills a simple contour of either direction. With
    // the normal (0, 0, -1) the orientation of the plane is reversed.
    // Polygons: polySize (at least 3) output vertices per inside face, unused slots kTessUndef, merged
    // into convex polygons when polySize is above 3. ConnectedPolygons: each polygon followed by polySize
    // neighbour faces (kTessUndef where there is none). BoundaryContours: {first vertex, vertex count}
    // per contour of the inside region. vertexSize 2 or 3 floats per output vertex.
    [[nodiscard]] bool tessellate(WindingRule rule, ElementType type, int polySize, int vertexSize,
                                  const float* normal);

    const float* getVertices() const { return m_OutVertices; }
    int getVertexCount() const { return static_cast<int>(m_NumOutVertices); }
    // Input index of each output vertex, kTessUndef for vertices the tessellator created.
    const std::uint16_t* getVertexIndices() const { return m_OutVertexIndices; }
    // Output vertex of each input vertex, -1 where the input point is not among the outputs (merged into
    // another at the same place).
    const std::int32_t* getVertexMap() const { return m_VertexMap; }
    const std::uint16_t* getElements() const { return m_Elements; }
    int getElementCount() const { return static_cast<int>(m_NumElements); }

private:
    Tessellator() = default;
    void freeOutputs();
    void destroyMesh();
    void addContourPoints(int coordsPerVertex, const void* points, int strideBytes, int count);
    void project(const float* normal);
    void computeNormal(float norm[3]) const;
    void checkOrientation();
    void triangulateInterior();
    void mergeConvexFaces(int polySize);
    void keepBoundaryOnly();
    void outputPolygons(ElementType type, int polySize, int vertexSize);
    void outputContours(int vertexSize);
    void allocateVertexOutputs(std::uint32_t count, int vertexSize);

    TessAlloc m_Alloc;
    tess::Mesh* m_Mesh = nullptr;
    std::uint32_t m_InputCount = 0; // input points added so far; each vertex keeps its number
    bool m_Error = false;
    float m_SUnit[3] = {0, 0, 0};
    float m_TUnit[3] = {0, 0, 0};
    float m_Bounds[4] = {0, 0, 0, 0}; // min s, min t, max s, max t

    float* m_OutVertices = nullptr;
    std::uint16_t* m_OutVertexIndices = nullptr;
    std::int32_t* m_VertexMap = nullptr;
    std::uint16_t* m_Elements = nullptr;
    std::uint32_t m_NumOutVertices = 0;
    std::uint32_t m_NumElements = 0;
};

} // namespace vg
