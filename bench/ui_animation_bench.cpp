// Advancing a full animation pool: 64 tracks of 256 animated floats each, one frame (1/60 s) per
// iteration. Ours is the animation manager driving animatable values through their tracks; the baseline is a
// plain array of start/target/value triples interpolated with the same easing. The values after the first
// two frames are compared once.

#include "support/peer_compare.h"
#include "ui/animatable.h"
#include "ui/animation.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/AnimationManager", "/PlainArrays");

constexpr int kTracks = UIAnimation::MAX_NUMBER_TRACKS;
constexpr int kSlots = UIAnimationTrack::kMaxProperties;
// Long enough that no track ends while the benchmark runs.
constexpr float kDuration = 1.0e6f;
constexpr float kFrame = 1.0f / 60.0f;

float benchTarget(int track, int slot) {
    return static_cast<float>(track * kSlots + slot);
}

std::uint64_t hashValues(const float* values, std::size_t count) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        hash = (hash ^ bits) * 0x100000001b3ull;
    }
    return hash;
}

void BM_AnimationManager(benchmark::State& state) {
    UIAnimationManager& manager = UIAnimation::manager();
    manager.stopAllAnimations();
    std::vector<std::unique_ptr<UIAnimatableFloat>> values;
    values.reserve(kTracks * kSlots);
    for (int i = 0; i < kTracks * kSlots; ++i) {
        values.push_back(std::make_unique<UIAnimatableFloat>(0.0f));
    }
    for (int t = 0; t < kTracks; ++t) {
        UIAnimation::animate(
            manager, kDuration,
            [&values, t](UIAnimationController*) {
                for (int s = 0; s < kSlots; ++s) {
                    values[static_cast<std::size_t>(t * kSlots + s)]->setValue(benchTarget(t, s));
                }
            },
            {}, UIEasing::CubicInOut);
    }
    int frame = 0;
    std::vector<float> snapshot(values.size());
    for (auto _ : state) {
        manager.advance(kFrame);
        if (++frame == 2) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                snapshot[i] = values[i]->get();
            }
            bench_support::checkSameResult(state, "frame2", hashValues(snapshot.data(), snapshot.size()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kTracks * kSlots);
    manager.stopAllAnimations();
}

void BM_PlainArrays(benchmark::State& state) {
    struct Value {
        float start, target, value;
    };
    std::vector<Value> values(static_cast<std::size_t>(kTracks * kSlots));
    for (int t = 0; t < kTracks; ++t) {
        for (int s = 0; s < kSlots; ++s) {
            values[static_cast<std::size_t>(t * kSlots + s)] = {0, benchTarget(t, s), 0};
        }
    }
    float elapsed[kTracks] = {};
    int frame = 0;
    std::vector<float> snapshot(values.size());
    for (auto _ : state) {
        for (int t = 0; t < kTracks; ++t) {
            elapsed[t] += kFrame;
            const float eased = UIEasing::CubicInOut(elapsed[t] / kDuration, UIEasing::ES_Running);
            Value* track = &values[static_cast<std::size_t>(t * kSlots)];
            for (int s = 0; s < kSlots; ++s) {
                track[s].value = track[s].start + (track[s].target - track[s].start) * eased;
            }
        }
        benchmark::DoNotOptimize(values.data());
        if (++frame == 2) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                snapshot[i] = values[i].value;
            }
            bench_support::checkSameResult(state, "frame2", hashValues(snapshot.data(), snapshot.size()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kTracks * kSlots);
}

} // namespace
} // namespace ui

BENCHMARK(ui::BM_AnimationManager)->Name("Advance64x256/AnimationManager")->Unit(benchmark::kMicrosecond);
BENCHMARK(ui::BM_PlainArrays)->Name("Advance64x256/PlainArrays")->Unit(benchmark::kMicrosecond);
