#include "sys/task_queue.h"

#include "sys/clock.h"
#include "sys/log.h"
#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace sys {

namespace {

constexpr const char* kQueueUnnamedTask = "<unnamed>";

// Beside the cancelled flag while a cancellation decides who releases the record; never seen outside it.
constexpr uint32_t kReleasePending = 4;

std::atomic<uint32_t> g_nextQueueId{0};
std::atomic<TaskQueueManaged*> g_mainTaskQueue{nullptr};

uint64_t roundUp8(uint64_t size) {
    return (size + 7) & ~uint64_t{7};
}

const char* displayName(const char* name) {
    return name ? name : kQueueUnnamedTask;
}

uint32_t unitsFor(uint64_t ringSize, uint64_t maxInlinePayload) {
    const uint64_t units = ringSize / (maxInlinePayload + TaskQueueManaged::kRecordHeaderSize);
    return static_cast<uint32_t>(std::min<uint64_t>(units, 0x7FFFFFFF));
}

// More posters than this never wait for one queue at once: each is a thread.
constexpr uint32_t kMaxUnitWaiters = 0x7FFFFFFF;

void* ownedPayloadOf(const TaskEntry* entry) {
    void* memory;
    std::memcpy(&memory, entry + 1, sizeof(memory));
    return memory;
}

uint32_t slotIndexOf(AuxHandle handle) {
    return handle & 0xFFFFu;
}
uint32_t generationOf(AuxHandle handle) {
    return handle >> 16;
}

} // namespace

TaskQueueManaged::TaskQueueManaged(utils::IHeap* heap, uint64_t ringSize, uint64_t maxInlinePayload,
                                   utils::IHeap* auxHeap)
    : heap_(heap), auxHeap_(auxHeap ? auxHeap : heap), id_(g_nextQueueId.fetch_add(1)), ringSize_(ringSize),
      ringMask_((ringSize & (ringSize - 1)) == 0 ? ringSize - 1 : 0), maxInlinePayload_(maxInlinePayload),
      capacityUnits_(unitsFor(ringSize, maxInlinePayload)), freeUnitCount_(capacityUnits_),
      freeUnits_(0, kMaxUnitWaiters, "TaskQueueManaged"), auxSlots_(heap),
      payloadBlocks_(auxHeap_, std::max(ringSize / 4, kMinKeptPayloadBytes), auxMutex_),
      executionThreadId_(currentThreadId()) {
    KV_CHECK_MSG(capacityUnits_ > 0, "Task queue ring of %llu bytes holds no record of %llu bytes",
                 static_cast<unsigned long long>(ringSize),
                 static_cast<unsigned long long>(maxInlinePayload + kRecordHeaderSize));
    // A record may run past the ring's end into this tail instead of wrapping.
    ring_ = static_cast<unsigned char*>(heap_->allocate(ringSize + maxInlinePayload + kRecordHeaderSize, 8));
}

TaskQueueManaged::~TaskQueueManaged() {
    executionThreadId_ = 0;
    for (const AuxSlot& slot : auxSlots_) {
        if (slot.generation != 0 && slot.memory) {
            auxHeap_->dealloc(slot.memory);
        }
    }
    // Records that never ran still own their payload memory; a cancellation gave back what it marked.
    for (uint64_t position = consumedPosition_; ring_ && writePosition_ - position >= kRecordHeaderSize;) {
        const TaskEntry* entry = entryAt(position);
        position += recordBytes(entry);
        if ((entry->flags & (TaskFlags::OwnedPayload | TaskFlags::Cancelled)) == TaskFlags::OwnedPayload) {
            payloadBlocks_.giveBack(ownedPayloadOf(entry));
        }
    }
    if (ring_) {
        heap_->dealloc(ring_);
    }
}

// Ring bytes of a record: the header and its payload, or the pointer of an owned payload.
inline uint64_t TaskQueueManaged::recordBytes(const TaskEntry* entry) {
    const uint32_t flags = std::atomic_ref<const uint32_t>(entry->flags).load(std::memory_order_relaxed);
    return kRecordHeaderSize +
           (flags & TaskFlags::OwnedPayload ? sizeof(void*) : roundUp8(entry->payloadSize));
}

