#include "projects/projectIO/connectors/sync_result_queue.h"

#include "sys/thread_checker.h"
#include "utils/memory.h"

#include <cstring>
#include <vector>

SyncResultQueue::SyncResultQueue(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue, const Control& control)
    : heap_(heap), mainQueue_(mainQueue), control_(control) {
    queue_ = sys::createTaskQueueManaged(heap_, kRingSize, kMaxInlinePayload, nullptr);
    if (queue_ != nullptr && !queue_->isValid()) {
        sys::destroyTaskQueueManaged(queue_);
        queue_ = nullptr;
    }
}

SyncResultQueue::~SyncResultQueue() {
    mainQueue_->invalidateContext(this, nullptr);
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }
}

std::uint32_t SyncResultQueue::costOf(std::uint32_t size) {
    const std::uint64_t record =
        sys::TaskQueueManaged::kRecordHeaderSize + ((sizeof(Header) + size + 7) & ~7ull);
    const std::uint64_t share = sys::TaskQueueManaged::kRecordHeaderSize + kMaxInlinePayload;
    return static_cast<std::uint32_t>(record > share ? record : share);
}

std::uint32_t SyncResultQueue::queuedBytes() {
    sys::ScopedLock lock(budgetMutex_);
    return queuedBytes_;
}

bool SyncResultQueue::reserve(std::uint32_t size) {
    sys::ScopedLock lock(budgetMutex_);
    if (queuedBytes_ > kBudgetBytes) {
        overflow_.store(true);
        return false;
    }
    queuedBytes_ += size;
    return true;
}

void SyncResultQueue::release(std::uint32_t size) {
    bool restart = false;
    {
        sys::ScopedLock lock(budgetMutex_);
        queuedBytes_ = queuedBytes_ >= size ? queuedBytes_ - size : 0;
        if (queuedBytes_ == 0 && overflow_.load() && !control_.isStarted(control_.context)) {
            overflow_.store(false);
            restart = stoppedForOverflow_.exchange(false);
        }
    }
    // Outside the lock: starting may post results, which reserve under it.
    if (restart) {
        control_.start(control_.context);
    }
}

bool SyncResultQueue::post(sys::TaskFunction task, void* context, const void* payload, std::uint32_t size,
                           const char* name) {
    bool queued = false;
    const std::uint32_t cost = costOf(size);
    if (queue_ != nullptr && reserve(cost)) {
        std::vector<std::uint8_t> record(sizeof(Header) + size);
        const Header header{task, context, size, cost};
        std::memcpy(record.data(), &header, sizeof header);
        if (size != 0) {
            std::memcpy(record.data() + sizeof header, payload, size);
        }
        queued = queue_->dispatch(&SyncResultQueue::runTask, this, record.data(), record.size(), name) ==
                 sys::DispatchResult::Queued;
        if (!queued) {
            overflow_.store(true);
            release(cost);
        }
    }
    trigger();
    return queued;
}

void SyncResultQueue::trigger() {
    if (!triggerPending_.exchange(true)) {
        mainQueue_->dispatch(&SyncResultQueue::drainTask, this, nullptr, 0,
                             "DropboxSyncManager::triggerSyncTaskQueueUpdate");
    }
}

void SyncResultQueue::discard() {
    mainQueue_->invalidateContext(this, nullptr);
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
    triggerPending_.store(false);
    sys::ScopedLock lock(budgetMutex_);
    queuedBytes_ = 0;
}

void SyncResultQueue::runTask(void* self, void* payload, std::uint64_t) {
    auto* queue = static_cast<SyncResultQueue*>(self);
    KV_ASSERT_OWNER_THREAD(queue->thread_);
    Header header;
    std::memcpy(&header, payload, sizeof header);
    header.task(header.context,
                header.size != 0 ? static_cast<std::uint8_t*>(payload) + sizeof header : nullptr,
                header.size);
    queue->release(header.cost);
}

void SyncResultQueue::drainTask(void* self, void*, std::uint64_t) {
    auto* queue = static_cast<SyncResultQueue*>(self);
    KV_ASSERT_OWNER_THREAD(queue->thread_);
    queue->triggerPending_.store(false);
    if (queue->overflow_.load() && queue->control_.isStarted(queue->control_.context)) {
        queue->control_.stop(queue->control_.context);
        // After the stop: an owner that notes its own stops must not undo this one.
        queue->stoppedForOverflow_.store(true);
    }
    if (queue->queue_ != nullptr) {
        queue->queue_->execute(-1);
    }
}
