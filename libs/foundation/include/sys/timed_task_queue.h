#pragma once

// Runs functions at a due time on the queue's own thread, "TimedTaskQueue". Components use it for delays,
// time-outs and retries; functions that touch model or user-interface state post on to the main task
// queue from there. Meant for tens of pending entries: choosing the next one is a linear scan.

#include "sys/clock.h"
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "utils/array.h"

#include <atomic>
#include <cstdint>

namespace sys {

// Called for each entry that a cancellation removes: (context, payload, payload size, context).
using TimedTaskRelease = void (*)(void* context, void* payload, uint64_t size, void* owner);

// A queue on its own clock waits for clockAdvanced() instead of sleeping until the next due time.
using TimedQueueClock = TickClock;

class TaskQueueTimed {
public:
    static constexpr uint64_t kMaxPayload = 64;
    static constexpr size_t kInlineEntries = 128;

    // Use createTaskQueueTimed; starts the thread.
    explicit TaskQueueTimed(utils::IHeap* heap, const TimedQueueClock& clock = {});
    // Stops the thread; pending entries are dropped without release callbacks.
    ~TaskQueueTimed();
    TaskQueueTimed(const TaskQueueTimed&) = delete;
    TaskQueueTimed& operator=(const TaskQueueTimed&) = delete;

    utils::IHeap* heap() const { return heap_; }

    // Runs function(context, copy of payload, size) on the timer thread once dueTicks (a tick-counter
    // value, see deadlineInMilliseconds) has passed; due times in the past run at once. Returns
    // DispatchResult::Queued, TooLarge when size exceeds 64 bytes, or Full when the entry arrays cannot
    // grow. Nothing is queued unless the result is Queued.
    int32_t dispatchAt(TaskFunction function, void* context, const void* payload, uint64_t size,
                       uint64_t dueTicks);

    // Removes every pending entry of context, calling release (when given) for each. From a thread other
    // than the timer thread it also waits while a function of that context runs, so none runs afterwards.
    void invalidate(void* context, TimedTaskRelease release);

    size_t pendingCount();
    // After the queue's own clock moved: runs what has become due.
    void clockAdvanced() { wake_.signal(); }
    ThreadId threadId() const { return threadId_.load(std::memory_order_acquire); }

private:
    struct Entry {
        TaskFunction function;
        void* context;
        alignas(8) unsigned char payload[kMaxPayload];
        uint32_t size;
    };

    static void threadMain(void* self);
    // Runs what is due; returns how long to wait for the next entry (kInfinite when none is pending).
    uint32_t runDueEntries();
    void removeAt(size_t index);
    bool removeEntriesOf(void* context, TimedTaskRelease release);

    utils::IHeap* heap_;
    TimedQueueClock clock_;
    std::atomic<bool> running_{true};
    std::atomic<void*> runningContext_{nullptr};
    std::atomic<ThreadId> threadId_{0};
    Event wake_;
    Mutex mutex_{"TaskQueueTimed"};
    utils::InlineArray<Entry, kInlineEntries * sizeof(Entry)> entries_;
    utils::InlineArray<uint64_t, kInlineEntries * sizeof(uint64_t)> dueTimes_;
    Thread* thread_ = nullptr;
};

// Creates the queue on heap (defaultHeap() when null) and starts its thread; null without memory.
TaskQueueTimed* createTaskQueueTimed(utils::IHeap* heap, const TimedQueueClock& clock = {});
void destroyTaskQueueTimed(TaskQueueTimed* queue);

int32_t dispatchTimedTask(TaskQueueTimed* queue, TaskFunction function, void* context, const void* payload,
                          uint64_t size, uint64_t dueTicks);
void invalidateTimedTasks(TaskQueueTimed* queue, void* context, TimedTaskRelease release = nullptr);

} // namespace sys