inline TaskEntry* TaskQueueManaged::entryAt(uint64_t position) const {
    const uint64_t offset = ringMask_ ? position & ringMask_ : position % ringSize_;
    return reinterpret_cast<TaskEntry*>(ring_ + offset);
}

AuxHandle TaskQueueManaged::allocateAux(uint64_t size, uint64_t alignment, void** memory) {
    *memory = nullptr;
    ScopedLock lock(auxMutex_);
    // Every slot below the hint is taken, so the scan still finds the first free slot.
    size_t index = firstFreeAuxSlot_;
    while (index < auxSlots_.size() && auxSlots_[index].generation != 0) {
        ++index;
    }
    // The handle has 16 bits for the slot index.
    if (index == auxSlots_.size() && (index >= kMaxAuxSlots || !auxSlots_.pushBack(AuxSlot{nullptr, 0, 0}))) {
        return kInvalidAuxHandle;
    }
    void* block = auxHeap_->allocate(size, std::max<uint64_t>(alignment, 8));
    if (!block) {
        return kInvalidAuxHandle;
    }
    auxSlots_[index] = AuxSlot{block, size, auxGeneration_};
    firstFreeAuxSlot_ = index + 1;
    *memory = block;
    return (uint32_t{auxGeneration_} << 16) | static_cast<uint32_t>(index);
}

void TaskQueueManaged::freeAux(AuxHandle handle) {
    uint64_t size;
    if (void* memory = takeAux(handle, size)) {
        auxHeap_->dealloc(memory);
    }
}

bool TaskQueueManaged::findAux(AuxHandle handle, uint32_t& index) const {
    index = slotIndexOf(handle);
    return index < auxSlots_.size() && auxSlots_[index].generation == generationOf(handle);
}

void TaskQueueManaged::advanceAuxGeneration() {
    auxGeneration_ = auxGeneration_ == 0xFFFF ? 1 : static_cast<uint16_t>(auxGeneration_ + 1);
}

AuxHandle TaskQueueManaged::auxHandleOf(const TaskEntry* entry) {
    AuxHandle handle;
    std::memcpy(&handle, entry + 1, sizeof(handle));
    return handle;
}

void* TaskQueueManaged::takeAux(AuxHandle handle, uint64_t& size) {
    KV_PROFILE_ZONE("Task: free aux mem");
    ScopedLock lock(auxMutex_);
    void* memory = nullptr;
    size = 0;
    if (uint32_t index; findAux(handle, index)) {
        memory = auxSlots_[index].memory;
        size = auxSlots_[index].size;
        auxSlots_[index] = AuxSlot{nullptr, 0, 0};
        firstFreeAuxSlot_ = std::min<size_t>(firstFreeAuxSlot_, index);
    }
    advanceAuxGeneration();
    return memory;
}

void TaskQueueManaged::resolvePayload(const TaskEntry* entry, uint32_t flags, void*& payload,
                                      uint64_t& size) {
    payload = nullptr;
    size = 0;
    if (flags & TaskFlags::OwnedPayload) {
        payload = ownedPayloadOf(entry);
        size = entry->payloadSize;
    } else if (flags & TaskFlags::AuxPayload) {
        ScopedLock lock(auxMutex_);
        if (uint32_t index; findAux(auxHandleOf(entry), index)) {
            payload = auxSlots_[index].memory;
            size = auxSlots_[index].size;
        }
    } else {
        size = entry->payloadSize;
        payload = size ? const_cast<TaskEntry*>(entry) + 1 : nullptr;
    }
    if (size == 0) {
        payload = nullptr;
    }
}

int32_t TaskQueueManaged::dispatch(TaskFunction function, void* context, const void* payload, uint64_t size,
                                   const char* name) {
    KV_PROFILE_ZONE_FMT("Task(%u)[%s] dispatch", postCounter_.load(std::memory_order_relaxed),
                        displayName(name));
    int32_t result;
    // The decision looks at the padded size, so every payload up to the inline limit fits the ring.
    if (roundUp8(size) > maxInlinePayload_) {
        result = dispatchWithAux(function, context, payload, size, name);
    } else {
        result = dispatchTask(function, context, payload, size, 0, name);
    }
    if (result != DispatchResult::Queued) {
        reportNotQueued(result, name);
    }
    return result;
}

