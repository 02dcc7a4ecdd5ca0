#pragma once

#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"

#include <atomic>
#include <cstdint>

// The road of the sync worker's results to the main thread: a task queue of its own, drained by one task on
// the main task queue, with a budget of outstanding ring bytes that keeps its ring from filling. When a
// result finds the budget used up it is dropped; the next drain then stops the synchronisation (which
// discards what is queued), and the next result that brings the budget back to zero starts it again, so the
// screens' state is rebuilt from a fresh listing. A synchronisation stopped for another reason (paused,
// signed out) is never started by that recovery.
class SyncResultQueue {
public:
    static constexpr std::uint64_t kRingSize = 0x20000;
    static constexpr std::uint64_t kMaxInlinePayload = 128;
    static constexpr std::uint32_t kBudgetBytes = 117964;

    // What the recovery does to the synchronisation; called on the main thread.
    struct Control {
        bool (*isStarted)(void* context) = nullptr;
        void (*stop)(void* context) = nullptr;
        void (*start)(void* context) = nullptr;
        void* context = nullptr;
    };

    // Created on the main thread, to which the results go; `mainQueue` runs the drain task.
    SyncResultQueue(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, const Control& control);
    ~SyncResultQueue();
    SyncResultQueue(const SyncResultQueue&) = delete;
    SyncResultQueue& operator=(const SyncResultQueue&) = delete;

    bool isValid() const { return queue_ != nullptr; }

    // What one result takes from the budget: its record in the ring, and at least one record's share of
    // the ring, since the queue holds a fixed number of records. Counting the payload alone would let a
    // burst of small results fill the ring first, and a full ring makes the posting worker wait for the
    // main thread.
    static std::uint32_t costOf(std::uint32_t size);

    // Any thread: queues `task` with a copy of the payload, to run on the main thread. False when the result
    // was dropped for the budget. The drain task is queued in either case.
    bool post(sys::TaskFunction task, void* context, const void* payload, std::uint32_t size,
              const char* name);
    // Main thread: drops every queued result unrun and empties the budget (the synchronisation stops).
    void discard();
    // Main thread: the synchronisation was stopped or paused by its owner; the recovery leaves it so.
    void noteStoppedByOwner() { stoppedForOverflow_.store(false); }

    bool overflowed() const { return overflow_.load(); }
    std::uint32_t queuedBytes();

private:
    struct Header {
        sys::TaskFunction task;
        void* context;
        std::uint32_t size;
        std::uint32_t cost;
    };

    bool reserve(std::uint32_t size);
    void release(std::uint32_t size);
    void trigger();
    static void runTask(void* self, void* payload, std::uint64_t size);
    static void drainTask(void* self, void* payload, std::uint64_t size);

    utils::IHeap* heap_;
    sys::TaskQueueManaged* mainQueue_;
    Control control_;
    sys::TaskQueueManaged* queue_ = nullptr;
    sys::Mutex budgetMutex_{"DropboxSyncManager: sync task queue processing counter"};
    std::uint32_t queuedBytes_ = 0;
    std::atomic<bool> overflow_{false};
    std::atomic<bool> triggerPending_{false};
    // Set when the recovery itself stopped the synchronisation.
    std::atomic<bool> stoppedForOverflow_{false};
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
