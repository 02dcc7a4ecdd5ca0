// The checks of the glTF import on long inputs against the same work split into short inputs: an animation
// channel keyed 30 times a second for an hour against sixty one-minute channels, and a chain of 20,000
// nodes against ten chains of 2,000. Work that grows linearly takes about as long either way (a ratio near
// 1); a resampling that scans the keys from the first for every frame, or a walk from every node to the
// root, would make the long input sixty or ten times slower than its split inputs.

#include "scn/mesh_gltf.h"

#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("/Whole", "/Split");

// A text model with its buffer embedded as base64: one triangle, and the given JSON members after it.
std::string gltfBenchModel(const std::vector<std::uint8_t>& buffer, const std::string& members) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < buffer.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(buffer[i]) << 16 |
                                (i + 1 < buffer.size() ? static_cast<std::uint32_t>(buffer[i + 1]) << 8 : 0) |
                                (i + 2 < buffer.size() ? buffer[i + 2] : 0);
        encoded += kDigits[v >> 18 & 63];
        encoded += kDigits[v >> 12 & 63];
        encoded += i + 1 < buffer.size() ? kDigits[v >> 6 & 63] : '=';
        encoded += i + 2 < buffer.size() ? kDigits[v & 63] : '=';
    }
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
           R"(,"uri":"data:application/octet-stream;base64,)" + encoded + R"("}],)" + members + "}";
}

void gltfBenchPutFloat(std::vector<std::uint8_t>& out, float value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

const char* const kGltfBenchTriangle =
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
    R"("min":[0,0,0],"max":[1,1,0]})";

// A triangle and one node translated by a channel keyed every 1/30 s for the given seconds.
std::string gltfBenchAnimation(int seconds) {
    std::vector<std::uint8_t> buffer;
    for (const float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) {
        gltfBenchPutFloat(buffer, v);
    }
    const int keys = seconds * 30 + 1;
    for (int k = 0; k < keys; ++k) {
        gltfBenchPutFloat(buffer, static_cast<float>(k) / 30.0f);
    }
    for (int k = 0; k < keys; ++k) {
        for (const float v : {static_cast<float>(k), 0.0f, 0.0f}) {
            gltfBenchPutFloat(buffer, v);
        }
    }
    const std::string count = std::to_string(keys);
    const std::string timesBytes = std::to_string(keys * 4);
    const std::string members =
        std::string(kGltfBenchTriangle) + R"(,{"bufferView":1,"componentType":5126,"count":)" + count +
        R"(,"type":"SCALAR","min":[0],"max":[)" + std::to_string(seconds) +
        R"(]},{"bufferView":2,"componentType":5126,"count":)" + count +
        R"(,"type":"VEC3"}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},)"
        R"({"buffer":0,"byteOffset":36,"byteLength":)" +
        timesBytes + R"(},{"buffer":0,"byteOffset":)" + std::to_string(36 + keys * 4) + R"(,"byteLength":)" +
        std::to_string(keys * 12) +
        R"(}],"nodes":[{"mesh":0}],"animations":[{"samplers":[{"input":1,"output":2}],)"
        R"("channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}])";
    return gltfBenchModel(buffer, members);
}

// A triangle under a chain of the given number of nodes, each the child of the one before.
std::string gltfBenchChain(int nodes) {
    std::vector<std::uint8_t> buffer;
    for (const float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) {
        gltfBenchPutFloat(buffer, v);
    }
    std::string list;
    for (int n = 0; n < nodes; ++n) {
        list += n == 0 ? "" : ",";
        list += n + 1 < nodes ? R"({"translation":[0,0,1],"children":[)" + std::to_string(n + 1) + "]}"
                              : std::string(R"({"mesh":0})");
    }
    const std::string members = std::string(kGltfBenchTriangle) +
                                R"(],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],"nodes":[)" +
                                list + "]";
    return gltfBenchModel(buffer, members);
}

// Checks the models in turn; the result is the count of models the import would take.
void gltfBenchCheck(benchmark::State& state, const std::vector<std::string>& models, const char* key) {
    std::uint64_t taken = 0;
    for (auto _ : state) {
        taken = 0;
        for (const std::string& model : models) {
            taken +=
                gfx::checkGltf(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()).empty();
        }
    }
    // Both sides take all their models: a whole input and its split inputs each count as one.
    bench_support::checkSameResult(state, key, taken == models.size() ? 1u : 0u);
}

void BM_GltfAnimationHour_Whole(benchmark::State& state) {
    static const std::vector<std::string> models = {gltfBenchAnimation(3600)};
    gltfBenchCheck(state, models, "gltf/animation");
}
BENCHMARK(BM_GltfAnimationHour_Whole)->Name("BM_GltfAnimationHour/Whole")->Unit(benchmark::kMillisecond);

void BM_GltfAnimationHour_Split(benchmark::State& state) {
    static const std::vector<std::string> models(60, gltfBenchAnimation(60));
    gltfBenchCheck(state, models, "gltf/animation");
}
BENCHMARK(BM_GltfAnimationHour_Split)->Name("BM_GltfAnimationHour/Split")->Unit(benchmark::kMillisecond);

void BM_GltfNodeChain_Whole(benchmark::State& state) {
    static const std::vector<std::string> models = {gltfBenchChain(20000)};
    gltfBenchCheck(state, models, "gltf/chain");
}
BENCHMARK(BM_GltfNodeChain_Whole)->Name("BM_GltfNodeChain/Whole")->Unit(benchmark::kMillisecond);

void BM_GltfNodeChain_Split(benchmark::State& state) {
    static const std::vector<std::string> models(10, gltfBenchChain(2000));
    gltfBenchCheck(state, models, "gltf/chain");
}
BENCHMARK(BM_GltfNodeChain_Split)->Name("BM_GltfNodeChain/Split")->Unit(benchmark::kMillisecond);

} // namespace
