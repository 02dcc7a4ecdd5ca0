// Culling 16,000 scene items against a view frustum: the mesh renderer's way, world boxes kept in flat arrays
// and tested four at a time, against a plain loop over each item's draw record that tests the eight corners
// of its world box against every plane. Both must keep the same items.

#include "gfx/frustum_cull.h"
#include "math/frustum.h"
#include "math/mat4.h"
#include "scn/mesh_renderer.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("/FlatBoxes", "/EveryCorner");

constexpr std::uint32_t kSceneCullItems = 16000;

// What the renderer keeps per item besides its box: the loop walks records of this size, as a renderer
// without flat box arrays would.
struct SceneCullRecord {
    math::aabb worldBounds;
    math::mat4 worldMatrix;
    std::uint8_t rest[256];
};

struct SceneCullInput {
    SceneCullInput() {
        std::mt19937 random(57);
        std::uniform_real_distribution<float> position(-150, 150), angle(0, 6.2831853f), scale(0.5f, 4);
        const math::aabb unit{{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1.5f}};
        records.resize(kSceneCullItems);
        for (auto* v : {&minX, &minY, &minZ, &maxX, &maxY, &maxZ}) {
            v->resize(kSceneCullItems);
        }
        for (std::uint32_t i = 0; i < kSceneCullItems; ++i) {
            math::mat4 rotation;
            math::mat4RotationZ(rotation, angle(random));
            math::mat4 world = rotation;
            const float s = scale(random);
            for (int e = 0; e < 12; ++e) {
                world.m[e] *= s;
            }
            math::mat4SetTranslation(world, {position(random), position(random), position(random) / 10});
            const math::aabb box = gfx::transformAabb(unit, world);
            records[i].worldMatrix = world;
            records[i].worldBounds = box;
            minX[i] = box.min.x;
            minY[i] = box.min.y;
            minZ[i] = box.min.z;
            maxX[i] = box.max.x;
            maxY[i] = box.max.y;
            maxZ[i] = box.max.z;
        }
        math::mat4 view, projection, viewProjection;
        math::mat4LookAt(view, {0, -160, 30}, {0, 0, 0}, {0, 0, 1});
        math::mat4Perspective(projection, 1.0f, 1.6f, 0.5f, 250.0f);
        math::mat4Multiply(viewProjection, projection, view);
        const math::Frustum f = math::frustumFromMatrix(viewProjection);
        for (int p = 0; p < 6; ++p) {
            planes[p] = {f.planes[p].x, f.planes[p].y, f.planes[p].z, f.planes[p].w};
        }
    }
    std::vector<SceneCullRecord> records;
    std::vector<float> minX, minY, minZ, maxX, maxY, maxZ;
    gfx::CullPlane planes[6];
};

SceneCullInput& sceneCullInput() {
    static SceneCullInput input;
    return input;
}

std::string sceneCullKept(const std::uint32_t* indices, std::uint32_t count) {
    std::string text = std::to_string(count) + ":";
    for (std::uint32_t i = 0; i < count; ++i) {
        text += std::to_string(indices[i]) + ",";
    }
    return text;
}

void BM_SceneCull_FlatBoxes(benchmark::State& state) {
    SceneCullInput& in = sceneCullInput();
    std::vector<std::uint32_t> kept((kSceneCullItems + 3) & ~3u);
    std::uint32_t visible = 0;
    for (auto _ : state) {
        const gfx::CullBoxes boxes{in.minX.data(), in.minY.data(), in.minZ.data(), in.maxX.data(),
                                   in.maxY.data(), in.maxZ.data(), kSceneCullItems};
        visible = gfx::frustum_cull_sse(boxes, kept.data(), in.planes);
        benchmark::DoNotOptimize(kept.data());
    }
    bench_support::checkSameResult(state, "scenecull", sceneCullKept(kept.data(), visible));
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * kSceneCullItems);
}
BENCHMARK(BM_SceneCull_FlatBoxes)->Name("SceneCull/FlatBoxes");

void BM_SceneCull_EveryCorner(benchmark::State& state) {
    SceneCullInput& in = sceneCullInput();
    std::vector<std::uint32_t> kept(kSceneCullItems);
    std::uint32_t visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (std::uint32_t i = 0; i < kSceneCullItems; ++i) {
            const math::aabb& box = in.records[i].worldBounds;
            bool inside = true;
            for (int p = 0; p < 6 && inside; ++p) {
                const gfx::CullPlane& plane = in.planes[p];
                bool anyCornerIn = false;
                for (int corner = 0; corner < 8; ++corner) {
                    const float x = (corner & 1) != 0 ? box.max.x : box.min.x;
                    const float y = (corner & 2) != 0 ? box.max.y : box.min.y;
                    const float z = (corner & 4) != 0 ? box.max.z : box.min.z;
                    anyCornerIn = anyCornerIn || plane.nx * x + plane.ny * y + plane.nz * z + plane.d >= 0.0f;
                }
                inside = anyCornerIn;
            }
            if (inside) {
                kept[visible++] = i;
            }
        }
        benchmark::DoNotOptimize(kept.data());
    }
    bench_support::checkSameResult(state, "scenecull", sceneCullKept(kept.data(), visible));
    state.SetItemsProcessed(state.iterations() * kSceneCullItems);
}
BENCHMARK(BM_SceneCull_EveryCorner)->Name("SceneCull/EveryCorner");

} // namespace