// The payload goes to an auxiliary block that the record points to; the block is kept for reuse once the
// task ran, and goes back to the auxiliary heap when the task is cancelled. No slot is taken: only the queue
// ever sees this memory.
int32_t TaskQueueManaged::dispatchWithAux(TaskFunction function, void* context, const void* payload,
                                          uint64_t size, const char* name) {
    void* memory = payloadBlocks_.take(size);
    if (memory == nullptr) {
        return DispatchResult::Full;
    }
    std::memcpy(memory, payload, size);
    const int32_t result = postRecord(function, context, memory, size, TaskFlags::OwnedPayload, name);
    if (result != DispatchResult::Queued) {
        payloadBlocks_.giveBack(memory);
    }
    return result;
}

int32_t TaskQueueManaged::dispatchAuxHandle(TaskFunction function, void* context, AuxHandle handle,
                                            const char* name) {
    const int32_t result =
        dispatchTask(function, context, &handle, sizeof(handle), TaskFlags::AuxPayload, name);
    if (result != DispatchResult::Queued) {
        freeAux(handle);
        reportNotQueued(result, name);
    }
    return result;
}

// Takes a unit and writes the record in one section under the ring mutex. When no unit is free, a poster
// on another thread is counted as a waiter (waiting is set) and must wait on freeUnits_ before trying again.
inline int32_t TaskQueueManaged::queueTask(TaskFunction function, void* context, const void* payload,
                                           uint64_t size, uint32_t flags, const char* name, bool& waiting) {
    KV_PROFILE_ZONE("sys::TaskQueueManaged::queueTask");
    const bool owned = flags & TaskFlags::OwnedPayload;
    const uint64_t needed = owned ? sizeof(payload) : roundUp8(size);
    if (needed > maxInlinePayload_) {
        return DispatchResult::TooLarge;
    }
    uint64_t remaining;
    {
        ScopedLock lock(ringMutex_);
        if (freeUnitCount_ == 0) {
            waiting = currentThreadId() != executionThreadId_;
            unitWaiters_ += waiting ? 1 : 0;
            return DispatchResult::Full;
        }
        // A unit guarantees room; the check guards the ring should that ever not hold.
        if (ringSize_ + readPosition_ - writePosition_ < needed + kRecordHeaderSize) {
            return DispatchResult::Full;
        }
        --freeUnitCount_;
        // Every increment happens under this lock, so the counter needs no read-modify-write.
        const uint32_t sequence = postCounter_.load(std::memory_order_relaxed);
        postCounter_.store(sequence + 1, std::memory_order_relaxed);
        TaskEntry* entry = entryAt(writePosition_);
        *entry = TaskEntry{function, context, size, flags, sequence, name};
        if (owned) {
            std::memcpy(entry + 1, &payload, sizeof(payload));
        } else if (size) {
            std::memcpy(entry + 1, payload, size);
        }
        writePosition_ += kRecordHeaderSize + needed;
        remaining = ringSize_ + readPosition_ - writePosition_;
    }
    if (utils::profilerApi()) [[unlikely]] {
        utils::profilerPlot(static_cast<double>(remaining),
                            utils::profilerDynamicString("sys/task/Queue[%u]/Remaining Capacity", id_));
    }
    return DispatchResult::Queued;
}

int32_t TaskQueueManaged::dispatchTask(TaskFunction function, void* context, const void* payload,
                                       uint64_t size, uint32_t flags, const char* name) {
    return postRecord(function, context, payload, size, flags & ~uint32_t{TaskFlags::OwnedPayload}, name);
}

// payload is the auxiliary memory itself for an owned payload.
int32_t TaskQueueManaged::postRecord(TaskFunction function, void* context, const void* payload, uint64_t size,
                                     uint32_t flags, const char* name) {
    bool waiting = false;
    const int32_t result = queueTask(function, context, payload, size, flags, name, waiting);
    if (result != DispatchResult::Full) [[likely]] {
        return result;
    }
    return retryUntilQueued(function, context, payload, size, flags, name, waiting);
}

