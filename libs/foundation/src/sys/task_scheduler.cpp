#include "sys/task_scheduler.h"

#include "sys/mutex.h"
#include "sys/thread.h"
#include "utils/array.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace sys {

namespace {

constexpr uint32_t kNoParent = 0xFFFFFFFFu;
constexpr const char* kWorkerThreadName = "foundation/sys/Task Scheduler/Worker";
constexpr const char* kSchedulerUnnamedTask = "<unnamed>";

struct TaskRecord {
    TaskRecord* next = nullptr;
    std::atomic<int32_t> pending{0};
    std::atomic<uint32_t> generation{0};
    uint32_t parent = kNoParent;
    TaskHandle dependency = kNullTaskHandle;
    SchedulerTaskFunction function = nullptr;
    void* userData = nullptr;
    const char* name = nullptr;
    bool dbgInUse = false;
};

class Scheduler;

struct Worker {
    Scheduler* scheduler = nullptr;
    Event event;
    Thread* thread = nullptr;
    std::atomic<bool> running{false};
    // Set while the worker found no work and is about to sleep on its event: only such a worker is woken.
    std::atomic<bool> idle{false};
};

// How many times an idle worker looks for work before it sleeps: a batch of jobs usually arrives a few at a
// time, and a wake-up through the kernel costs more than several small jobs.
constexpr int kIdleSpins = 2000;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::atomic<bool> g_trace{false};

void trace(const char* format, const TaskRecord* t) {
    if (g_trace.load(std::memory_order_relaxed)) [[unlikely]] {
        std::printf(format, t->name ? t->name : kSchedulerUnnamedTask);
    }
}

class Scheduler {
public:
    Scheduler(utils::IHeap* heap, uint32_t maxWorkers);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    utils::IHeap* heap() const { return heap_; }
    uint32_t workerCount() const { return static_cast<uint32_t>(workers_.size()); }

    TaskHandle create(SchedulerTaskFunction function, void* userData, const char* name, TaskHandle parent,
                      TaskHandle dependency);
    void submit(TaskHandle handle);
    void helpWithWork();
    bool isFinished(TaskHandle handle) const;

private:
    static void workerMain(void* worker);
    void startWorkers(uint32_t count);
    void stopWorkers();
    uint32_t nextGeneration();
    TaskRecord* record(TaskHandle handle);
    bool isReady(const TaskRecord* t) const;
    void pushReady(TaskRecord* t);
    TaskRecord* takeReady();
    bool hasReady() const { return readyCount_.load(std::memory_order_acquire) > 0; }
    TaskRecord* waitForReady(Worker* worker);
    void wakeOneIdleWorker();
    void work(TaskRecord* t);
    void finish(TaskRecord* t);
    void promoteOneOpenTask();

    utils::IHeap* heap_;

    Mutex poolMutex_{"scheduler: tasks pool"};
    TaskRecord pool_[kTaskPoolSize];
    TaskRecord* freeHead_ = nullptr;
    uint32_t inUse_ = 0;
    std::atomic<uint32_t> generationCounter_{0};

    Mutex readyMutex_{"scheduler: tasks"};
    TaskRecord* ready_[kTaskPoolSize] = {};
    uint64_t readIndex_ = 0;
    uint64_t writeIndex_ = 0;
    // Tasks in ready_, readable without the lock so that idle workers can look cheaply.
    std::atomic<uint32_t> readyCount_{0};

    Mutex openMutex_{"scheduler: open tasks"};
    utils::InlineArray<TaskRecord*, kTaskPoolSize * sizeof(TaskRecord*)> open_;
    // Tasks in open_ or about to be decided by submit; a finishing task skips the open list when 0.
    std::atomic<uint32_t> openCount_{0};

    utils::InlineArray<Worker*, kMaxLogicalProcessors * sizeof(Worker*)> workers_;
};

std::atomic<int32_t> g_startupCount{0};
Scheduler* g_scheduler = nullptr;

Scheduler::Scheduler(utils::IHeap* heap, uint32_t maxWorkers) : heap_(heap), open_(heap), workers_(heap) {
    for (uint32_t index = kTaskPoolSize; index-- > 0;) {
        pool_[index].next = freeHead_;
        freeHead_ = &pool_[index];
    }
    startWorkers(schedulerWorkerCountFor(processorCount(), maxWorkers));
}

Scheduler::~Scheduler() {
    stopWorkers();
}

void Scheduler::startWorkers(uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        void* memory = heap_->allocate(sizeof(Worker), alignof(Worker));
        KV_CHECK_MSG(memory != nullptr, "No memory for task scheduler worker %u", index);
        Worker* worker = new (memory) Worker;
        worker->scheduler = this;
        worker->running.store(true, std::memory_order_release);
        KV_CHECK(workers_.pushBack(worker) != nullptr);
        worker->thread = createThread(kWorkerThreadName, workerMain, worker);
    }
}

