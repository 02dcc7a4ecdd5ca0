// The TLSF pool against the C library's malloc and free, on the same random sequence of requests.

#include "gfx/tlsf.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

KV_BENCH_PEERS("/Tlsf", "/Malloc");

struct Op {
    bool allocate;
    std::size_t size; // for allocations
    std::size_t slot; // the live-block slot to fill or free
};

// Interleaved allocations and frees of 16 B to 64 KB with up to 1024 blocks live.
const std::vector<Op>& sequence() {
    static const std::vector<Op> ops = [] {
        std::vector<Op> out;
        std::mt19937 rng(99);
        std::vector<bool> used(1024, false);
        std::vector<std::size_t> live;
        for (int i = 0; i < 100000; ++i) {
            if (live.size() < 1024 && (live.empty() || rng() % 2 == 0)) {
                std::size_t slot = rng() % 1024;
                while (used[slot]) {
                    slot = (slot + 1) % 1024;
                }
                used[slot] = true;
                live.push_back(slot);
                const std::size_t size = rng() % 8 == 0 ? 1024 + rng() % 65536 : 16 + rng() % 512;
                out.push_back({true, size, slot});
            } else {
                const std::size_t k = rng() % live.size();
                const std::size_t slot = live[k];
                live[k] = live.back();
                live.pop_back();
                used[slot] = false;
                out.push_back({false, 0, slot});
            }
        }
        for (std::size_t slot : live) {
            out.push_back({false, 0, slot});
        }
        return out;
    }();
    return ops;
}

void BM_TlsfAllocateRelease(benchmark::State& state) {
    const std::size_t bytes = 256u << 20;
    void* memory = std::aligned_alloc(256, bytes);
    gfx::tlsf_t tlsf = gfx::tlsf_create_with_pool(memory, bytes);
    std::vector<void*> blocks(1024, nullptr);
    std::uint64_t granted = 0;
    for (auto _ : state) {
        granted = 0;
        for (const Op& op : sequence()) {
            if (op.allocate) {
                blocks[op.slot] = gfx::tlsf_allocate_aligned(tlsf, 8, op.size);
                granted += blocks[op.slot] != nullptr ? 1 : 0;
            } else {
                gfx::tlsf_release(tlsf, blocks[op.slot]);
            }
        }
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(state, "granted", granted);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sequence().size()));
    std::free(memory);
}
BENCHMARK(BM_TlsfAllocateRelease)->Name("AllocateRelease/Tlsf")->Unit(benchmark::kMicrosecond);

void BM_MallocFree(benchmark::State& state) {
    std::vector<void*> blocks(1024, nullptr);
    std::uint64_t granted = 0;
    for (auto _ : state) {
        granted = 0;
        for (const Op& op : sequence()) {
            if (op.allocate) {
                blocks[op.slot] = std::malloc(op.size);
                granted += blocks[op.slot] != nullptr ? 1 : 0;
            } else {
                std::free(blocks[op.slot]);
            }
        }
        benchmark::ClobberMemory();
    }
    bench_support::checkSameResult(state, "granted", granted);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sequence().size()));
}
BENCHMARK(BM_MallocFree)->Name("AllocateRelease/Malloc")->Unit(benchmark::kMicrosecond);

// Command-stream sized blocks at 256-byte alignment, as the stream allocator asks for them.
void BM_TlsfAlignedBlocks(benchmark::State& state) {
    const std::size_t bytes = 64u << 20;
    void* memory = std::aligned_alloc(256, bytes);
    gfx::tlsf_t tlsf = gfx::tlsf_create_with_pool(memory, bytes);
    void* blocks[32];
    for (auto _ : state) {
        for (void*& b : blocks) {
            b = gfx::tlsf_allocate_aligned(tlsf, 256, 1 << 20);
        }
        for (void* b : blocks) {
            gfx::tlsf_release(tlsf, b);
        }
    }
    state.SetItemsProcessed(state.iterations() * 32);
    std::free(memory);
}
BENCHMARK(BM_TlsfAlignedBlocks);

} // namespace
