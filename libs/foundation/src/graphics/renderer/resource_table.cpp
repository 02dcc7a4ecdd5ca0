#include "resource_table.h"

#include "utils/assert.h"

#include <new>

namespace gfx {

ResourceSlotTable::ResourceSlotTable(utils::IHeap* heap, ResourceKind kind, std::uint32_t capacity)
    : heap_(heap), kind_(kind), capacity_(capacity) {
    generations_ = static_cast<std::atomic<std::uint8_t>*>(
        heap_->allocate(sizeof(std::atomic<std::uint8_t>) * capacity, alignof(std::atomic<std::uint8_t>)));
    objects_ = static_cast<void**>(heap_->allocate(sizeof(void*) * capacity, alignof(void*)));
    freeList_ = static_cast<std::uint32_t*>(heap_->allocate(sizeof(std::uint32_t) * capacity, 4));
    KV_CHECK_MSG(generations_ != nullptr && objects_ != nullptr && freeList_ != nullptr, "out of memory");
}

ResourceSlotTable::~ResourceSlotTable() {
    heap_->dealloc(freeList_);
    heap_->dealloc(objects_);
    heap_->dealloc(generations_);
}

ResourceHandle ResourceSlotTable::allocate() {
    sys::ScopedLock lock(mutex_);
    const std::uint32_t generation = generationCounter_ & 0xFF;
    // The slot released last is taken first; otherwise the lowest slot never used yet.
    if (freeCount_ > 0) {
        const std::uint32_t slot = freeList_[--freeCount_];
        objects_[slot] = nullptr;
        generations_[slot].store(static_cast<std::uint8_t>(generation), std::memory_order_release);
        return makeHandle(kind_, generation, slot);
    }
    const std::uint32_t slot = used_.load(std::memory_order_relaxed);
    if (slot == capacity_) {
        return RENDER_RESOURCE_INVALID;
    }
    objects_[slot] = nullptr;
    new (&generations_[slot]) std::atomic<std::uint8_t>(static_cast<std::uint8_t>(generation));
    used_.store(slot + 1, std::memory_order_release);
    return makeHandle(kind_, generation, slot);
}

void ResourceSlotTable::release(std::uint32_t slot) {
    sys::ScopedLock lock(mutex_);
    KV_CHECK_MSG(slot < used() && generations_[slot].load(std::memory_order_relaxed) != 0,
                 "releasing a free resource slot");
    releaseLocked(slot);
}

bool ResourceSlotTable::releaseIfLive(ResourceHandle handle) {
    // Checked under the lock: two threads destroying the same handle must not free a slot twice, nor the
    // slot's next owner.
    sys::ScopedLock lock(mutex_);
    if (!isLive(handle)) {
        return false;
    }
    releaseLocked(handleSlot(handle));
    return true;
}

void ResourceSlotTable::releaseLocked(std::uint32_t slot) {
    freeList_[freeCount_++] = slot;
    generations_[slot].store(0, std::memory_order_release);
    objects_[slot] = nullptr;
    // Generation 0 marks a free slot, so the counter skips every value whose low byte is 0.
    ++generationCounter_;
    if ((generationCounter_ & 0xFF) == 0) {
        ++generationCounter_;
    }
}

std::uint32_t ResourceSlotTable::freeCount() {
    sys::ScopedLock lock(mutex_);
    return freeCount_ + capacity_ - used();
}

std::uint32_t ResourceSlotTable::generationCounter() {
    sys::ScopedLock lock(mutex_);
    return generationCounter_;
}

} // namespace gfx