// Every worker is stopped and joined before any is freed: a worker still finishing a task wakes the others
// through their records (wakeOneIdleWorker).
void Scheduler::stopWorkers() {
    for (Worker* worker : workers_) {
        worker->running.store(false, std::memory_order_release);
        worker->event.signal();
    }
    for (Worker* worker : workers_) {
        joinThread(worker->thread);
        destroyThread(worker->thread);
    }
    for (Worker* worker : workers_) {
        worker->~Worker();
        heap_->dealloc(worker);
    }
    workers_.freeStorage();
    open_.freeStorage();
    readIndex_ = writeIndex_ = 0;
    readyCount_.store(0, std::memory_order_relaxed);
}

void Scheduler::workerMain(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    while (worker->running.load(std::memory_order_acquire)) {
        if (TaskRecord* t = worker->scheduler->waitForReady(worker)) {
            trace("%s: deqeue from task-q\n", t);
            worker->scheduler->work(t);
        }
    }
}

TaskRecord* Scheduler::waitForReady(Worker* worker) {
    for (int spin = 0; spin < kIdleSpins; ++spin) {
        if (hasReady()) {
            if (TaskRecord* t = takeReady()) {
                return t;
            }
        }
        cpuRelax();
    }
    // Announced before the last look (both sequentially consistent, as are the push's count and its look
    // at the idle flags): a push either is seen by that look or sees this worker idle and signals it (the
    // event keeps a signal that comes before the wait).
    worker->idle.store(true, std::memory_order_seq_cst);
    if (readyCount_.load(std::memory_order_seq_cst) > 0) {
        worker->idle.store(false, std::memory_order_relaxed);
        return takeReady();
    }
    worker->event.wait();
    worker->idle.store(false, std::memory_order_relaxed);
    return nullptr;
}

void Scheduler::wakeOneIdleWorker() {
    for (Worker* worker : workers_) {
        if (worker->idle.load(std::memory_order_seq_cst) && worker->idle.exchange(false)) {
            worker->event.signal();
            return;
        }
    }
}

