#pragma once

#include "projects/projectIO/connectors/project_sync_manager.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The sync jobs on their way to the Dropbox sync's worker, in two buffers: any thread queues into the
// incoming one, and the worker, at the start of each flush, swaps the two and works through the jobs it took
// while new ones come into the other. Between flushes the worker waits for the next job or pauses.
//
// Locks, outermost first:
//  1. the flush lock: held by the worker for a whole flush (a Flush's life: the swap, the jobs' run and their
//     clearing) and by waitUntilEmpty to look at the buffers between flushes. Every other lock of the sync
//     comes after it.
//  2. the incoming lock: held only to add a job, to swap the buffers or to look at them, and taking nothing
//     under it; queue may therefore be called from any thread under any other lock, the flush's included.
//
// Threads: queue from any thread; Flush, waitForJobs and pause on the worker, which is handed the object
// (takeOwnership) before its first flush; waitUntilEmpty on the main thread, which makes the object and
// stops the sync (never on the worker: a flush of its own would never end); wake from any thread.
class SyncJobBuffers {
public:
    // The worker's hold on the buffers for one flush: the jobs queued before it began, with the flush lock
    // held until it ends, when they are cleared. A flush that finds no jobs marks the worker waiting before
    // it lets the incoming lock go, so that a job queued after the swap wakes the waitForJobs that follows.
    class Flush {
    public:
        explicit Flush(SyncJobBuffers& buffers);
        ~Flush();
        Flush(const Flush&) = delete;
        Flush& operator=(const Flush&) = delete;

        const std::vector<SyncJob>& jobs() const { return *buffers_.processing_; }

    private:
        SyncJobBuffers& buffers_;
    };

    SyncJobBuffers();
    SyncJobBuffers(const SyncJobBuffers&) = delete;
    SyncJobBuffers& operator=(const SyncJobBuffers&) = delete;

    void takeOwnership() { worker_.takeOwnership(); }

    // Any thread, under any lock. Wakes the worker when it waits for jobs (not in its pause after a flush).
    void queue(const SyncJob& job);
    // Worker, after a flush that found no jobs: until a job is queued, wake is called or `timeoutMs` passed
    // (then false).
    bool waitForJobs(std::uint32_t timeoutMs);
    // Worker, after a flush that ran jobs: `timeoutMs`, which only wake or waitUntilEmpty cut short.
    void pause(std::uint32_t timeoutMs);
    // Any thread: ends the worker's wait or pause (its stop).
    void wake();
    // Main thread. Returns once both buffers are empty between two flushes; the worker is woken for the jobs
    // that came in its pause.
    void waitUntilEmpty();

private:
    static constexpr std::size_t kReservedJobs = 40;

    sys::Mutex flushMutex_{"DropboxSyncManager procBuffer mutex"};
    sys::Mutex incomingMutex_{"DropboxSyncManager inBuffer mutex"};
    std::vector<SyncJob> bufferA_;
    std::vector<SyncJob> bufferB_;
    std::vector<SyncJob>* incoming_ = &bufferA_;
    std::vector<SyncJob>* processing_ = &bufferB_;
    std::atomic<bool> workerWaiting_{true};
    sys::Event wakeEvent_;
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
