#include "tess_queue.h"

#include "tess_geom.h"

#include <utility>

namespace vg::tess {

VertexQueue::VertexQueue(const TessMemory& memory, std::uint32_t arrayCapacity, std::uint32_t heapCapacity)
    : m_Memory(memory), m_ArrayCapacity(arrayCapacity), m_HeapCapacity(heapCapacity < 1 ? 1 : heapCapacity) {
    m_Keys = static_cast<Vertex**>(m_Memory.allocate((m_ArrayCapacity + 1ull) * sizeof(Vertex*)));
    m_Order =
        static_cast<std::uint32_t*>(m_Memory.allocate((m_ArrayCapacity + 1ull) * sizeof(std::uint32_t)));
    m_Nodes = static_cast<std::uint32_t*>(m_Memory.allocate((m_HeapCapacity + 1ull) * sizeof(std::uint32_t)));
    m_Handles = static_cast<HeapHandle*>(m_Memory.allocate((m_HeapCapacity + 1ull) * sizeof(HeapHandle)));
    m_Nodes[1] = 1;
    m_Handles[1].key = nullptr;
}

VertexQueue::~VertexQueue() {
    m_Memory.release(m_Handles);
    m_Memory.release(m_Nodes);
    m_Memory.release(m_Order);
    m_Memory.release(m_Keys);
}

std::int32_t VertexQueue::insertInitial(Vertex* v) {
    if (m_ArraySize >= m_ArrayCapacity) {
        return kTessQueueInvalid;
    }
    const std::uint32_t index = m_ArraySize++;
    m_Keys[index] = v;
    return ~static_cast<std::int32_t>(index);
}

void VertexQueue::sortArray() {
    struct Range {
        std::int64_t lo, hi;
    };
    // Descending by vertLeq, so that the minimum is last.
    auto before = [this](std::uint32_t a, std::uint32_t b) { return !vertLeq(m_Keys[a], m_Keys[b]); };
    Range stack[64];
    int top = 0;
    std::uint32_t seed = 2016473283u;
    stack[top++] = {0, static_cast<std::int64_t>(m_ArraySize) - 1};
    while (top > 0) {
        std::int64_t lo = stack[top - 1].lo;
        std::int64_t hi = stack[top - 1].hi;
        --top;
        while (hi - lo + 1 >= 12) {
            seed = seed * 1539415821u + 1u;
            const std::int64_t p =
                lo + static_cast<std::int64_t>(seed % static_cast<std::uint32_t>(hi - lo + 1));
            std::swap(m_Order[p], m_Order[lo]);
            const std::uint32_t pivot = m_Order[lo];
            std::int64_t i = lo - 1;
            std::int64_t j = hi + 1;
            for (;;) {
                do {
                    ++i;
                } while (before(m_Order[i], pivot));
                do {
                    --j;
                } while (before(pivot, m_Order[j]));
                if (i >= j) {
                    break;
                }
                std::swap(m_Order[i], m_Order[j]);
            }
            // [lo, j] and [j + 1, hi]; the smaller half first keeps the stack shallow.
            if (j - lo < hi - j) {
                stack[top++] = {j + 1, hi};
                hi = j;
            } else {
                stack[top++] = {lo, j};
                lo = j + 1;
            }
        }
        for (std::int64_t i = lo + 1; i <= hi; ++i) {
            const std::uint32_t item = m_Order[i];
            std::int64_t j = i;
            for (; j > lo && before(item, m_Order[j - 1]); --j) {
                m_Order[j] = m_Order[j - 1];
            }
            m_Order[j] = item;
        }
    }
}

void VertexQueue::init() {
    for (std::uint32_t i = 0; i < m_ArraySize; ++i) {
        m_Order[i] = i;
    }
    sortArray();
    for (std::uint32_t i = m_HeapSize; i >= 1; --i) {
        floatDown(i);
    }
    m_Initialized = true;
}

void VertexQueue::floatDown(std::uint32_t curr) {
    const std::uint32_t hCurr = m_Nodes[curr];
    for (;;) {
        std::uint32_t child = curr << 1;
        if (child < m_HeapSize && vertLeq(m_Handles[m_Nodes[child + 1]].key, m_Handles[m_Nodes[child]].key)) {
            ++child;
        }
        if (child > m_HeapSize || vertLeq(m_Handles[hCurr].key, m_Handles[m_Nodes[child]].key)) {
            m_Nodes[curr] = hCurr;
            m_Handles[hCurr].node = curr;
            return;
        }
        m_Nodes[curr] = m_Nodes[child];
        m_Handles[m_Nodes[curr]].node = curr;
        curr = child;
    }
}

void VertexQueue::floatUp(std::uint32_t curr) {
    const std::uint32_t hCurr = m_Nodes[curr];
    for (;;) {
        const std::uint32_t parent = curr >> 1;
        if (parent == 0 || vertLeq(m_Handles[m_Nodes[parent]].key, m_Handles[hCurr].key)) {
            m_Nodes[curr] = hCurr;
            m_Handles[hCurr].node = curr;
            return;
        }
        m_Nodes[curr] = m_Nodes[parent];
        m_Handles[m_Nodes[curr]].node = curr;
        curr = parent;
    }
}

bool VertexQueue::growHeap() {
    const std::uint64_t capacity = static_cast<std::uint64_t>(m_HeapCapacity) * 2;
    if (capacity >= static_cast<std::uint64_t>(kTessQueueInvalid)) {
        return false;
    }
    auto* nodes =
        static_cast<std::uint32_t*>(m_Memory.tryReallocate(m_Nodes, (capacity + 1) * sizeof(std::uint32_t)));
    if (nodes == nullptr) {
        return false;
    }
    m_Nodes = nodes;
    auto* handles =
        static_cast<HeapHandle*>(m_Memory.tryReallocate(m_Handles, (capacity + 1) * sizeof(HeapHandle)));
    if (handles == nullptr) {
        return false;
    }
    m_Handles = handles;
    m_HeapCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

std::int32_t VertexQueue::insert(Vertex* v) {
    const std::uint32_t curr = m_HeapSize + 1;
    if (curr > m_HeapCapacity && !growHeap()) {
        return kTessQueueInvalid;
    }
    std::uint32_t handle;
    if (m_FreeHandles == 0) {
        handle = curr;
    } else {
        handle = m_FreeHandles;
        m_FreeHandles = m_Handles[handle].node;
    }
    m_HeapSize = curr;
    m_Nodes[curr] = handle;
    m_Handles[handle].node = curr;
    m_Handles[handle].key = v;
    if (m_Initialized) {
        floatUp(curr);
    }
    return static_cast<std::int32_t>(handle);
}

void VertexQueue::heapDelete(std::uint32_t handle) {
    const std::uint32_t curr = m_Handles[handle].node;
    m_Nodes[curr] = m_Nodes[m_HeapSize];
    m_Handles[m_Nodes[curr]].node = curr;
    --m_HeapSize;
    if (curr <= m_HeapSize) {
        if (curr <= 1 || vertLeq(m_Handles[m_Nodes[curr >> 1]].key, m_Handles[m_Nodes[curr]].key)) {
            floatDown(curr);
        } else {
            floatUp(curr);
        }
    }
    m_Handles[handle].key = nullptr;
    m_Handles[handle].node = m_FreeHandles;
    m_FreeHandles = handle;
}

Vertex* VertexQueue::arrayMin() {
    while (m_ArraySize > 0 && m_Keys[m_Order[m_ArraySize - 1]] == nullptr) {
        --m_ArraySize;
    }
    return m_ArraySize == 0 ? nullptr : m_Keys[m_Order[m_ArraySize - 1]];
}

Vertex* VertexQueue::minimum() {
    Vertex* sortMin = arrayMin();
    Vertex* hMin = heapMin();
    if (hMin != nullptr && (sortMin == nullptr || vertLeq(hMin, sortMin))) {
        return hMin;
    }
    return sortMin;
}

Vertex* VertexQueue::extractMin() {
    Vertex* sortMin = arrayMin();
    Vertex* hMin = heapMin();
    if (hMin != nullptr && (sortMin == nullptr || vertLeq(hMin, sortMin))) {
        heapDelete(m_Nodes[1]);
        return hMin;
    }
    if (sortMin != nullptr) {
        --m_ArraySize;
    }
    return sortMin;
}

void VertexQueue::remove(std::int32_t handle) {
    if (handle >= 0) {
        heapDelete(static_cast<std::uint32_t>(handle));
        return;
    }
    m_Keys[~handle] = nullptr;
}

} // namespace vg::tess
