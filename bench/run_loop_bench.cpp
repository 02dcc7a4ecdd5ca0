// One run-loop pass over 4,096 registered items (the hard limit), against the same pass over a
// std::vector of std::function callbacks walked by index with the same erase-on-1 rule. Every item counts
// its calls; both sides must count the same after the same number of passes.

#include "support/peer_compare.h"
#include "ui/run_loop.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

KV_BENCH_PEERS("/UIRunLoop", "/StdFunctionVector");

constexpr std::size_t kRunLoopBenchItems = ui::UIRunLoop::ITEM_COUNT_HARD_LIMIT;
constexpr int kRunLoopBenchPasses = 64;

class CountingItem : public ui::IUIRunLoopItem {
public:
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t) override {
        calls += elapsedMs;
        return kKeepRunning;
    }
    uint64_t calls = 0;
};

uint64_t totalCalls(const std::vector<CountingItem>& items) {
    uint64_t total = 0;
    for (const CountingItem& item : items) {
        total += item.calls;
    }
    return total;
}

void BM_UIRunLoop(benchmark::State& state) {
    std::vector<CountingItem> items(kRunLoopBenchItems);
    ui::UIRunLoop loop;
    for (CountingItem& item : items) {
        loop.addItem(&item);
    }
    for (auto _ : state) {
        loop.update(1, 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRunLoopBenchItems));
    for (CountingItem& item : items) {
        item.calls = 0;
    }
    for (int pass = 0; pass < kRunLoopBenchPasses; ++pass) {
        loop.update(1, 0);
    }
    bench_support::checkSameResult(state, "runloop/4096", totalCalls(items));
}

void BM_StdFunctionVector(benchmark::State& state) {
    std::vector<CountingItem> items(kRunLoopBenchItems);
    std::vector<std::function<int32_t(uint32_t, uint64_t)>> callbacks;
    for (CountingItem& item : items) {
        // Through the same out-of-line trampoline as the run loop, so only the list walk differs.
        void* registered = static_cast<ui::IUIRunLoopItem*>(&item);
        callbacks.emplace_back([registered](uint32_t elapsed, uint64_t since) {
            return ui::UIRunLoop::callItemUpdate(registered, elapsed, since);
        });
    }
    auto pass = [&callbacks](uint32_t elapsed) {
        for (std::size_t i = 0; i < callbacks.size();) {
            if (callbacks[i](elapsed, 0) == 1) {
                callbacks.erase(callbacks.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    };
    for (auto _ : state) {
        pass(1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRunLoopBenchItems));
    for (CountingItem& item : items) {
        item.calls = 0;
    }
    for (int i = 0; i < kRunLoopBenchPasses; ++i) {
        pass(1);
    }
    bench_support::checkSameResult(state, "runloop/4096", totalCalls(items));
}

BENCHMARK(BM_UIRunLoop)->Name("RunLoopPass4096/UIRunLoop");
BENCHMARK(BM_StdFunctionVector)->Name("RunLoopPass4096/StdFunctionVector");

} // namespace
