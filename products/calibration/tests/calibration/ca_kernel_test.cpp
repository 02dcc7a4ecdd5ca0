#include "calibration/ca_kernel.h"
#include "sys/task_scheduler.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

// A perspective step that reports a solved camera, records its calls, and can hold one job until another
// job's step has run.
class FakePerspective final : public CaPerspectiveSolver {
public:
    struct Call {
        uint64_t serial;
        bool useCache;
    };

    void solvePerspective(CaKernelResult& result, CaKernelResultCache* cache) override {
        std::unique_lock lock(mutex_);
        calls_.push_back({result.serial, cache != nullptr});
        released_.notify_all();
        if (result.serial == holdSerial_) {
            released_.wait_for(lock, kDeadline, [&] { return solved_ >= releaseAfter_; });
        }
        result.flags |= kCaFlagsCompletePerspective;
        result.fovTangentX = 1.2f;
        result.height = 3.0f;
        result.tilt = 0.5f;
        result.perspectiveQuality = 0.9f;
        result.perspectiveQualityCheck = 0.9f;
        solved_ = std::max(solved_, result.serial);
        released_.notify_all();
    }

    // The job of `serial` waits until a job of serial `after` or newer has solved (or until release()).
    void hold(uint64_t serial, uint64_t after) {
        std::lock_guard lock(mutex_);
        holdSerial_ = serial;
        releaseAfter_ = after;
    }
    void release() {
        std::lock_guard lock(mutex_);
        releaseAfter_ = 0;
        released_.notify_all();
    }
    // Waits until the step of `serial` has started.
    bool waitForCall(uint64_t serial) {
        std::unique_lock lock(mutex_);
        return released_.wait_for(lock, kDeadline, [&] {
            return std::any_of(calls_.begin(), calls_.end(),
                               [&](const Call& c) { return c.serial == serial; });
        });
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::vector<Call> calls_;
    uint64_t holdSerial_ = 0;
    uint64_t releaseAfter_ = 0;
    uint64_t solved_ = 0;
};

CaKernelInput solvableInput() {
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = 1280;
    input.imageHeight = 720;
    input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), 0.05f, 0.0f};
    CaElementSet& elements = input.elements;
    elements.referenceWidth = 1280;
    elements.referenceHeight = 720;
    elements.groundLineCount = 2;
    elements.verticalLineCount = 2;
    elements.angleCount = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        elements.groundLines[i] = {0.2f + 0.4f * i, 0.9f, 0.3f + 0.4f * i, 0.5f, 5.0f, 0, 10 + i};
        elements.verticalLines[i] = {0.1f + 0.8f * i, 0.8f, 0.1f + 0.8f * i, 0.5f, 1.8f, 0, 20 + i};
        elements.angles[i] = {0.3f, 0.7f + 0.1f * i, 0.5f, 0.7f + 0.1f * i, 0.5f, 0.5f + 0.1f * i, 1.5f,
                              0,    30 + i};
    }
    return input;
}

class CaKernelJobs : public ::testing::Test {
protected:
    void SetUp() override {
        sys::initTaskScheduler(nullptr);
        kernel_ = CaKernel::create(utils::defaultHeap(), &perspective_);
        ASSERT_NE(kernel_, nullptr);
    }
    void TearDown() override {
        CaKernel::destroy(kernel_);
        sys::shutdownTaskScheduler();
    }

    // Helps with scheduler work until the condition holds; false after the deadline.
    static bool helpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            sys::helpWithWork();
        }
        return true;
    }
    bool finishAll() {
        return helpUntil([&] { return !CaKernel::hasPendingJobs(kernel_); });
    }

    FakePerspective perspective_;
    CaKernel* kernel_ = nullptr;
};

TEST_F(CaKernelJobs, OnlyChangedInputStartsAJob) {
    const CaKernelInput input = solvableInput();
    const CaFrameSensorData sensor;
    EXPECT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);
    EXPECT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);

    CaKernelInput resized = input;
    resized.imageWidth = 640;
    resized.imageHeight = 360;
    EXPECT_EQ(CaKernel::submit(kernel_, &resized, &sensor), 1u);
    CaKernelInput noPicture = input;
    noPicture.elements.angles[0].angle = 1.4f;
    noPicture.imageHeight = 0;
    EXPECT_EQ(CaKernel::submit(kernel_, &noPicture, &sensor), 1u);

    CaFrameSensorData moved = sensor;
    moved.headAngles[0] = 0.1f;
    EXPECT_EQ(CaKernel::submit(kernel_, &input, &moved), 2u);
    EXPECT_EQ(CaKernel::submit(kernel_, nullptr, nullptr), 3u); // forced, same input
    ASSERT_TRUE(finishAll());

    std::vector<FakePerspective::Call> calls = perspective_.calls();
    std::sort(calls.begin(), calls.end(), [](auto& a, auto& b) { return a.serial < b.serial; });
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].useCache);
    EXPECT_TRUE(calls[1].useCache);
    EXPECT_FALSE(calls[2].useCache); // a forced recomputation bypasses earlier estimates
}

