#include "projects/projectIO/connectors/downloaded_files.h"

#include "utils/assert.h"

#include <utility>

std::uint64_t DownloadedFiles::put(Content&& content) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    const std::uint64_t token = nextToken_++;
    held_[token] = std::move(content);
    return token;
}

std::optional<DownloadedFiles::Content> DownloadedFiles::take(std::uint64_t token) {
    std::optional<Content> content;
    sys::ScopedLock lock(mutex_);
    auto found = held_.find(token);
    if (found != held_.end()) {
        content = std::move(found->second);
        held_.erase(found);
    }
    return content;
}

void DownloadedFiles::clear() {
    KV_ASSERT_OWNER_THREAD(main_);
    std::map<std::uint64_t, Content> freed;
    {
        sys::ScopedLock lock(mutex_);
        freed.swap(held_);
    }
}