// The queue was full at the first try: wait for a unit, or make room, and try again.
int32_t TaskQueueManaged::retryUntilQueued(TaskFunction function, void* context, const void* payload,
                                           uint64_t size, uint32_t flags, const char* name, bool waiting) {
    const bool onExecutionThread = currentThreadId() == executionThreadId_;
    for (;;) {
        if (waiting) {
            KV_PROFILE_ZONE_WAIT("wating for buffer");
            freeUnits_.wait();
        } else if (!onExecutionThread) {
            KV_PROFILE_ZONE_WAIT("wait on execute");
            sleep(0);
        } else if (executing_) {
            // Posted from inside a task with no room left: running another task here would re-enter the
            // queue under the running one.
            return DispatchResult::Full;
        } else {
            // The execution thread never waits for itself: it makes room by running one task.
            execute(0);
        }
        waiting = false;
        const int32_t result = queueTask(function, context, payload, size, flags, name, waiting);
        if (result != DispatchResult::Full) {
            return result;
        }
    }
}

uint64_t TaskQueueManaged::usedBytes() {
    ScopedLock lock(ringMutex_);
    return writePosition_ - readPosition_;
}

// Gives the units of consumed records back; returns how many waiting posters to wake.
uint32_t TaskQueueManaged::returnUnitsLocked() {
    const uint32_t units = std::exchange(unpublishedUnits_, 0);
    freeUnitCount_ += units;
    const uint32_t wake = std::min(units, unitWaiters_);
    unitWaiters_ -= wake;
    return wake;
}

// With every record consumed, the next record goes to the start of the ring again, where the bytes are
// still in the cache, instead of sweeping the whole ring. Positions keep growing, so differences between
// them stay valid.
void TaskQueueManaged::restartAtRingStartLocked() {
    const uint64_t offset = ringMask_ ? writePosition_ & ringMask_ : writePosition_ % ringSize_;
    if (consumedPosition_ == writePosition_ && offset != 0) {
        writePosition_ += ringSize_ - offset;
        consumedPosition_ = writePosition_;
        availablePosition_ = writePosition_;
    }
}

bool TaskQueueManaged::peekAvailableTask() {
    KV_PROFILE_ZONE("sys::TaskQueueManaged::peekAvailableTask");
    uint32_t wake;
    {
        ScopedLock lock(ringMutex_);
        restartAtRingStartLocked();
        readPosition_ = consumedPosition_;
        availablePosition_ = writePosition_;
        wake = returnUnitsLocked();
    }
    if (wake) {
        freeUnits_.release(wake);
    }
    return availablePosition_ - consumedPosition_ >= kRecordHeaderSize;
}

void TaskQueueManaged::publishConsumed() {
    KV_PROFILE_ZONE("sys::TaskQueueManaged::nextAvailableTask");
    uint32_t wake;
    {
        ScopedLock lock(ringMutex_);
        restartAtRingStartLocked();
        readPosition_ = consumedPosition_;
        wake = returnUnitsLocked();
    }
    if (wake) {
        freeUnits_.release(wake);
    }
}

