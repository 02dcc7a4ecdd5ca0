#pragma once

// Task queues carry function calls from any thread to one execution thread. A poster hands over a
// function, a context pointer (the receiver, also the key for cancelling) and a payload that is copied
// into the queue; the execution thread later calls the function with a pointer to that copy.
//
// Small payloads are copied into a ring buffer; larger ones go to auxiliary memory and the ring record
// carries a pointer to it (or the handle of memory the caller took with allocateAux). The queue keeps the
// auxiliary blocks of tasks that ran for later payloads (up to a quarter of the ring's size, at least
// kMinKeptPayloadBytes) and gives them back to the auxiliary heap when it is destroyed. A cancelled task's
// auxiliary memory goes back when the cancellation releases it. A count of free units bounds the number of
// queued records, so that a poster on another thread waits for room instead of failing.

#include "sys/asymmetric_fence.h"
#include "sys/clock.h"
#include "sys/mutex.h"
#include "sys/task_payload_blocks.h"
#include "sys/thread.h"
#include "utils/array.h"

#include <atomic>
#include <cstdint>

namespace sys {

// Called on the execution thread with (context, payload or null when size is 0, payload size).
using TaskFunction = void (*)(void* context, void* payload, uint64_t size);

// One queued record in the ring; the payload bytes follow it, padded to a multiple of 8.
struct TaskEntry {
    TaskFunction function;
    void* context;
    uint64_t payloadSize;
    uint32_t flags;
    uint32_t sequence;
    const char* name; // static text, may be null; for the profiler and reports only
};
static_assert(sizeof(TaskEntry) == 40, "a ring record header is 40 bytes");

// OwnedPayload marks a record posted by dispatch with a payload above the inline limit: it carries a
// pointer to auxiliary memory that the queue owns, and payloadSize is that memory's size. Posters cannot
// set it through dispatchTask.
struct TaskFlags {
    enum : uint32_t { Cancelled = 1, AuxPayload = 2, OwnedPayload = 8 };
};

// Results of posting.
struct DispatchResult {
    enum : int32_t { Queued = 0, Full = 1, TooLarge = 2 };
};

// Slot index in the low 16 bits, the slot's generation in the high 16 bits. Values below 0x10000 are
// invalid; 0 is what a failed allocation returns.
using AuxHandle = uint32_t;
inline constexpr AuxHandle kInvalidAuxHandle = 0;

// Ring and inline payload of the main task queue.
inline constexpr uint64_t kMainTaskQueueRingSize = 4194304;
inline constexpr uint64_t kMainTaskQueueMaxInlinePayload = 128;

class TaskQueueManaged {
public:
    static constexpr uint64_t kRecordHeaderSize = sizeof(TaskEntry);
    static constexpr uint32_t kInlineAuxSlots = 1024;
    static constexpr uint32_t kMaxAuxSlots = 0x10000;
    static constexpr uint64_t kMinKeptPayloadBytes = 65536;

    // Use createTaskQueueManaged; the queue is attached to the constructing thread.
    TaskQueueManaged(utils::IHeap* heap, uint64_t ringSize, uint64_t maxInlinePayload, utils::IHeap* auxHeap);
    // Detaches from the thread and gives everything back; queued tasks are dropped without release
    // callbacks.
    ~TaskQueueManaged();
    TaskQueueManaged(const TaskQueueManaged&) = delete;
    TaskQueueManaged& operator=(const TaskQueueManaged&) = delete;

    utils::IHeap* heap() const { return heap_; }
    // False when the ring could not be allocated; such a queue must only be destroyed.
    bool isValid() const { return ring_ != nullptr; }

    // Posts a task from any thread. name is the qualified name of the posting operation (may be null).
    // Returns a DispatchResult. A task that is not queued is reported in the log as well, since most
    // posters do not look at the result.
    int32_t dispatch(TaskFunction function, void* context, const void* payload, uint64_t size,
                     const char* name);
    // Queues a record whose payload fits inline. flags are TaskFlags bits.
    int32_t dispatchTask(TaskFunction function, void* context, const void* payload, uint64_t size,
                         uint32_t flags, const char* name);
    // Queues a record carrying a handle from allocateAux; the task receives the auxiliary memory. When the
    // post fails the memory is given back.
    int32_t dispatchAuxHandle(TaskFunction function, void* context, AuxHandle handle, const char* name);
    // Takes auxiliary memory for a payload the caller fills before posting its handle. Returns
    // kInvalidAuxHandle when no memory can be had.
    AuxHandle allocateAux(uint64_t size, uint64_t alignment, void** memory);

    // Runs queued tasks on the execution thread. budgetTicks < 0: until the queue is empty (tasks posted by
    // the running tasks included); otherwise while less than budgetTicks have passed, so 0 runs one task.
    void execute(int64_t budgetTicks);
    // The clock the budgets of execute are measured on (ticksNow() unless a test gives its own); set on the
    // execution thread.
    void setClock(const TickClock& clock) { clock_ = clock; }

    // Cancels queued tasks of context (and of function, unless null), calling release once per cancelled
    // task when it is given. From another thread, first waits for a running task of that context to end.
    void invalidate(void* context, TaskFunction function, TaskFunction release);
    void invalidateContext(void* context, TaskFunction release) { invalidate(context, nullptr, release); }