uint32_t Scheduler::nextGeneration() {
    uint32_t generation = generationCounter_.fetch_add(1, std::memory_order_relaxed) + 1;
    // 0 belongs to the null handle.
    while (generation == 0) {
        generation = generationCounter_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return generation;
}

TaskRecord* Scheduler::record(TaskHandle handle) {
    return handle.index < kTaskPoolSize ? &pool_[handle.index] : nullptr;
}

bool Scheduler::isFinished(TaskHandle handle) const {
    if (handle.index >= kTaskPoolSize) {
        return true;
    }
    const TaskRecord* t = &pool_[handle.index];
    if (t->generation.load(std::memory_order_seq_cst) != handle.generation) {
        trace("%s: finished -> older gen\n", t);
        return true;
    }
    return t->pending.load(std::memory_order_seq_cst) == 0;
}

TaskHandle Scheduler::create(SchedulerTaskFunction function, void* userData, const char* name,
                             TaskHandle parent, TaskHandle dependency) {
    TaskRecord* t;
    {
        ScopedLock lock(poolMutex_);
        t = freeHead_;
        if (!t) {
            return kNullTaskHandle;
        }
        freeHead_ = t->next;
        ++inUse_;
    }
    KV_CHECK(!t->dbgInUse);
    t->dbgInUse = true;
    t->next = nullptr;
    t->pending.store(1, std::memory_order_relaxed);
    t->parent = kNoParent;
    t->dependency = dependency;
    t->function = function;
    t->userData = userData;
    t->name = name;
    if (!isNullTask(parent) && !isFinished(parent)) {
        // The parent's count holds it back until this child has finished.
        record(parent)->pending.fetch_add(1, std::memory_order_acq_rel);
        t->parent = parent.index;
    }
    const uint32_t generation = nextGeneration();
    t->generation.store(generation, std::memory_order_release);
    return TaskHandle{static_cast<uint32_t>(t - pool_), generation};
}

bool Scheduler::isReady(const TaskRecord* t) const {
    return t->pending.load(std::memory_order_seq_cst) == 1 && isFinished(t->dependency);
}

void Scheduler::pushReady(TaskRecord* t) {
    trace("%s: add to task-q\n", t);
    {
        ScopedLock lock(readyMutex_);
        ready_[writeIndex_ % kTaskPoolSize] = t;
        ++writeIndex_;
        readyCount_.fetch_add(1, std::memory_order_seq_cst);
    }
    wakeOneIdleWorker();
}

TaskRecord* Scheduler::takeReady() {
    ScopedLock lock(readyMutex_);
    if (readIndex_ == writeIndex_) {
        return nullptr;
    }
    TaskRecord* t = ready_[readIndex_ % kTaskPoolSize];
    ++readIndex_;
    readyCount_.fetch_sub(1, std::memory_order_relaxed);
    return t;
}

void Scheduler::submit(TaskHandle handle) {
    KV_PROFILE_ZONE("sys::submitTask");
    TaskRecord* t = record(handle);
    KV_CHECK_MSG(t != nullptr, "Submitting the null task");
    if (isReady(t)) {
        pushReady(t);
        return;
    }
    {
        // Counted before the decision: a dependency that finishes meanwhile either sees the count and
        // scans the list after this section, or finished before the look below, which then sees it ready
        // (the count, the task counters and the generations are all sequentially consistent).
        openCount_.fetch_add(1, std::memory_order_seq_cst);
        ScopedLock lock(openMutex_);
        if (!isReady(t)) {
            trace("%s: add to open tasks\n", t);
            KV_CHECK(open_.pushBack(t) != nullptr);
            return;
        }
        openCount_.fetch_sub(1, std::memory_order_relaxed);
    }
    pushReady(t);
}

void Scheduler::helpWithWork() {
    if (TaskRecord* t = takeReady()) {
        trace("%s: help-with-work\n", t);
        work(t);
    } else {
        sleep(0);
    }
}

void Scheduler::work(TaskRecord* t) {
    KV_PROFILE_ZONE("sys::TaskScheduler::work");
    trace("%s: work on task\n", t);
    while (t->pending.load(std::memory_order_acquire) != 1 || !isFinished(t->dependency)) {
        helpWithWork();
    }
    t->function(t->userData);
    finish(t);
    promoteOneOpenTask();
}

void Scheduler::finish(TaskRecord* t) {
    if (t->pending.fetch_sub(1, std::memory_order_seq_cst) != 1) {
        trace("%s: finished\n", t);
        return;
    }
    trace("%s: finish->free\n", t);
    const uint32_t parent = t->parent;
    KV_CHECK(t->dbgInUse);
    t->dbgInUse = false;
    t->generation.store(nextGeneration(), std::memory_order_seq_cst);
    {
        ScopedLock lock(poolMutex_);
        t->next = freeHead_;
        freeHead_ = t;
        --inUse_;
    }
    if (parent != kNoParent) {
        finish(&pool_[parent]);
    }
}

void Scheduler::promoteOneOpenTask() {
    if (openCount_.load(std::memory_order_seq_cst) == 0) {
        return;
    }
    TaskRecord* promoted = nullptr;
    {
        ScopedLock lock(openMutex_);
        for (size_t index = 0; index < open_.size(); ++index) {
            if (isReady(open_[index])) {
                promoted = open_[index];
                open_[index] = open_.back();
                open_.popBack();
                openCount_.fetch_sub(1, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (promoted) {
        trace("%s: remove from open list\n", promoted);
        pushReady(promoted);
    }
}

Scheduler* scheduler() {
    KV_CHECK_MSG(g_scheduler != nullptr, "The task scheduler is not running");
    return g_scheduler;
}

} // namespace

void initTaskScheduler(utils::IHeap* heap) {
    if (g_startupCount.fetch_add(1, std::memory_order_acq_rel) == 0) {
        KV_CHECK(g_scheduler == nullptr);
        g_scheduler = utils::createHeapObject<Scheduler>(heap, kMaxSchedulerWorkers);
        KV_CHECK_MSG(g_scheduler != nullptr, "No memory for the task scheduler");
    }
}

void shutdownTaskScheduler() {
    if (g_startupCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        KV_CHECK(g_scheduler != nullptr);
        utils::destroyHeapObject(g_scheduler);
        g_scheduler = nullptr;
    }
}

TaskHandle createTask(SchedulerTaskFunction function, void* userData) {
    return scheduler()->create(function, userData, nullptr, kNullTaskHandle, kNullTaskHandle);
}

TaskHandle createTask(SchedulerTaskFunction function, void* userData, const char* name, TaskHandle parent,
                      TaskHandle dependency) {
    return scheduler()->create(function, userData, name, parent, dependency);
}

void submitTask(TaskHandle handle) {
    scheduler()->submit(handle);
}

void helpWithWork() {
    scheduler()->helpWithWork();
}

bool isTaskFinished(TaskHandle handle) {
    return isNullTask(handle) || scheduler()->isFinished(handle);
}

uint32_t schedulerWorkerCountFor(uint32_t processors, uint32_t maximum) {
    const uint32_t count = std::max<uint32_t>(processors, 2) - 1;
    return std::min({count, kMaxLogicalProcessors, std::max<uint32_t>(maximum, 1)});
}

uint32_t taskSchedulerWorkerCount() {
    return g_scheduler ? g_scheduler->workerCount() : 0;
}

void setTaskSchedulerTrace(bool enabled) {
    g_trace.store(enabled, std::memory_order_relaxed);
}

} // namespace sys
