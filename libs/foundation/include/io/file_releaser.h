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
// Any thread may hand descriptors over. At most kMaxQueued wait at a time (an application's descriptor
// limit may be small): beyond that, the caller closes them itself. Destruction closes what is left.
class FileReleaser {
public:
    static constexpr std::size_t kMaxQueued = 256;

    FileReleaser() = default;
    ~FileReleaser();

    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;

    // Takes over the descriptors (negative ones are skipped).
    void release(const std::vector<int>& descriptors);
    // Returns once every descriptor handed over so far is closed.
    void waitUntilIdle();

private:
    static void run(void* self);
    void closeQueued(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<int> queued_;
    std::size_t closing_ = 0;
    bool stopping_ = false;
    sys::Thread* thread_ = nullptr;
};

} // namespace io
