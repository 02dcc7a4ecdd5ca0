#pragma once

// Fixed-capacity table of one resource kind: per slot a generation byte (0 while free), the RHI object and
// the description. Handles carry the generation, so a handle whose slot was released and reused is no longer
// live (unless the 8-bit generation wrapped around to the same value). Slots are set up when first handed
// out, so the untouched remainder of a large table takes address space but no memory.

#include "gfx/render_types.h"
#include "sys/mutex.h"
#include "utils/memory.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace gfx {

class ResourceSlotTable {
public:
    ResourceSlotTable(utils::IHeap* heap, ResourceKind kind, std::uint32_t capacity);
    ~ResourceSlotTable();
    ResourceSlotTable(const ResourceSlotTable&) = delete;
    ResourceSlotTable& operator=(const ResourceSlotTable&) = delete;

    // A handle with a fresh generation, or RENDER_RESOURCE_INVALID when the table is full.
    ResourceHandle allocate();
    // Frees a live slot. Releasing a free slot is a programmer error (fatal check), never a double free.
    void release(std::uint32_t slot);
    // Frees the slot when the handle is live; a stale handle changes nothing.
    bool releaseIfLive(ResourceHandle handle);

    bool isLive(ResourceHandle handle) const {
        const std::uint32_t slot = handleSlot(handle);
        return handle.id != 0 && handleKind(handle) == kind_ && slot < used() &&
               generations_[slot].load(std::memory_order_acquire) == handleGeneration(handle);
    }
    // The slot's RHI object when the handle is live (it may still be null), else null.
    void* lookup(ResourceHandle handle) const {
        return isLive(handle) ? objects_[handleSlot(handle)] : nullptr;
    }
    // The handle of an allocated slot, or RENDER_RESOURCE_INVALID for a free one.
    ResourceHandle handleAt(std::uint32_t slot) const {
        if (slot >= used()) {
            return RENDER_RESOURCE_INVALID;
        }
        const std::uint32_t g = generations_[slot].load(std::memory_order_acquire);
        return g != 0 ? makeHandle(kind_, g, slot) : RENDER_RESOURCE_INVALID;
    }
    void setObject(std::uint32_t slot, void* object) { objects_[slot] = object; }
    void* object(std::uint32_t slot) const { return objects_[slot]; }

    ResourceKind kind() const { return kind_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t freeCount();
    std::uint32_t generationCounter();

protected:
    utils::IHeap* heap_;

private:
    void releaseLocked(std::uint32_t slot);
    // Slots below this have been handed out at least once; their generation and object are set up.
    std::uint32_t used() const { return used_.load(std::memory_order_acquire); }

    sys::Mutex mutex_{"RHIRenderResourceData"};
    ResourceKind kind_;
    std::uint32_t capacity_;
    std::uint32_t generationCounter_ = 1;
    std::atomic<std::uint8_t>* generations_ = nullptr;
    void** objects_ = nullptr;
    std::uint32_t* freeList_ = nullptr;
    std::uint32_t freeCount_ = 0; // released slots, taken again before any slot that was never used
    std::atomic<std::uint32_t> used_{0};
};

template<class Desc>
class ResourceTable : public ResourceSlotTable {
public:
    ResourceTable(utils::IHeap* heap, ResourceKind kind, std::uint32_t capacity)
        : ResourceSlotTable(heap, kind, capacity) {
        descs_ = static_cast<Desc*>(heap_->allocate(sizeof(Desc) * capacity, alignof(Desc)));
    }
    ~ResourceTable() { heap_->dealloc(descs_); }

    ResourceHandle allocate(const Desc& desc) {
        const ResourceHandle h = ResourceSlotTable::allocate();
        if (h.id != 0) {
            new (&descs_[handleSlot(h)]) Desc(desc);
        }
        return h;
    }
    Desc& desc(std::uint32_t slot) { return descs_[slot]; }

private:
    Desc* descs_;
};

// Capacities of the seven tables.
inline constexpr std::uint32_t kShaderSlots = 16384;
inline constexpr std::uint32_t kImageSlots = 65536;
inline constexpr std::uint32_t kBufferSlots = 16384;
inline constexpr std::uint32_t kResourceDescriptorSlots = 65536;
inline constexpr std::uint32_t kFrameBufferSlots = 16384;
inline constexpr std::uint32_t kSamplerSlots = 512;
inline constexpr std::uint32_t kSwapChainSlots = 16;

} // namespace gfx