// Runs the record at the consumed position unless a cancellation marked it. The execution thread and a
// cancellation on another thread meet without a read-modify-write on this path: the execution thread
// publishes the record it claims and then reads the cancelled flag; the cancellation sets the flag, makes
// every thread pass a full barrier and then reads the claim. So either the execution thread sees the flag,
// or the cancellation sees the claim and waits for the decision (a skipped record has its function
// cleared). The running task is published before the claim, so a cancellation can wait for it to end.
void TaskQueueManaged::runNextTask() {
    TaskEntry* entry = entryAt(consumedPosition_);
    consumedPosition_ += recordBytes(entry);
    ++unpublishedUnits_;
    const TaskFunction function = entry->function;
    void* context = entry->context;
    runningContext_.store(context, std::memory_order_relaxed);
    runningFunction_.store(function, std::memory_order_relaxed);
    claimedPosition_.store(consumedPosition_, std::memory_order_relaxed);
    fence_.light();
    const uint32_t flags = std::atomic_ref<uint32_t>(entry->flags).load(std::memory_order_relaxed);
    if (flags & TaskFlags::Cancelled) {
        // The cancellation that set the flag released the payload and gave back its auxiliary memory.
        std::atomic_ref<TaskFunction>(entry->function).store(nullptr, std::memory_order_relaxed);
        runningFunction_.store(nullptr, std::memory_order_relaxed);
        decidedPosition_.store(consumedPosition_, std::memory_order_release);
        return;
    }
    decidedPosition_.store(consumedPosition_, std::memory_order_release);
    void* payload = nullptr;
    void* auxMemory = nullptr;
    uint64_t size = entry->payloadSize;
    if (flags & TaskFlags::OwnedPayload) {
        payload = ownedPayloadOf(entry);
    } else if (flags & TaskFlags::AuxPayload) {
        auxMemory = takeAux(auxHandleOf(entry), size);
        payload = auxMemory;
    } else if (size) {
        payload = entry + 1;
    }
    {
        KV_PROFILE_ZONE_FMT("Task(%u)[%s] callback", entry->sequence, displayName(entry->name));
        function(context, size ? payload : nullptr, size);
    }
    runningFunction_.store(nullptr, std::memory_order_release);
    if (flags & TaskFlags::OwnedPayload) {
        payloadBlocks_.keep(payload, size);
    } else if (auxMemory) {
        auxHeap_->dealloc(auxMemory);
    }
}

void TaskQueueManaged::execute(int64_t budgetTicks) {
    KV_PROFILE_ZONE("sys::TaskQueueManaged::execute");
    const ThreadId execution_thread_id_ = executionThreadId_;
    const ThreadId current_thread_id = currentThreadId();
    if (execution_thread_id_ == 0) {
        KV_FAIL("Task queue not attached to a thread!");
    }
    KV_CHECK_MSG(execution_thread_id_ == current_thread_id, "Task queue execute from wrong thread");

    // Consumed records go back to posters at least this often, so that a long run does not keep waiting
    // posters out.
    constexpr uint32_t kPublishEvery = 64;
    const uint64_t start = budgetTicks >= 0 ? clock_.ticks() : 0;
    const bool wasExecuting = executing_;
    executing_ = true;
    for (;;) {
        if (availablePosition_ - consumedPosition_ < kRecordHeaderSize && !peekAvailableTask()) {
            break;
        }
        runNextTask();
        if (budgetTicks >= 0 && clock_.ticks() - start >= static_cast<uint64_t>(budgetTicks)) {
            break;
        }
        if (unpublishedUnits_ >= kPublishEvery) {
            publishConsumed();
            payloadBlocks_.publishKept();
        }
    }
    if (unpublishedUnits_) {
        publishConsumed();
    }
    payloadBlocks_.publishKept();
    executing_ = wasExecuting;
}

void TaskQueueManaged::invalidate(void* context, TaskFunction function, TaskFunction release) {
    KV_PROFILE_ZONE("sys::TaskQueueManaged::invalidate");
    const auto matches = [&](TaskFunction candidate, void* candidateContext) {
        return candidateContext == context && (function == nullptr || candidate == function);
    };
    const bool onExecutionThread = currentThreadId() == executionThreadId_;
    FreedAuxHandles freedAux(heap_);
    {
        ScopedLock exec(execMutex_);
        {
            ScopedLock ring(ringMutex_);
            if (markCancelled(matches)) {
                // On the execution thread every record up to the consumed position has been decided already.
                if (!onExecutionThread) {
                    fence_.heavy();
                }
                releaseMarked(release, freedAux);
            }
        }
        // Nothing of this context can start any more; a task of it that runs now finishes before the return.
        if (!onExecutionThread) {
            while (isRunning(matches)) {
                KV_PROFILE_ZONE_WAIT("wait for task finish");
                execMutex_.unlock();
                sleep(0);
                execMutex_.lock();
            }
        }
    }
    // The aux mutex is never held together with another. The slots stay taken until now: nothing else frees
    // the payload of a released record.
    for (const AuxHandle handle : freedAux) {
        freeAux(handle);
    }
}

