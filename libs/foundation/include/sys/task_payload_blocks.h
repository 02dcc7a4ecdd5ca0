#pragma once

// Memory blocks for task payloads above a queue's inline limit, kept for reuse instead of going back to the
// heap after every task. Blocks come in power-of-two sizes from kSmallestBlock to kLargestBlock; larger
// payloads get a block of their own size that is never kept. Any thread takes blocks; the execution thread
// keeps the blocks of the tasks it ran in lists of its own and hands them to the posters in batches, so
// that a task costs one lock of the shared lists instead of an allocation and a free.

#include "sys/mutex.h"
#include "utils/memory.h"

#include <atomic>
#include <cstdint>

namespace sys {

class TaskPayloadBlocks {
public:
    static constexpr uint64_t kSmallestBlock = 256;
    static constexpr uint64_t kLargestBlock = 4096;
    static constexpr int kBlockClasses = 5;

    // Blocks come from heap; at most byteLimit bytes of unused blocks are kept. lock guards the shared
    // lists and must outlive this object.
    TaskPayloadBlocks(utils::IHeap* heap, uint64_t byteLimit, Mutex& lock);
    // Gives every kept block back to the heap.
    ~TaskPayloadBlocks();
    TaskPayloadBlocks(const TaskPayloadBlocks&) = delete;
    TaskPayloadBlocks& operator=(const TaskPayloadBlocks&) = delete;

    // Any thread: a block of at least size bytes, aligned to 8; null when the heap has no memory.
    void* take(uint64_t size);
    // Execution thread: keeps a block that take gave for size bytes, or gives it back when enough are kept.
    void keep(void* block, uint64_t size);
    // Execution thread: hands the blocks kept since the last call to the posters.
    void publishKept();
    // Any thread: gives a block back to the heap at once.
    void giveBack(void* block) { heap_->dealloc(block); }

    // Bytes of the block take gives for size bytes.
    static uint64_t blockBytes(uint64_t size);

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct KeptList {
        FreeBlock* head = nullptr;
        FreeBlock* tail = nullptr;
    };
    static int classOf(uint64_t size);
    void releaseList(FreeBlock* head);

    utils::IHeap* heap_;
    const uint64_t byteLimit_;
    Mutex& lock_;
    // Under lock_; sharedBytes_ is also read without it by the execution thread, as an estimate.
    FreeBlock* shared_[kBlockClasses] = {};
    std::atomic<uint64_t> sharedBytes_{0};
    // The execution thread's own.
    KeptList kept_[kBlockClasses];
    uint64_t keptBytes_ = 0;
};

} // namespace sys
