#pragma once

// Polygon tessellator: one or more closed contours (concave, self-intersecting, with holes) become
// non-overlapping triangles that cover exactly the region a winding rule selects. All memory comes from
// the caller's allocation table, so a fixed arena bounds what one tessellation may use; running out ends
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

class Tessellator {
public:
    // alloc null: the process heap. Null when the record cannot be allocated.
    static Tessellator* create(const TessAlloc* alloc);
    static void destroy(Tessellator* tess);

    // count points of coordsPerVertex (2 or 3) floats each, strideBytes apart. Failures (no memory) are
    // remembered and make the next tessellate fail.
    void addContour(int coordsPerVertex, const void* points, int strideBytes, int count);

    // Triangles (polySize 3) of the region inside by the rule. Without a normal (null or zero) the
    // contours are oriented so that their total signed area is positive, so that the Positive rule fills a
    // simple contour of either direction; with a normal whose z is negative the orientation is reversed.
    // Only Polygons output is produced; polySize above 3 leaves the extra slots kTessUndef.
    [[nodiscard]] bool tessellate(WindingRule rule, ElementType type, int polySize, int vertexSize,
                                  const float* normal);

    const float* getVertices() const { return m_OutVertices; }
    int getVertexCount() const { return static_cast<int>(m_NumOutVertices); }
    // Input index of each output vertex, kTessUndef for vertices the tessellator created.
    const std::uint16_t* getVertexIndices() const { return m_OutVertexIndices; }
    // Output vertex of each input vertex, -1 where the input point is not among the outputs.
    const std::int32_t* getVertexMap() const { return m_VertexMap; }
    const std::uint16_t* getElements() const { return m_Elements; }
    int getElementCount() const { return static_cast<int>(m_NumElements); }

    // Internal records, exposed for the implementation's helpers.
    struct Impl;

private:
    Tessellator() = default;
    void freeOutputs();
    void* alloc(std::uint64_t bytes);
    void release(void* ptr);

    TessAlloc m_Alloc;
    float* m_InVertices = nullptr; // x, y, z per input vertex
    std::uint32_t m_NumInVertices = 0;
    std::uint32_t m_InCapacity = 0;
    std::uint32_t* m_ContourEnds = nullptr; // one past the last vertex of each contour
    std::uint32_t m_NumContours = 0;
    std::uint32_t m_ContourCapacity = 0;
    bool m_Error = false;

    float* m_OutVertices = nullptr;
    std::uint16_t* m_OutVertexIndices = nullptr;
    std::int32_t* m_VertexMap = nullptr;
    std::uint16_t* m_Elements = nullptr;
    std::uint32_t m_NumOutVertices = 0;
    std::uint32_t m_NumElements = 0;

    friend struct Impl;
};

} // namespace vg
