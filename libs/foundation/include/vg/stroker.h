#pragma once

// The stroker of a vector context turns flattened polylines into indexed triangle meshes: plain strokes,
// anti-aliased strokes with a fading fringe, thin strokes no wider than the fringe, and polygon fills.
// Belongs to the thread that draws with its context; nothing is locked. A Mesh points into the stroker's
// own buffers and is valid until the next stroke or fill call on the same stroker.

#include "sys/thread_checker.h"
#include "vg/vg_fwd.h"

#include <cstdint>

namespace vg {

enum class LineCap : std::uint32_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint32_t { Miter = 0, Round = 1, Bevel = 2 };

struct Mesh {
    const float* m_PosBuffer = nullptr;
    const std::uint32_t* m_ColorBuffer = nullptr; // null: every vertex has the caller's colour
    const std::uint16_t* m_IndexBuffer = nullptr;
    std::uint32_t m_NumVertices = 0;
    std::uint32_t m_NumIndices = 0;
};

// Indices are 16 bits: a mesh holds at most this many vertices. A stroke or fill that would need more
// yields an empty mesh.
inline constexpr std::uint32_t kMaxMeshVertices = 65536;

class Stroker {
public:
    explicit Stroker(AllocatorI* allocator) : m_Allocator(allocator) {}
    ~Stroker();
    Stroker(const Stroker&) = delete;
    Stroker& operator=(const Stroker&) = delete;

    // Called at every beginPath: the average scale of the transform, the tessellation tolerance and the
    // fringe width (all in canvas units) used by every stroke of the path.
    void reset(float scale, float tessTolerance, float fringeWidth);

    // Polygon fills of one closed polygon (count >= 3 points). The convex builders fan from the first
    // point; a mesh drawn in one colour (oneColour: no paint reads a position between the vertices) of a
    // clearly convex polygon with up to 64 points is cut along short inner edges instead, which covers the
    // same pixels. The concave ones tessellate with the positive winding rule (either orientation fills) and
    // return false when the polygon could not be tessellated. The plain convex mesh points at `points`.
    void fillConvex(Mesh* mesh, const float* points, std::uint32_t count, bool oneColour = false);
    void fillConvexAA(Mesh* mesh, const float* points, std::uint32_t count, std::uint32_t color,
                      bool oneColour = false);
    bool fillConcave(Mesh* mesh, const float* points, std::uint32_t count);
    bool fillConcaveAA(Mesh* mesh, const float* points, std::uint32_t count, std::uint32_t color);

    float fringeWidth() const { return m_FringeWidth; }
    float scale() const { return m_Scale; }
    float tessTolerance() const { return m_TessTolerance; }
    AllocatorI* allocator() const { return m_Allocator; }

    // Storage shared by the routines that build meshes. Not for callers.
    bool reserveVertices(std::uint32_t n);
    bool reserveIndices(std::uint32_t n);
    float* m_PosBuffer = nullptr;
    std::uint32_t* m_ColorBuffer = nullptr;
    std::uint16_t* m_IndexBuffer = nullptr;
    std::uint32_t m_NumVertices = 0;
    std::uint32_t m_NumIndices = 0;

private:
    static std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t needed);
    bool tessellate(const float* points, std::uint32_t count);
    void destroyTessellatorState();

    AllocatorI* m_Allocator;
    std::uint32_t m_VertexCapacity = 0;
    std::uint32_t m_IndexCapacity = 0;
    Tessellator* m_Tessellator = nullptr;
    std::uint8_t* m_ArenaBase = nullptr;
    std::uint32_t m_ArenaCapacity = 0;
    std::uint32_t m_ArenaUsed = 0;
    float m_FringeWidth = 1.0f;
    float m_Scale = 1.0f;
    float m_TessTolerance = 0.25f;

    friend void* tessArenaAlloc(void* userData, unsigned int size);
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Null when the allocator has no memory.
Stroker* createStroker(AllocatorI* allocator);
void destroyStroker(Stroker* stroker);

// Strokes of a polyline of numPoints >= 2 points in canvas units; width is the full stroke width. cap
// and join take the values of LineCap and LineJoin; 3 produces nothing (the mesh is left as it was), and
// a closed polyline ignores its cap. The anti-aliased routine needs width above the fringe width; the thin
// one draws a ridge of half width equal to the fringe width whatever the stroke width.
void strokePolyline(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints, bool isClosed,
                    float width, std::uint32_t cap, std::uint32_t join);
void strokePolylineAA(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints,
                      bool isClosed, std::uint32_t color, float width, std::uint32_t cap, std::uint32_t join);
void strokePolylineAAThin(Stroker* stroker, Mesh* mesh, const float* points, std::uint32_t numPoints,
                          bool isClosed, std::uint32_t color, std::uint32_t cap, std::uint32_t join);

} // namespace vg
