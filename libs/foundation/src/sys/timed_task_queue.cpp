#include "sys/timed_task_queue.h"

#include "sys/clock.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace sys {

TaskQueueTimed::TaskQueueTimed(utils::IHeap* heap, const TimedQueueClock& clock)
    : heap_(heap), clock_(clock), entries_(heap), dueTimes_(heap) {
    thread_ = createThread("TimedTaskQueue", threadMain, this);
}

TaskQueueTimed::~TaskQueueTimed() {
    running_.store(false, std::memory_order_release);
    wake_.signal();
    joinThread(thread_);
    destroyThread(thread_);
}

int32_t TaskQueueTimed::dispatchAt(TaskFunction function, void* context, const void* payload, uint64_t size,
                                   uint64_t dueTicks) {
    KV_PROFILE_ZONE("sys::TaskQueueTimed::dispatchAt");
    if (size > kMaxPayload) {
        return DispatchResult::TooLarge;
    }
    {
        ScopedLock lock(mutex_);
        Entry* entry = entries_.pushBack();
        if (!entry) {
            return DispatchResult::Full;
        }
        if (!dueTimes_.pushBack(dueTicks)) {
            entries_.popBack();
            return DispatchResult::Full;
        }
        entry->function = function;
        entry->context = context;
        entry->size = static_cast<uint32_t>(size);
        if (size) {
            std::memcpy(entry->payload, payload, size);
        }
    }
    wake_.signal();
    return DispatchResult::Queued;
}

void TaskQueueTimed::removeAt(size_t index) {
    const size_t last = entries_.size() - 1;
    if (index != last) {
        entries_[index] = entries_[last];
        dueTimes_[index] = dueTimes_[last];
    }
    entries_.popBack();
    dueTimes_.popBack();
}

bool TaskQueueTimed::removeEntriesOf(void* context, TimedTaskRelease release) {
    bool removed = false;
    for (size_t index = 0; index < entries_.size();) {
        Entry& entry = entries_[index];
        if (entry.context != context) {
            ++index;
            continue;
        }
        if (release) {
            release(context, entry.size ? entry.payload : nullptr, entry.size, context);
        }
        removeAt(index);
        removed = true;
    }
    return removed;
}

void TaskQueueTimed::invalidate(void* context, TimedTaskRelease release) {
    KV_PROFILE_ZONE("sys::TaskQueueTimed::invalidate");
    const bool onTimerThread = currentThreadId() == threadId();
    ScopedLock lock(mutex_);
    for (;;) {
        removeEntriesOf(context, release);
        if (onTimerThread || runningContext_.load(std::memory_order_acquire) != context) {
            return;
        }
        while (runningContext_.load(std::memory_order_acquire) == context) {
            KV_PROFILE_ZONE_WAIT("wait for task finish");
            mutex_.unlock();
            sleep(0);
            mutex_.lock();
        }
        // The function that just ended may have scheduled itself again (periodic checks do): drop that too.
    }
}

size_t TaskQueueTimed::pendingCount() {
    ScopedLock lock(mutex_);
    return entries_.size();
}

uint32_t TaskQueueTimed::runDueEntries() {
    ScopedLock lock(mutex_);
    for (;;) {
        if (entries_.size() == 0) {
            return kInfinite;
        }
        size_t earliest = 0;
        for (size_t index = 1; index < dueTimes_.size(); ++index) {
            if (dueTimes_[index] < dueTimes_[earliest]) {
                earliest = index;
            }
        }
        const uint64_t now = clock_.ticks();
        if (dueTimes_[earliest] > now && clock_.isOwn()) {
            return kInfinite; // until clockAdvanced
        }
        if (dueTimes_[earliest] > now) {
            // Rounded up so that the wake-up does not come a fraction of a millisecond early and spin.
            const uint64_t waitMs =
                ticksToMilliseconds(dueTimes_[earliest] - now + millisecondsToTicks(1) - 1);
            return static_cast<uint32_t>(std::min<uint64_t>(waitMs, kInfinite - 1));
        }
        Entry entry = entries_[earliest];
        removeAt(earliest);
        runningContext_.store(entry.context, std::memory_order_release);
        mutex_.unlock();
        {
            KV_PROFILE_ZONE("sys::TaskQueueTimed::callback");
            entry.function(entry.context, entry.size ? entry.payload : nullptr, entry.size);
        }
        mutex_.lock();
        runningContext_.store(nullptr, std::memory_order_release);
    }
}

void TaskQueueTimed::threadMain(void* self) {
    auto* queue = static_cast<TaskQueueTimed*>(self);
    queue->threadId_.store(currentThreadId(), std::memory_order_release);
    uint32_t waitMs = kInfinite;
    while (queue->running_.load(std::memory_order_acquire)) {
        queue->wake_.wait(waitMs);
        if (!queue->running_.load(std::memory_order_acquire)) {
            break;
        }
        waitMs = queue->runDueEntries();
    }
}

TaskQueueTimed* createTaskQueueTimed(utils::IHeap* heap, const TimedQueueClock& clock) {
    return utils::createHeapObject<TaskQueueTimed>(heap, clock);
}

void destroyTaskQueueTimed(TaskQueueTimed* queue) {
    utils::destroyHeapObject(queue);
}

int32_t dispatchTimedTask(TaskQueueTimed* queue, TaskFunction function, void* context, const void* payload,
                          uint64_t size, uint64_t dueTicks) {
    return queue->dispatchAt(function, context, payload, size, dueTicks);
}

void invalidateTimedTasks(TaskQueueTimed* queue, void* context, TimedTaskRelease release) {
    queue->invalidate(context, release);
}

} // namespace sys
