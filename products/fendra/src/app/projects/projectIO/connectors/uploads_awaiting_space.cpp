#include "projects/projectIO/connectors/uploads_awaiting_space.h"

#include "utils/assert.h"

#include <algorithm>

bool UploadsAwaitingSpace::empty() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return waiting_.empty();
}

void UploadsAwaitingSpace::note(const std::string& localPath, Clock::time_point now) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (std::find(waiting_.begin(), waiting_.end(), localPath) == waiting_.end()) {
        waiting_.push_back(localPath);
    }
    retryAt_ = now + retryDelay_;
}

std::chrono::milliseconds UploadsAwaitingSpace::timeUntilRetry(Clock::time_point now) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt_ - now);
    return std::max(left, std::chrono::milliseconds(0));
}

std::vector<std::string> UploadsAwaitingSpace::takeDue(Clock::time_point now) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<std::string> due;
    if (waiting_.empty() || now < retryAt_) {
        return due;
    }
    due.swap(waiting_);
    return due;
}
