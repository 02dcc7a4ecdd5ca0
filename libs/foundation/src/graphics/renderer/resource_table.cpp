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
    for (std::uint32_t i = 0; i < capacity; ++i) {
        new (&generations_[i]) std::atomic<std::uint8_t>(0);
        objects_[i] = nullptr;
        // Slots are taken from the back of the list: lay it out so that slot 0 comes first.
        freeList_[i] = capacity - 1 - i;
    }
    freeCount_ = capacity;
}

ResourceSlotTable::~ResourceSlotTable() {
    heap_->dealloc(freeList_);
    heap_->dealloc(objects_);
    heap_->dealloc(generations_);
}

ResourceHandle ResourceSlotTable::allocate() {
    sys::ScopedLock lock(mutex_);
    if (freeCount_ == 0) {
        return RENDER_RESOURCE_INVALID;
    }
    const std::uint32_t slot = freeList_[--freeCount_];
    const std::uint32_t generation = generationCounter_ & 0xFF;
    objects_[slot] = nullptr;
    generations_[slot].store(static_cast<std::uint8_t>(generation), std::memory_order_release);
    return makeHandle(kind_, generation, slot);
}

void ResourceSlotTable::release(std::uint32_t slot) {
    sys::ScopedLock lock(mutex_);
    KV_CHECK_MSG(slot < capacity_ && generations_[slot].load(std::memory_order_relaxed) != 0,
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
    return freeCount_;
}

std::uint32_t ResourceSlotTable::generationCounter() {
    sys::ScopedLock lock(mutex_);
    return generationCounter_;
}

} // namespace gfx
