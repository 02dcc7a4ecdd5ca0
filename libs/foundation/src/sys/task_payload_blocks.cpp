#include "sys/task_payload_blocks.h"

#include <bit>

namespace sys {

TaskPayloadBlocks::TaskPayloadBlocks(utils::IHeap* heap, uint64_t byteLimit, Mutex& lock)
    : heap_(heap), byteLimit_(byteLimit), lock_(lock) {}

TaskPayloadBlocks::~TaskPayloadBlocks() {
    for (int index = 0; index < kBlockClasses; ++index) {
        releaseList(shared_[index]);
        releaseList(kept_[index].head);
    }
}

void TaskPayloadBlocks::releaseList(FreeBlock* head) {
    while (head) {
        FreeBlock* next = head->next;
        heap_->dealloc(head);
        head = next;
    }
}

int TaskPayloadBlocks::classOf(uint64_t size) {
    if (size > kLargestBlock) {
        return -1;
    }
    constexpr int kSmallestBits = std::bit_width(kSmallestBlock - 1);
    const int bits = size <= kSmallestBlock ? kSmallestBits : std::bit_width(size - 1);
    return bits - kSmallestBits;
}

uint64_t TaskPayloadBlocks::blockBytes(uint64_t size) {
    const int index = classOf(size);
    return index < 0 ? size : kSmallestBlock << index;
}

void* TaskPayloadBlocks::take(uint64_t size) {
    const int index = classOf(size);
    if (index >= 0) {
        ScopedLock lock(lock_);
        if (FreeBlock* block = shared_[index]) {
            shared_[index] = block->next;
            sharedBytes_.store(sharedBytes_.load(std::memory_order_relaxed) - (kSmallestBlock << index),
                               std::memory_order_relaxed);
            return block;
        }
    }
    return heap_->allocate(blockBytes(size), 8);
}

void TaskPayloadBlocks::keep(void* block, uint64_t size) {
    const int index = classOf(size);
    const uint64_t bytes = kSmallestBlock << (index < 0 ? 0 : index);
    if (index < 0 || keptBytes_ + sharedBytes_.load(std::memory_order_relaxed) + bytes > byteLimit_) {
        heap_->dealloc(block);
        return;
    }
    KeptList& list = kept_[index];
    auto* free = static_cast<FreeBlock*>(block);
    free->next = list.head;
    list.head = free;
    if (!list.tail) {
        list.tail = free;
    }
    keptBytes_ += bytes;
}

void TaskPayloadBlocks::publishKept() {
    if (keptBytes_ == 0) {
        return;
    }
    ScopedLock lock(lock_);
    for (int index = 0; index < kBlockClasses; ++index) {
        KeptList& list = kept_[index];
        if (list.head) {
            list.tail->next = shared_[index];
            shared_[index] = list.head;
            list = KeptList{};
        }
    }
    sharedBytes_.store(sharedBytes_.load(std::memory_order_relaxed) + keptBytes_, std::memory_order_relaxed);
    keptBytes_ = 0;
}

} // namespace sys
