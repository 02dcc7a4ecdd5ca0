#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace sys {
struct Thread;
}

namespace io {

// Closes file descriptors on a thread of its own. Closing the last reference to a file that a save has
// just replaced frees the old file's blocks, which on a journalling file system takes far longer than the
// save itself; a saver that holds the old file open over the rename hands it here instead of paying for it.
//
// Any thread may hand descriptors over. At most queueLimit() wait at a time: a quarter of the process's
// limit of open files (an application's limit may be small), within [kMaxQueued, kMaxQueuedLargest], so
// that the files a whole save of a large project replaced all go here. Beyond that, the caller closes
// them itself. Destruction closes what is left.
class FileReleaser {
public:
    static constexpr std::size_t kMaxQueued = 256;
    static constexpr std::size_t kMaxQueuedLargest = 4096;

    FileReleaser();
    ~FileReleaser();

    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;

    // Takes over the descriptors (negative ones are skipped).
    void release(const std::vector<int>& descriptors);
    // Returns once every descriptor handed over so far is closed.
    void waitUntilIdle();
    std::size_t queueLimit() const { return queueLimit_; }

private:
    static void run(void* self);
    void closeQueued(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<int> queued_;
    std::size_t closing_ = 0;
    bool stopping_ = false;
    std::size_t queueLimit_;
    sys::Thread* thread_ = nullptr;
};

} // namespace io
