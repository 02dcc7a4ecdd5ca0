#include "io/file_releaser.h"

#include "sys/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace io {

namespace {

std::size_t releaserQueueLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return FileReleaser::kMaxQueued;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), FileReleaser::kMaxQueued,
                                   FileReleaser::kMaxQueuedLargest);
}

} // namespace

FileReleaser::FileReleaser() : queueLimit_(releaserQueueLimit()) {}

FileReleaser::~FileReleaser() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_ != nullptr) {
        sys::destroyThread(thread_);
    }
    for (const int fd : queued_) {
        ::close(fd);
    }
}

void FileReleaser::release(const std::vector<int>& descriptors) {
    std::vector<int> overflow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int fd : descriptors) {
            if (fd < 0) {
                continue;
            }
            if (queued_.size() + closing_ < queueLimit_ && !stopping_) {
                queued_.push_back(fd);
            } else {
                overflow.push_back(fd);
            }
        }
        if (thread_ == nullptr && !queued_.empty()) {
            thread_ = sys::createThread("FileReleaser", &FileReleaser::run, this);
        }
    }
    wake_.notify_one();
    for (const int fd : overflow) {
        ::close(fd);
    }
}

void FileReleaser::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queued_.empty() && closing_ == 0; });
}

void FileReleaser::closeQueued(std::unique_lock<std::mutex>& lock) {
    std::vector<int> batch;
    batch.swap(queued_);
    closing_ = batch.size();
    lock.unlock();
    for (const int fd : batch) {
        ::close(fd);
    }
    lock.lock();
    closing_ = 0;
    if (queued_.empty()) {
        idle_.notify_all();
    }
}

void FileReleaser::run(void* self) {
    auto* releaser = static_cast<FileReleaser*>(self);
    std::unique_lock<std::mutex> lock(releaser->mutex_);
    for (;;) {
        releaser->wake_.wait(lock, [releaser] { return releaser->stopping_ || !releaser->queued_.empty(); });
        if (releaser->queued_.empty() && releaser->stopping_) {
            return;
        }
        releaser->closeQueued(lock);
    }
}

} // namespace io
