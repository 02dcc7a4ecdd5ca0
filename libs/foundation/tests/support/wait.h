#pragma once

// Waiting in tests for something another thread makes true: the condition is polled until it holds or a
// generous deadline passes, so that a loaded machine slows a test down but does not fail it.

#include <chrono>
#include <thread>

namespace testing_support {

// True as soon as condition() is; false when it still is not after timeout.
template<class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testing_support
