// Recording, committing, sorting and executing 10,000 draw calls through the render system, against the
// recording stand-in device with its log switched off (so the device costs next to nothing).

#include "../libs/foundation/tests/support/fake_rhi.h"
#include "../libs/foundation/tests/support/shlb_builder.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kDraws = 10000;

struct Scene {
    Scene() {
        testing_support::fake_rhi::reset();
        testing_support::fake_rhi::state().recordCalls = false;
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = "/nonexistent-shader-folder";
        desc.backend = &testing_support::fake_rhi::backend();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        for (int i = 0; i < 8; ++i) {
            const testing_support::shlb::Bytes record = testing_support::shlb::shaderRecord(
                testing_support::shlb::simpleShader("bench/" + std::to_string(i)));
            shaders.push_back(gfx::rsCreateShader(ctx, record.data()));
        }
        (void)gfx::rsCommitResourceContext(ctx);
        gfx::rsExecute();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> depth(-100.0f, 100.0f);
        for (int i = 0; i < kDraws; ++i) {
            depths.push_back(depth(rng));
        }
    }
    ~Scene() { gfx::rsDestroyRenderSystem(rs); }

    // Random shaders and depths, with a small constant block per draw, as the vector renderer records.
    gfx::RenderContext* record() const {
        gfx::RenderContext* ctx = gfx::rsAcquireRenderContext();
        const float constants[16] = {};
        gfx::DrawSortParams sort;
        for (int i = 0; i < kDraws; ++i) {
            gfx::DrawCall d;
            d.shader = shaders[static_cast<std::size_t>(i) % shaders.size()];
            d.elementCount = 6;
            d.constants[0] = gfx::rsWriteConstantData(ctx, constants, sizeof(constants));
            sort.view = static_cast<std::uint64_t>(i % 3);
            (void)ctx->addDrawCall(sort, d, depths[static_cast<std::size_t>(i)]);
        }
        return ctx;
    }

    gfx::RenderSystem* rs = nullptr;
    std::vector<gfx::ResourceHandle> shaders;
    std::vector<float> depths;
};

void BM_RecordDraws(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        gfx::RenderContext* ctx = scene.record();
        state.PauseTiming();
        (void)gfx::rsSubmitRenderContext(ctx, gfx::rsNextSubmitKey(256));
        gfx::rsExecute();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RecordDraws)->Unit(benchmark::kMillisecond);

void BM_CommitSortExecute(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        gfx::RenderContext* ctx = scene.record();
        state.ResumeTiming();
        (void)gfx::rsSubmitRenderContext(ctx, gfx::rsNextSubmitKey(256));
        gfx::rsExecute();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_CommitSortExecute)->Unit(benchmark::kMillisecond);

// The same draws spread over 16 contexts submitted together, as several views of one frame.
void BM_CommitSortExecuteSixteenContexts(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        gfx::RenderContext* contexts[16];
        for (int c = 0; c < 16; ++c) {
            contexts[c] = gfx::rsAcquireRenderContext();
            for (int i = c; i < kDraws; i += 16) {
                gfx::DrawCall d;
                d.shader = scene.shaders[static_cast<std::size_t>(i) % scene.shaders.size()];
                d.elementCount = 6;
                (void)contexts[c]->addDrawCall({}, d, scene.depths[static_cast<std::size_t>(i)]);
            }
        }
        state.ResumeTiming();
        (void)gfx::rsSubmitRenderContexts(16, contexts, gfx::rsNextSubmitKey(256));
        gfx::rsExecute();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_CommitSortExecuteSixteenContexts)->Unit(benchmark::kMillisecond);

} // namespace
