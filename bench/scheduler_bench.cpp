// Task scheduler throughput: batches of small jobs, with the submitting thread waiting idly or helping.

#include "sys/task_scheduler.h"
#include "sys/thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

struct Job {
    std::atomic<int>* remaining;
    double value;
};

void smallJob(void* data) {
    auto* job = static_cast<Job*>(data);
    double x = job->value;
    for (int i = 0; i < 200; ++i) {
        x = std::sqrt(x + 1.0);
    }
    job->value = x;
    job->remaining->fetch_sub(1, std::memory_order_acq_rel);
}

void BM_SchedulerSmallJobs(benchmark::State& state) {
    const bool helping = state.range(0) != 0;
    const int jobs = static_cast<int>(state.range(1));
    sys::initTaskScheduler(nullptr);
    std::vector<Job> records(static_cast<size_t>(jobs));
    for (auto _ : state) {
        std::atomic<int> remaining{jobs};
        for (Job& job : records) {
            job = Job{&remaining, 1.0};
            sys::TaskHandle handle;
            while (sys::isNullTask(handle = sys::createTask(smallJob, &job))) {
                sys::helpWithWork();
            }
            sys::submitTask(handle);
        }
        while (remaining.load(std::memory_order_acquire) > 0) {
            if (helping) {
                sys::helpWithWork();
            } else {
                sys::sleep(0);
            }
        }
    }
    sys::shutdownTaskScheduler();
    state.SetItemsProcessed(state.iterations() * jobs);
    state.counters["workers"] =
        sys::schedulerWorkerCountFor(sys::processorCount(), sys::kMaxSchedulerWorkers);
}
BENCHMARK(BM_SchedulerSmallJobs)
    ->ArgNames({"helping", "jobs"})
    ->ArgsProduct({{0, 1}, {64, 1024}})
    ->UseRealTime();

} // namespace
