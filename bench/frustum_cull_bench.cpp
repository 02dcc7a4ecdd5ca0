// Culling 10,000 boxes against a view frustum: four boxes per step with SSE against our own scalar path, one
// box at a time. Both must keep the same boxes.

#include "gfx/frustum_cull.h"
#include "math/frustum.h"
#include "math/mat4.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("/Sse", "/Scalar");

constexpr std::uint32_t kBoxes = 10000;

struct Input {
    Input() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> position(-100, 100), size(0.1f, 5);
        for (auto* v : {&minX, &minY, &minZ, &maxX, &maxY, &maxZ}) {
            v->resize(kBoxes);
        }
        for (std::uint32_t i = 0; i < kBoxes; ++i) {
            minX[i] = position(random);
            minY[i] = position(random);
            minZ[i] = position(random);
            maxX[i] = minX[i] + size(random);
            maxY[i] = minY[i] + size(random);
            maxZ[i] = minZ[i] + size(random);
        }
        math::mat4 view, projection, viewProjection;
        math::mat4LookAt(view, {0, -120, 40}, {0, 0, 0}, {0, 0, 1});
        math::mat4Perspective(projection, 1.0f, 1.6f, 0.5f, 300.0f);
        math::mat4Multiply(viewProjection, projection, view);
        const math::Frustum f = math::frustumFromMatrix(viewProjection);
        for (int p = 0; p < 6; ++p) {
            planes[p] = {f.planes[p].x, f.planes[p].y, f.planes[p].z, f.planes[p].w};
        }
        out.resize(kBoxes + 4);
    }
    gfx::CullBoxes boxes() const {
        return {minX.data(), minY.data(), minZ.data(), maxX.data(), maxY.data(), maxZ.data(), kBoxes};
    }
    std::vector<float> minX, minY, minZ, maxX, maxY, maxZ;
    gfx::CullPlane planes[6];
    std::vector<std::uint32_t> out;
};

Input& input() {
    static Input in;
    return in;
}

// The kept boxes' indices, as text, for the comparison of both paths.
std::string keptBoxes(const std::uint32_t* indices, std::uint32_t count) {
    std::string text = std::to_string(count) + ":";
    for (std::uint32_t i = 0; i < count; ++i) {
        text += std::to_string(indices[i]) + ",";
    }
    return text;
}

void BM_Cull_Sse(benchmark::State& state) {
    Input& in = input();
    std::uint32_t visible = 0;
    for (auto _ : state) {
        visible = gfx::frustum_cull_sse(in.boxes(), in.out.data(), in.planes);
        benchmark::DoNotOptimize(in.out.data());
    }
    bench_support::checkSameResult(state, "cull", keptBoxes(in.out.data(), visible));
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Cull_Sse)->Name("Cull/Sse");

void BM_Cull_Scalar(benchmark::State& state) {
    Input& in = input();
    std::vector<std::uint32_t> scalar(kBoxes);
    std::uint32_t visible = 0;
    for (auto _ : state) {
        visible = gfx::frustum_cull_scalar(in.boxes(), scalar.data(), in.planes);
        benchmark::DoNotOptimize(scalar.data());
    }
    bench_support::checkSameResult(state, "cull", keptBoxes(scalar.data(), visible));
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_Cull_Scalar)->Name("Cull/Scalar");

} // namespace
