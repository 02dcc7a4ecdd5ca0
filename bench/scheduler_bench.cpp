// Task scheduler throughput on batches of small jobs (the submitting thread waiting idly or helping), next
// to the same jobs run inline on one thread.

#include "support/peer_compare.h"
#include "sys/task_scheduler.h"
#include "sys/thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("/Scheduler/", "/Serial/");

struct Job {
    std::atomic<int>* remaining;
    double value;
};

// About a microsecond of arithmetic that depends on the job's own input.
double compute(double x) {
    for (int i = 0; i < 200; ++i) {
        x = std::sqrt(x + 1.0);
    }
    return x;
}

void smallJob(void* data) {
    auto* job = static_cast<Job*>(data);
    job->value = compute(job->value);
    job->remaining->fetch_sub(1, std::memory_order_acq_rel);
}

double inputFor(size_t index) {
    return static_cast<double>((index * 7919) % 1000) * 0.37;
}

// The sum of the results, exactly, so that both sides can be compared.
std::string resultOf(const std::vector<Job>& records) {
    double sum = 0;
    for (const Job& job : records) {
        sum += job.value;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%a", sum);
    return text;
}

void BM_SchedulerSmallJobs(benchmark::State& state) {
    const bool helping = state.range(0) != 0;
    const int jobs = static_cast<int>(state.range(1));
    sys::initTaskScheduler(nullptr);
    std::vector<Job> records(static_cast<size_t>(jobs));
    for (auto _ : state) {
        std::atomic<int> remaining{jobs};
        for (size_t index = 0; index < records.size(); ++index) {
            records[index] = Job{&remaining, inputFor(index)};
            sys::TaskHandle handle;
            while (sys::isNullTask(handle = sys::createTask(smallJob, &records[index]))) {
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
    bench_support::checkSameResult(state, "jobs " + std::to_string(jobs), resultOf(records));
    state.SetItemsProcessed(state.iterations() * jobs);
    state.counters["workers"] =
        sys::schedulerWorkerCountFor(sys::processorCount(), sys::kMaxSchedulerWorkers);
}
BENCHMARK(BM_SchedulerSmallJobs)
    ->Name("SmallJobs/Scheduler")
    ->ArgNames({"helping", "jobs"})
    ->ArgsProduct({{0, 1}, {64, 1024}})
    ->UseRealTime();

// The baseline the scheduler has to beat: the same jobs called one after the other on this thread.
void BM_SerialSmallJobs(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(1));
    std::vector<Job> records(static_cast<size_t>(jobs));
    for (auto _ : state) {
        std::atomic<int> remaining{jobs};
        for (size_t index = 0; index < records.size(); ++index) {
            records[index] = Job{&remaining, inputFor(index)};
            smallJob(&records[index]);
        }
        benchmark::DoNotOptimize(remaining.load());
    }
    bench_support::checkSameResult(state, "jobs " + std::to_string(jobs), resultOf(records));
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(BM_SerialSmallJobs)
    ->Name("SmallJobs/Serial")
    ->ArgNames({"helping", "jobs"})
    ->ArgsProduct({{0, 1}, {64, 1024}})
    ->UseRealTime();

} // namespace
