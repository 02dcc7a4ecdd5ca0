#pragma once
// VOQ+ reachability checks waiting to start. Starting a check builds a workflow and opens a connection (a
// thread of the client library) for the camera; a project of hundreds of cameras starting them all at once
// (when it opens, and at each periodic check) holds the main thread for one long pass. While the queue
// defers, the checks are collected here and started a few at a time from the run loop.
//
// Thread: main thread. Entries are the devices' ids: a device removed meanwhile is simply not found.

#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

class VoqCheckQueue {
public:
    struct Entry {
        sys::uuid_t device{};
        uint32_t options = 0;
    };

    // Checks started from one run-loop update.
    static constexpr std::size_t kChecksPerUpdate = 16;

    bool isDeferring() const { return deferring_ > 0; }
    // Nests: the queue defers until as many ends as begins.
    void beginDeferring() { ++deferring_; }
    void endDeferring() {
        if (deferring_ > 0) {
            --deferring_;
        }
    }
    void push(const sys::uuid_t& device, uint32_t options);
    bool empty() const { return entries_.size() == next_; }
    std::size_t size() const { return entries_.size() - next_; }
    // Up to `count` of the oldest entries, taken out of the queue.
    std::vector<Entry> take(std::size_t count);

private:
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    int deferring_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace model
