// SpookyHash over 64 MB of varied bytes, in one call and in 64 KB updates, next to memcpy of the same
// bytes: the yardstick for a hash that should run near memory speed.

#include "support/peer_compare.h"
#include "utils/spooky_hash.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

KV_BENCH_PEERS("/Spooky", "/Memcpy");

constexpr std::size_t kBytes = 64u << 20;

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> data(kBytes);
        std::mt19937_64 random(64);
        for (std::size_t i = 0; i < data.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(data.data() + i, &word, 8);
        }
        return data;
    }();
    return bytes;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_SpookyOneCall(benchmark::State& state) {
    const auto& data = input();
    for (auto _ : state) {
        benchmark::DoNotOptimize(utils::spookyHash64(data.data(), data.size(), 0x5eed));
    }
    setBytes(state);
}

// The same bytes in 64 KB updates must give the same hash as the single call.
void BM_SpookyUpdates(benchmark::State& state) {
    const auto& data = input();
    std::uint64_t hash1 = 0;
    std::uint64_t hash2 = 0;
    for (auto _ : state) {
        utils::SpookyHashState hashState;
        utils::spookyHashInit(&hashState, 0x5eed, 0x5eed);
        for (std::size_t offset = 0; offset < data.size(); offset += 65536) {
            utils::spookyHashUpdate(&hashState, data.data() + offset, 65536);
        }
        utils::spookyHashFinal(&hashState, &hash1, &hash2);
        benchmark::DoNotOptimize(hash1);
    }
    if (hash1 != utils::spookyHash64(data.data(), data.size(), 0x5eed)) {
        state.SkipWithError("updates and the single call disagree");
    }
    setBytes(state);
}

void BM_Memcpy(benchmark::State& state) {
    const auto& data = input();
    std::vector<std::uint8_t> copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

BENCHMARK(BM_SpookyOneCall)->Name("Hash64MB/Spooky")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpookyUpdates)->Name("Hash64MB/SpookyUpdates")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Name("Hash64MB/Memcpy")->Unit(benchmark::kMillisecond);

} // namespace
