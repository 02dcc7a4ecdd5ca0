#pragma once

// The process-wide task scheduler: short jobs on a small pool of worker threads
// ("foundation/sys/Task Scheduler/Worker"). Task records come from a fixed pool of 1024 and are addressed
// by handles that carry a generation, so a handle kept after its task finished still reads as finished
// when the record has been reused. A thread that waits for its jobs helps by running ready ones.

#include "utils/memory.h"

#include <cstdint>

namespace sys {

struct TaskHandle {
    uint32_t index;
    uint32_t generation;
};

inline constexpr TaskHandle kNullTaskHandle{0xFFFFFFFFu, 0};
inline constexpr uint32_t kTaskPoolSize = 1024;
inline constexpr uint32_t kMaxSchedulerWorkers = 8;

inline bool isNullTask(TaskHandle handle) {
    return handle.index == kNullTaskHandle.index;
}

// Runs once on a worker or on a thread that helps with work, without any scheduler lock held.
using SchedulerTaskFunction = void (*)(void* userData);

// The first call creates the scheduler on heap (defaultHeap() when null) and starts its workers; later
// calls only count. Call from start-up code, not concurrently with shutdownTaskScheduler.
void initTaskScheduler(utils::IHeap* heap);
// The call matching the first init stops the workers and destroys the scheduler. Tasks that were never
// run are dropped.
void shutdownTaskScheduler();

// Takes a record from the pool. Returns kNullTaskHandle when all 1024 are unfinished; the caller then
// gives up its job instead of submitting.
TaskHandle createTask(SchedulerTaskFunction function, void* userData);
// As above, with a name for trace lines (may be null), a parent that finishes only after this task has,
// and a dependency that must finish before this task runs (each may be kNullTaskHandle).
TaskHandle createTask(SchedulerTaskFunction function, void* userData, const char* name, TaskHandle parent,
                      TaskHandle dependency);

// Hands the task to the workers, or parks it until it is ready (no unfinished children, dependency
// finished).
void submitTask(TaskHandle handle);

// Runs one ready task on the calling thread, or gives up the time slice when none is ready.
void helpWithWork();

// True once the task has run and its children finished (or the handle is null or stale).
bool isTaskFinished(TaskHandle handle);

// Workers started for a machine with `processors` logical processors: one less than the processors, at
// least 1, at most 64 and at most `maximum`.
uint32_t schedulerWorkerCountFor(uint32_t processors, uint32_t maximum);
// Workers of the running scheduler (0 when none runs).
uint32_t taskSchedulerWorkerCount();

// Per-step trace lines on standard output ("<name>: work on task", ...). Off by default: they cost a
// write per step.
void setTaskSchedulerTrace(bool enabled);

} // namespace sys