    ThreadId executionThreadId() const { return executionThreadId_; }
    uint64_t ringSize() const { return ringSize_; }
    uint64_t maxInlinePayload() const { return maxInlinePayload_; }
    // How many records the queue holds at most.
    uint32_t capacityUnits() const { return capacityUnits_; }
    // Ring bytes taken by queued records (cancelled ones included until execution passes them).
    uint64_t usedBytes();

private:
    struct AuxSlot {
        void* memory;
        uint64_t size;
        uint32_t generation; // 0 = free
    };

    int32_t dispatchWithAux(TaskFunction function, void* context, const void* payload, uint64_t size,
                            const char* name);
    int32_t queueTask(TaskFunction function, void* context, const void* payload, uint64_t size,
                      uint32_t flags, const char* name, bool& waiting);
    int32_t retryUntilQueued(TaskFunction function, void* context, const void* payload, uint64_t size,
                             uint32_t flags, const char* name, bool waiting);
    bool peekAvailableTask();
    void runNextTask();
    void publishConsumed();
    uint32_t returnUnitsLocked();
    void restartAtRingStartLocked();
    template<class Matches>
    bool isRunning(const Matches& matches) const {
        const TaskFunction function = runningFunction_.load(std::memory_order_acquire);
        return function && matches(function, runningContext_.load(std::memory_order_relaxed));
    }
    template<class Matches>
    bool markCancelled(const Matches& matches);
    // Auxiliary handles of released records, freed once no other queue mutex is held.
    using FreedAuxHandles = utils::InlineArray<AuxHandle, 64 * sizeof(AuxHandle)>;
    void releaseMarked(TaskFunction release, FreedAuxHandles& freedAux);
    static uint64_t recordBytes(const TaskEntry* entry);
    int32_t postRecord(TaskFunction function, void* context, const void* payload, uint64_t size,
                       uint32_t flags, const char* name);
    void resolvePayload(const TaskEntry* entry, uint32_t flags, void*& payload, uint64_t& size);
    static AuxHandle auxHandleOf(const TaskEntry* entry);
    bool findAux(AuxHandle handle, uint32_t& index) const;
    // Takes a payload's memory out of its slot; the caller gives the memory back to the auxiliary heap.
    void* takeAux(AuxHandle handle, uint64_t& size);
    void advanceAuxGeneration();
    void freeAux(AuxHandle handle);
    TaskEntry* entryAt(uint64_t position) const;
    void reportNotQueued(int32_t result, const char* name) const;

    utils::IHeap* heap_;
    utils::IHeap* auxHeap_;
    const uint32_t id_;

    Mutex ringMutex_{"TaskQueue: ringbuffer"};
    unsigned char* ring_ = nullptr;
    uint64_t ringSize_;
    // ringSize_ - 1 when the ring size is a power of two (the offset is then a mask), else 0.
    const uint64_t ringMask_;
    uint64_t maxInlinePayload_;
    uint64_t readPosition_ = 0;
    uint64_t writePosition_ = 0;
    uint32_t capacityUnits_;
    // One unit stands for one queued record and guarantees the ring room for it, so a post takes its unit
    // in the same section under the ring mutex as its record. Posters on other threads that found no unit
    // count themselves as waiters and sleep on the semaphore, which the execution thread releases once per
    // waiter when it gives units back.
    uint32_t freeUnitCount_;
    uint32_t unitWaiters_ = 0;
    Semaphore freeUnits_;

    // Cancellations run under the exec mutex. The running task (function null when none) is published by
    // the execution thread before it claims the record, so a cancellation from another thread can wait for
    // it. claimedPosition_ is the end of the record the execution thread claimed last, decidedPosition_
    // the end of the last record whose cancelled flag it has read.
    Mutex execMutex_{"TaskQueueManaged: exec"};
    std::atomic<TaskFunction> runningFunction_{nullptr};
    std::atomic<void*> runningContext_{nullptr};
    std::atomic<uint64_t> claimedPosition_{0};
    std::atomic<uint64_t> decidedPosition_{0};
    AsymmetricFence fence_;
    // Kept by the execution thread alone: records up to consumedPosition_ have run (or were skipped) but
    // are handed back to posters, by advancing readPosition_ and releasing their units, only in batches;
    // records up to availablePosition_ were seen written.
    uint64_t consumedPosition_ = 0;
    uint64_t availablePosition_ = 0;
    uint32_t unpublishedUnits_ = 0;

    Mutex auxMutex_{"TaskQueueManaged: aux alloc"};
    utils::InlineArray<AuxSlot, kInlineAuxSlots * sizeof(AuxSlot)> auxSlots_;
    size_t firstFreeAuxSlot_ = 0;
    uint16_t auxGeneration_ = 1;
    TaskPayloadBlocks payloadBlocks_;

    std::atomic<ThreadId> executionThreadId_;
    TickClock clock_;
    bool executing_ = false;
    std::atomic<uint32_t> postCounter_{0};
};

// Creates a queue on heap (defaultHeap() when null), attached to the calling thread. auxHeap null means
// heap. Returns null when the memory cannot be had.
TaskQueueManaged* createTaskQueueManaged(utils::IHeap* heap, uint64_t ringSize, uint64_t maxInlinePayload,
                                         utils::IHeap* auxHeap);
void destroyTaskQueueManaged(TaskQueueManaged* queue);

void executeTaskQueue(TaskQueueManaged* queue, int64_t budgetTicks);

// The process-wide main task queue, set once at start-up on the main thread.
TaskQueueManaged* mainTaskQueue();
void setMainTaskQueue(TaskQueueManaged* queue);

} // namespace sys
