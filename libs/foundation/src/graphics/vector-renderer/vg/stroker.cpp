#include "vg/stroker.h"

#include "vg/allocator.h"
#include "vg/vg_math.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vg {

Stroker::~Stroker() {
    VG_REALLOC(m_Allocator, m_PosBuffer, 0, 16);
    VG_REALLOC(m_Allocator, m_ColorBuffer, 0, 16);
    VG_REALLOC(m_Allocator, m_IndexBuffer, 0, 16);
    destroyTessellatorState();
}

void Stroker::reset(float scale, float tessTolerance, float fringeWidth) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_Scale = scale;
    m_TessTolerance = tessTolerance;
    m_FringeWidth = fringeWidth;
}

// Buffers only grow, so once the longest polyline of a frame has been stroked, later frames allocate
// nothing. Growth is by half again (at least what is needed): growing by exactly the request would copy
// the whole buffer for every station of the first long polyline.
std::uint32_t Stroker::grownCapacity(std::uint32_t capacity, std::uint32_t needed) {
    const std::uint64_t half = static_cast<std::uint64_t>(capacity) + capacity / 2;
    return static_cast<std::uint32_t>(half > needed ? half : needed);
}

bool Stroker::reserveVertices(std::uint32_t n) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (static_cast<std::uint64_t>(m_NumVertices) + n > kMaxMeshVertices) {
        return false;
    }
    if (m_NumVertices + n <= m_VertexCapacity) {
        return true;
    }
    const std::uint32_t capacity =
        std::min(grownCapacity(m_VertexCapacity, m_NumVertices + n), kMaxMeshVertices);
    void* pos = VG_REALLOC(m_Allocator, m_PosBuffer, capacity * 2 * sizeof(float), 16);
    if (pos == nullptr) {
        return false;
    }
    m_PosBuffer = static_cast<float*>(pos);
    void* col = VG_REALLOC(m_Allocator, m_ColorBuffer, capacity * sizeof(std::uint32_t), 16);
    if (col == nullptr) {
        return false; // the larger position buffer is kept; the capacity still describes both
    }
    m_ColorBuffer = static_cast<std::uint32_t*>(col);
    m_VertexCapacity = capacity;
    return true;
}

bool Stroker::reserveIndices(std::uint32_t n) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (static_cast<std::uint64_t>(m_NumIndices) + n <= m_IndexCapacity) {
        return true;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(m_NumIndices) + n;
    if (needed > (1u << 28)) {
        return false;
    }
    const std::uint32_t capacity = grownCapacity(m_IndexCapacity, static_cast<std::uint32_t>(needed));
    void* idx = VG_REALLOC(m_Allocator, m_IndexBuffer, capacity * sizeof(std::uint16_t), 16);
    if (idx == nullptr) {
        return false;
    }
    m_IndexBuffer = static_cast<std::uint16_t*>(idx);
    m_IndexCapacity = capacity;
    return true;
}

Stroker* createStroker(AllocatorI* allocator) {
    void* memory = VG_REALLOC(allocator, nullptr, sizeof(Stroker), alignof(Stroker));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) Stroker(allocator);
}

void destroyStroker(Stroker* stroker) {
    if (stroker == nullptr) {
        return;
    }
    AllocatorI* allocator = stroker->allocator();
    stroker->~Stroker();
    VG_REALLOC(allocator, stroker, 0, alignof(Stroker));
}

} // namespace vg
