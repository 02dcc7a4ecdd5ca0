#pragma once
// Runs a task queue on the test's thread while waiting for what its tasks deliver.

#include "sys/task_queue.h"

#include <chrono>
#include <functional>

namespace testing_support {

using namespace std::chrono_literals;

// Executes `queue` on the calling thread until `done()` holds (true) or `timeout` has passed (false).
bool pumpUntil(sys::TaskQueueManaged* queue, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = 20000ms);

// A task queue attached to the calling thread, destroyed with the object.
class TestQueue {
public:
    TestQueue();
    ~TestQueue();
    TestQueue(const TestQueue&) = delete;
    TestQueue& operator=(const TestQueue&) = delete;
    sys::TaskQueueManaged* get() const { return queue_; }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20000ms) {
        return testing_support::pumpUntil(queue_, done, timeout);
    }

private:
    sys::TaskQueueManaged* queue_;
};

} // namespace testing_support
