#include "support/task_pump.h"

#include "sys/thread.h"

namespace testing_support {

bool pumpUntil(sys::TaskQueueManaged* queue, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        queue->execute(-1);
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sys::sleep(1); // the tasks come from other threads; look again shortly
    }
}

TestQueue::TestQueue() : queue_(sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr)) {}

TestQueue::~TestQueue() {
    sys::destroyTaskQueueManaged(queue_);
}

} // namespace testing_support
