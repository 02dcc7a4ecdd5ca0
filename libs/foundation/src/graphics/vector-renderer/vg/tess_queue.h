#pragma once

// Event queue of the tessellator's sweep, ordered by vertLeq. The input vertices are sorted once into an
// array whose last element is the smallest; vertices created by edge intersections go to a binary heap.
// Handles: ~position for array entries (negative), heap handles are positive; kTessQueueInvalid when an
// insertion cannot grow the heap.

#include "tess_mesh.h"

#include <cstdint>

namespace vg::tess {

inline constexpr std::int32_t kTessQueueInvalid = 0x0fffffff;

class VertexQueue {
public:
    // Room for arrayCapacity initial vertices and heapCapacity created ones (the heap grows through the
    // table's realloc when it has one).
    VertexQueue(const TessMemory& memory, std::uint32_t arrayCapacity, std::uint32_t heapCapacity);
    VertexQueue(const VertexQueue&) = delete;
    VertexQueue& operator=(const VertexQueue&) = delete;
    ~VertexQueue();

    // Before init: adds an initial vertex.
    std::int32_t insertInitial(Vertex* v);
    // Sorts the initial vertices and builds the heap.
    void init();
    // After init: adds a created vertex.
    std::int32_t insert(Vertex* v);
    Vertex* extractMin();
    Vertex* minimum();
    void remove(std::int32_t handle);
    bool empty() { return minimum() == nullptr; }

private:
    struct HeapHandle {
        Vertex* key;
        std::uint32_t node; // position in m_Nodes; next free handle while unused
    };

    bool growHeap();
    void floatDown(std::uint32_t curr);
    void floatUp(std::uint32_t curr);
    Vertex* arrayMin();
    Vertex* heapMin() const { return m_HeapSize == 0 ? nullptr : m_Handles[m_Nodes[1]].key; }
    void heapDelete(std::uint32_t handle);
    void sortArray();

    const TessMemory& m_Memory;
    Vertex** m_Keys = nullptr;        // initial vertices, null where deleted
    std::uint32_t* m_Order = nullptr; // indices into m_Keys, sorted so that the last is the minimum
    std::uint32_t m_ArraySize = 0;
    std::uint32_t m_ArrayCapacity;
    bool m_Initialized = false;

    std::uint32_t* m_Nodes = nullptr; // heap positions 1..size -> handle
    HeapHandle* m_Handles = nullptr;  // handles 1..capacity
    std::uint32_t m_HeapSize = 0;
    std::uint32_t m_HeapCapacity;
    std::uint32_t m_FreeHandles = 0;
};

} // namespace vg::tess
