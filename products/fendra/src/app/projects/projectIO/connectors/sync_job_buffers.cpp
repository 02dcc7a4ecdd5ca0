#include "projects/projectIO/connectors/sync_job_buffers.h"

#include "sys/thread.h"
#include "utils/assert.h"

#include <utility>

SyncJobBuffers::Flush::Flush(SyncJobBuffers& buffers) : buffers_(buffers) {
    KV_ASSERT_OWNER_THREAD(buffers_.worker_);
    buffers_.flushMutex_.lock();
    sys::ScopedLock lock(buffers_.incomingMutex_);
    KV_CHECK_MSG(buffers_.processing_->empty(), "processing_->empty()");
    std::swap(buffers_.incoming_, buffers_.processing_);
    if (buffers_.processing_->empty()) {
        // Set under the lock: a job queued after the swap sees it and signals.
        buffers_.workerWaiting_.store(true);
    }
}

SyncJobBuffers::Flush::~Flush() {
    buffers_.processing_->clear();
    buffers_.flushMutex_.unlock();
}

SyncJobBuffers::SyncJobBuffers() {
    bufferA_.reserve(kReservedJobs);
    bufferB_.reserve(kReservedJobs);
}

void SyncJobBuffers::queue(const SyncJob& job) {
    {
        sys::ScopedLock lock(incomingMutex_);
        incoming_->push_back(job);
    }
    if (workerWaiting_.load()) {
        wakeEvent_.signal();
    }
}

bool SyncJobBuffers::waitForJobs(std::uint32_t timeoutMs) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const bool woken = wakeEvent_.wait(timeoutMs);
    workerWaiting_.store(false);
    return woken;
}

void SyncJobBuffers::pause(std::uint32_t timeoutMs) {
    KV_ASSERT_OWNER_THREAD(worker_);
    wakeEvent_.wait(timeoutMs);
}

void SyncJobBuffers::wake() {
    wakeEvent_.signal();
}

void SyncJobBuffers::waitUntilEmpty() {
    KV_ASSERT_OWNER_THREAD(main_);
    for (;;) {
        bool empty = false;
        {
            sys::ScopedLock flush(flushMutex_);
            sys::ScopedLock incoming(incomingMutex_);
            empty = bufferA_.empty() && bufferB_.empty();
        }
        if (empty) {
            return;
        }
        // The worker may be in its pause after a flush: wake it for the jobs that came meanwhile.
        wakeEvent_.signal();
        sys::sleep(1);
    }
}
