#pragma once

// Side-by-side comparison of our code with another side in one benchmark run. A benchmark file names its
// pairs with KV_BENCH_PEERS("Ours", "Peer") when the other side is an outside program or library: every
// benchmark whose name contains "Ours" is matched with the one whose name is the same with "Peer" in its
// place, and after the run a table prints the peer's time over ours (above 1: ours is faster). When both
// sides are our own code (a cache hit against a miss, a batched path against one by one, a hierarchy against
// a brute-force loop), KV_BENCH_BASELINE("Measured", "Baseline") pairs them the same way and a table of its
// own prints the baseline's time over the measured side's. Each comparison also checks once that both gave
// the same result, through checkSameResult.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench_support {

struct PeerRegistration {
    enum class Kind { Peer, Baseline };
    PeerRegistration(const char* ours, const char* peer, Kind kind = Kind::Peer);
};

// Records what a benchmark produced under key (one comparison's key is shared by ours and the peer, for
// example "json/21MB"). The first result for a key is kept; a later different one fails the benchmark,
// so whichever of the two runs second is checked against the other.
bool checkSameResult(benchmark::State& state, const std::string& key, const std::string& result);
bool checkSameResult(benchmark::State& state, const std::string& key, uint64_t result);

} // namespace bench_support

#define KV_BENCH_PEERS_CAT_(a, b) a##b
#define KV_BENCH_PEERS_CAT(a, b) KV_BENCH_PEERS_CAT_(a, b)
#define KV_BENCH_PEERS(ours, peer)                                                                           \
    static const ::bench_support::PeerRegistration KV_BENCH_PEERS_CAT(kvBenchPeers_, __LINE__)(ours, peer)
#define KV_BENCH_BASELINE(measured, baseline)                                                                \
    static const ::bench_support::PeerRegistration KV_BENCH_PEERS_CAT(kvBenchBaseline_, __LINE__)(           \
        measured, baseline, ::bench_support::PeerRegistration::Kind::Baseline)