// Sets the cancelled flag of every matching record that did not carry it, and the release-pending flag
// beside it (the caller holds both mutexes). Returns whether any record was marked.
template<class Matches>
bool TaskQueueManaged::markCancelled(const Matches& matches) {
    bool marked = false;
    for (uint64_t position = readPosition_; writePosition_ - position >= kRecordHeaderSize;) {
        TaskEntry* entry = entryAt(position);
        position += recordBytes(entry);
        const TaskFunction candidate =
            std::atomic_ref<TaskFunction>(entry->function).load(std::memory_order_relaxed);
        std::atomic_ref<uint32_t> flags(entry->flags);
        const uint32_t before = flags.load(std::memory_order_relaxed);
        if (candidate && matches(candidate, entry->context) && !(before & TaskFlags::Cancelled)) {
            flags.store(before | TaskFlags::Cancelled | kReleasePending, std::memory_order_relaxed);
            marked = true;
        }
    }
    return marked;
}

// Releases the records just marked that the execution thread will skip. A record it had claimed before
// the barrier is decided by the execution thread itself: when it ran (or runs), it is not released.
void TaskQueueManaged::releaseMarked(TaskFunction release, FreedAuxHandles& freedAux) {
    const uint64_t claimed = claimedPosition_.load(std::memory_order_relaxed);
    for (uint64_t position = readPosition_; writePosition_ - position >= kRecordHeaderSize;) {
        TaskEntry* entry = entryAt(position);
        position += recordBytes(entry);
        std::atomic_ref<uint32_t> flagsRef(entry->flags);
        const uint32_t flags = flagsRef.load(std::memory_order_relaxed);
        if (!(flags & kReleasePending)) {
            continue;
        }
        flagsRef.store(flags & ~kReleasePending, std::memory_order_relaxed);
        if (position <= claimed) {
            while (decidedPosition_.load(std::memory_order_acquire) < position) {
                sleep(0);
            }
            if (std::atomic_ref<TaskFunction>(entry->function).load(std::memory_order_relaxed) != nullptr) {
                continue;
            }
        }
        if (release) {
            void* payload;
            uint64_t size;
            resolvePayload(entry, flags, payload, size);
            release(entry->context, payload, size);
        }
        if (flags & TaskFlags::OwnedPayload) {
            payloadBlocks_.giveBack(ownedPayloadOf(entry));
        } else if (flags & TaskFlags::AuxPayload) {
            const AuxHandle handle = auxHandleOf(entry);
            // Without room to defer it (the heap refused), the memory goes back at once.
            if (!freedAux.pushBack(handle)) {
                freeAux(handle);
            }
        }
    }
}

void TaskQueueManaged::reportNotQueued(int32_t result, const char* name) const {
    char text[192];
    const int length =
        std::snprintf(text, sizeof(text), "TaskQueue[%u]: task %s not queued (%s)\n", id_, displayName(name),
                      result == DispatchResult::TooLarge ? "payload too large" : "queue full");
    if (length > 0) {
        logger().log(LogLevel::Error, text,
                     std::min<uint64_t>(static_cast<uint64_t>(length), sizeof(text) - 1));
    }
}

TaskQueueManaged* createTaskQueueManaged(utils::IHeap* heap, uint64_t ringSize, uint64_t maxInlinePayload,
                                         utils::IHeap* auxHeap) {
    TaskQueueManaged* queue =
        utils::createHeapObject<TaskQueueManaged>(heap, ringSize, maxInlinePayload, auxHeap);
    if (queue && !queue->isValid()) {
        utils::destroyHeapObject(queue);
        return nullptr;
    }
    return queue;
}

void destroyTaskQueueManaged(TaskQueueManaged* queue) {
    utils::destroyHeapObject(queue);
}

void executeTaskQueue(TaskQueueManaged* queue, int64_t budgetTicks) {
    queue->execute(budgetTicks);
}

TaskQueueManaged* mainTaskQueue() {
    return g_mainTaskQueue.load(std::memory_order_acquire);
}

void setMainTaskQueue(TaskQueueManaged* queue) {
    g_mainTaskQueue.store(queue, std::memory_order_release);
}

} // namespace sys
