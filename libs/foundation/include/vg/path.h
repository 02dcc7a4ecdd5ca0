#pragma once

// The path builder of a vector context: path operations are flattened into straight segments as they are
// added. A Path holds one buffer of untransformed vertices and a table of sub-paths that cut it into runs.
// Belongs to the thread that draws with its context; nothing is locked. Pointers into the buffers stay
// valid until the next operation that adds vertices or sub-paths.

#include "sys/thread_checker.h"
#include "vg/vg_fwd.h"

#include <cstdint>

namespace vg {

struct SubPath {
    std::uint32_t firstVertex;
    std::uint32_t numVertices;
    std::uint8_t isClosed;
};

class Path {
public:
    explicit Path(AllocatorI* allocator) : m_Allocator(allocator) {}
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Empties the path (keeping its buffers) and fixes the scale and tolerance that decide curve segment
    // counts until the next reset.
    void reset(float scale, float tessTolerance);

    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void quadraticTo(float cx, float cy, float x, float y);
    // direction 0 runs from the larger to the smaller angle (counter-clockwise on screen), any other value
    // from the smaller to the larger.
    void arc(float cx, float cy, float r, float a0, float a1, std::int32_t direction);
    void arcTo(float x1, float y1, float x2, float y2, float r);
    void rect(float x, float y, float w, float h);
    void roundedRect(float x, float y, float w, float h, float r);
    void roundedRectVarying(float x, float y, float w, float h, float rtl, float rtr, float rbr, float rbl);
    void circle(float cx, float cy, float r) { ellipse(cx, cy, r, r); }
    void ellipse(float cx, float cy, float rx, float ry);
    void polyline(const float* coords, std::uint32_t numPoints);
    void closePath();

    std::uint32_t getNumVertices() const { return m_NumVertices; }
    std::uint32_t getNumSubPaths() const { return m_NumSubPaths; }
    const float* getVertices() const { return m_Vertices; }
    const SubPath* getSubPaths() const { return m_SubPaths; }
    float getScale() const { return m_Scale; }
    float getTessTolerance() const { return m_TessTolerance; }
    // False once a buffer could not be grown since the last reset: the path lost vertices and the
    // context should not draw it.
    bool isComplete() const { return m_Complete; }
    AllocatorI* allocator() const { return m_Allocator; }

private:
    void addPoint(float x, float y);
    float* allocVertices(std::uint32_t n);
    bool newSubPath();
    float segmentAngle(float r) const;
    void corner(float cx, float cy, float r, float ux, float uy, std::uint32_t n, float cs, float sn);
    std::uint32_t cornerSegments(float r) const;
    bool lastVertex(float& x, float& y) const;

    AllocatorI* m_Allocator;
    float* m_Vertices = nullptr;
    SubPath* m_SubPaths = nullptr;
    SubPath* m_CurSubPath = nullptr;
    std::uint32_t m_NumVertices = 0;
    std::uint32_t m_VertexCapacity = 0;
    std::uint32_t m_NumSubPaths = 0;
    std::uint32_t m_SubPathCapacity = 0;
    float m_Scale = 1.0f;
    float m_TessTolerance = 0.25f;
    bool m_Complete = true;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Creation through the vector renderer's allocator; null when it has no memory.
Path* createPath(AllocatorI* allocator);
void destroyPath(Path* path);

} // namespace vg
