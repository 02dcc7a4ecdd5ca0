#pragma once

// Double-buffered queue of everything committed for the next execution: resource contexts, render
// contexts, callbacks and destroy lists. Committing threads append to the write buffer under the mutex
// "RHIRenderCommitQueue(write)"; the executing thread swaps the buffers and runs the read buffer unlocked.

#include "sys/mutex.h"
#include "utils/memory.h"

#include <cstdint>

namespace gfx {

enum CommitKind : std::uint32_t {
    kCommitResourceContexts = 0,
    kCommitRenderContexts = 1,
    kCommitCallback = 2,
    kCommitDestroy = 3,
};

struct CommitEntry {
    std::uint32_t kind;
    std::uint32_t offset;
    std::uint32_t length;
};

struct CommitBuffer {
    std::uint32_t entryCount = 0;
    std::uint32_t bytesUsed = 0;
    CommitEntry* entries = nullptr;
    std::uint8_t* data = nullptr;

    const std::uint8_t* entryData(const CommitEntry& e) const { return data + e.offset; }
};

// Layout of a callback entry's data: function, argument length, padding, then the argument bytes.
struct CommitCallbackHeader {
    void (*function)(void*);
    std::uint32_t length;
    std::uint32_t reserved;
};

class CommitQueue {
public:
    static constexpr std::uint32_t kEntryCapacity = 4096;
    static constexpr std::uint32_t kDataCapacity = 0x20000;
    static constexpr std::uint32_t kCallbackAlignment = 8;

    explicit CommitQueue(utils::IHeap* heap);
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Appends an array to the write buffer, extending the last entry when it has the same kind. An empty
    // array succeeds without effect; false (nothing written) when the buffer has no room.
    bool push(CommitKind kind, const void* data, std::uint32_t bytes);
    bool pushCallback(void (*function)(void*), const void* data, std::uint32_t length);
    // Hands the filled write buffer to the executing thread and starts an empty one.
    const CommitBuffer& swap();

private:
    sys::Mutex mutex_{"RHIRenderCommitQueue(write)"};
    utils::IHeap* heap_;
    CommitBuffer buffers_[2];
    std::uint32_t writeIndex_ = 0;
};

} // namespace gfx
