#pragma once
// A calibration kernel on the process's task scheduler for the kernel tests, and the wait for its results:
// the test's thread helps with the scheduler's work until the result of what it submitted is current.

#include "calibration/ca_kernel.h"
#include "sys/task_scheduler.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace testing_support {

class CaKernelTest : public ::testing::Test {
protected:
    static constexpr auto kCaKernelDeadline = std::chrono::seconds(120);

    void SetUp() override {
        sys::initTaskScheduler(nullptr);
        kernel_ = CaKernel::create(utils::defaultHeap());
        ASSERT_NE(kernel_, nullptr);
    }
    void TearDown() override {
        CaKernel::destroy(kernel_);
        sys::shutdownTaskScheduler();
    }

    // Helps with the scheduler's work until `done`; false when the deadline passed first.
    static bool helpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kCaKernelDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            sys::helpWithWork();
        }
        return true;
    }
    // Submits the input and waits for its result to become current.
    const CaKernelResult* solve(const CaKernelInput* input, const CaFrameSensorData* sensor) {
        const std::uint64_t serial = CaKernel::submit(kernel_, input, sensor);
        EXPECT_GT(serial, 0u);
        const bool done = helpUntil([&] { return CaKernel::fetchResult(kernel_)->serial == serial; });
        EXPECT_TRUE(done);
        return CaKernel::fetchResult(kernel_);
    }

    CaKernel* kernel_ = nullptr;
};

} // namespace testing_support
