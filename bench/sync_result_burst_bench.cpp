// A burst of 700 sync notices (64 bytes each; with their records just inside the results' budget) posted from
// a worker thread and then run on the main thread, through the sync results' queue against a mutex-guarded
// deque of std::function copies holding the same payloads. Both must deliver every notice in order.

#include "projects/projectIO/connectors/sync_result_queue.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Deque");

constexpr int kBurstNotices = 700;

using BurstNotice = std::array<std::uint8_t, 64>;

struct BurstSink {
    std::uint64_t sum = 0;
    int count = 0;
    void take(const std::uint8_t* bytes) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        sum = sum * 31 + static_cast<std::uint64_t>(value);
        ++count;
    }
};

BurstNotice burstNotice(int i) {
    BurstNotice notice{};
    std::memcpy(notice.data(), &i, sizeof i);
    return notice;
}

void BM_BurstResultQueue(benchmark::State& state) {
    sys::TaskQueueManaged* mainQueue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    SyncResultQueue::Control control;
    control.isStarted = [](void*) { return true; };
    control.stop = [](void*) {};
    control.start = [](void*) {};
    SyncResultQueue results(nullptr, mainQueue, control);
    BurstSink sink;
    for (auto _ : state) {
        sink = BurstSink{};
        std::thread worker([&] {
            for (int i = 0; i < kBurstNotices; ++i) {
                const BurstNotice notice = burstNotice(i);
                results.post(
                    [](void* s, void* p, std::uint64_t) {
                        static_cast<BurstSink*>(s)->take(static_cast<const std::uint8_t*>(p));
                    },
                    &sink, notice.data(), notice.size(), "burst");
            }
        });
        worker.join();
        mainQueue->execute(-1);
    }
    if (results.overflowed() || sink.count != kBurstNotices) {
        state.SkipWithError("notices lost");
    }
    bench_support::checkSameResult(state, "burst", sink.sum);
    sys::destroyTaskQueueManaged(mainQueue);
}
BENCHMARK(BM_BurstResultQueue)
    ->Name("SyncNoticeBurst700/Kelvara")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

void BM_BurstDeque(benchmark::State& state) {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    BurstSink sink;
    for (auto _ : state) {
        sink = BurstSink{};
        std::thread worker([&] {
            for (int i = 0; i < kBurstNotices; ++i) {
                const BurstNotice notice = burstNotice(i);
                std::lock_guard<std::mutex> lock(mutex);
                queue.emplace_back([&sink, notice] { sink.take(notice.data()); });
            }
        });
        worker.join();
        std::deque<std::function<void()>> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken.swap(queue);
        }
        for (auto& task : taken) {
            task();
        }
    }
    if (sink.count != kBurstNotices) {
        state.SkipWithError("notices lost");
    }
    bench_support::checkSameResult(state, "burst", sink.sum);
}
BENCHMARK(BM_BurstDeque)->Name("SyncNoticeBurst700/Deque")->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