TEST_F(CaKernelJobs, FetchHandsOverFinishedResults) {
    CaEvaluation* own = CaKernel::fetchResult(kernel_)->evaluation;
    EXPECT_EQ(CaKernel::fetchResult(kernel_)->serial, 0u); // nothing finished yet

    CaKernelInput input = solvableInput();
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 3.0f};
    const CaFrameSensorData sensor;
    ASSERT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);
    ASSERT_TRUE(finishAll());
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    EXPECT_EQ(result->serial, 1u);
    EXPECT_EQ(result->evaluation, own);
    EXPECT_EQ(result->imageWidth, 1280u);
    EXPECT_EQ(result->flags & kCaFlagDistortion, kCaFlagDistortion);
    EXPECT_EQ(result->k1, 0.05f);
    EXPECT_TRUE(CaKernelResult::isCalibrationComplete(*result));
    EXPECT_GT(result->hullCount, 2u);
    EXPECT_EQ(result->parameterHash, CaKernelResult::computeParameterHash(*result));
    EXPECT_GT(result->finishTime, 0u);
    // The only task: too few verification positions for a solved camera.
    ASSERT_EQ(CaEvaluation::getTaskCount(result->evaluation), 1);
    const CaTask* task = CaEvaluation::getTask(result->evaluation, 0);
    EXPECT_EQ(task->code, kCaTaskVerifyCalibration);
    EXPECT_NE(CaEvaluation::getText(result->evaluation, task->title), nullptr);
    EXPECT_EQ(CaKernel::fetchResult(kernel_)->serial, 1u);
}

TEST_F(CaKernelJobs, BlockingDistortionTaskSkipsTheSolvingSteps) {
    CaKernelInput input = solvableInput();
    input.distortion = {};
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 3.0f};
    input.polylines.referenceWidth = 1280;
    input.polylines.referenceHeight = 720;
    input.polylines.lineCount = 1;
    input.polylines.lines[0] = {{{0.1f, 0.1f}, {0.15f, 0.1f}}, 2, 0, 5}; // too short
    const CaFrameSensorData sensor;
    ASSERT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);
    ASSERT_TRUE(finishAll());
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    ASSERT_EQ(result->serial, 1u);
    EXPECT_EQ(result->flags, 0u);
    EXPECT_EQ(result->known.flags, kCaFlagHeight);
    EXPECT_EQ(result->distortionLineCount, 0u);
    EXPECT_EQ(result->hullCount, 0u);
    EXPECT_TRUE(perspective_.calls().empty());
    bool tooShort = false;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result->evaluation); ++i) {
        tooShort = tooShort || CaEvaluation::getTask(result->evaluation, i)->code == kCaTaskLineTooShort;
    }
    EXPECT_TRUE(tooShort);
}

TEST_F(CaKernelJobs, AResultOlderThanTheCurrentOneIsDropped) {
    // Job 1 finishes only after job 2 has: the queue holds 2 before 1.
    perspective_.hold(1, 2);
    CaKernelInput input = solvableInput();
    const CaFrameSensorData sensor;
    ASSERT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 3.0f};
    ASSERT_EQ(CaKernel::submit(kernel_, &input, &sensor), 2u);
    ASSERT_TRUE(helpUntil([&] { return CaKernel::fetchResult(kernel_)->serial == 2; }));
    ASSERT_TRUE(finishAll());
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    EXPECT_EQ(result->serial, 2u);
    EXPECT_EQ(result->input.height.value, 3.0f);
}

TEST_F(CaKernelJobs, InputRefusedByTheSchedulerIsRetried) {
    // Take every free task record, so that the kernel's job cannot get one.
    std::vector<sys::TaskHandle> taken;
    for (uint32_t i = 0; i <= sys::kTaskPoolSize; ++i) {
        const sys::TaskHandle handle = sys::createTask([](void*) {}, nullptr);
        if (sys::isNullTask(handle)) {
            break;
        }
        taken.push_back(handle);
    }
    const CaKernelInput input = solvableInput();
    const CaFrameSensorData sensor;
    EXPECT_EQ(CaKernel::submit(kernel_, &input, &sensor), 0u);
    EXPECT_FALSE(CaKernel::hasPendingJobs(kernel_));
    for (const sys::TaskHandle handle : taken) {
        sys::submitTask(handle);
    }
    ASSERT_TRUE(helpUntil([&] {
        return std::all_of(taken.begin(), taken.end(),
                           [](sys::TaskHandle h) { return sys::isTaskFinished(h); });
    }));

    const uint64_t serial = CaKernel::submit(kernel_, &input, &sensor);
    EXPECT_GT(serial, 0u);
    ASSERT_TRUE(finishAll());
    EXPECT_EQ(CaKernel::fetchResult(kernel_)->serial, serial);
}

TEST_F(CaKernelJobs, DestroyWaitsForRunningJobs) {
    perspective_.hold(1, 99);
    const CaKernelInput input = solvableInput();
    const CaFrameSensorData sensor;
    ASSERT_EQ(CaKernel::submit(kernel_, &input, &sensor), 1u);
    // Waits without helping, so that a worker and not this thread holds the job.
    ASSERT_TRUE(perspective_.waitForCall(1));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        CaKernel::destroy(kernel_);
        destroyed = true;
    });
    EXPECT_FALSE(destroyed); // the job is still held
    perspective_.release();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    kernel_ = nullptr;
}

TEST_F(CaKernelJobs, ManyJobsInParallel) {
    const CaFrameSensorData sensor;
    CaKernelInput input = solvableInput();
    uint64_t last = 0;
    for (int i = 0; i < 40; ++i) {
        input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 2.0f + 0.1f * static_cast<float>(i)};
        last = CaKernel::submit(kernel_, &input, &sensor);
    }
    EXPECT_EQ(last, 40u);
    uint64_t previous = 0;
    ASSERT_TRUE(helpUntil([&] {
        const uint64_t serial = CaKernel::fetchResult(kernel_)->serial;
        EXPECT_GE(serial, previous); // never back to an older result
        previous = serial;
        return serial == last;
    }));
    EXPECT_FLOAT_EQ(CaKernel::fetchResult(kernel_)->input.height.value, 2.0f + 0.1f * 39);
}

} // namespace
