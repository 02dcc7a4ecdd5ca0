// 300 concave outlines (ten-pointed stars, filled and stroked) drawn through the drawing context each frame.
// Ours: cached polygons, recorded once into command lists and replayed from their meshes. Baseline: the same
// paths built, tessellated and stroked by the vector context every frame, as a drawing without a cache
// does. Both are timed up to the frame's submission to the render system (OpenGL device headless); both
// must draw the same vertices and the same pixels.

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "gfx/render_system.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include "support/peer_compare.h"
#include "support/vg_headless.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

KV_BENCH_BASELINE("PolygonsCached", "PolygonsDirect");

constexpr std::uint32_t kPolyWidth = 640;
constexpr std::uint32_t kPolyHeight = 480;
constexpr int kPolyCount = 300;
constexpr int kPolyPoints = 10;
const UIColor kPolyFill{0.2f, 0.4f, 0.9f, 1.0f};
const UIColor kPolyStroke{0.9f, 0.1f, 0.1f, 1.0f};

struct PolyScene {
    PolyScene() {
        for (int i = 0; i < kPolyPoints; ++i) {
            const float angle = 6.2831855f * static_cast<float>(i) / kPolyPoints;
            const float radius = (i % 2) == 0 ? 14.0f : 6.0f;
            // Whole units: the drawing context snaps a polygon's points to pixels when it makes it.
            star[i] = {std::round(16 + radius * std::cos(angle)), std::round(16 + radius * std::sin(angle))};
        }
        for (int i = 0; i < kPolyCount; ++i) {
            offsets[i] = {static_cast<float>((i * 37) % (kPolyWidth - 32)),
                          static_cast<float>((i * 53) % (kPolyHeight - 32))};
        }
    }
    math::vec2 star[kPolyPoints];
    math::vec2 offsets[kPolyCount];
};

struct PolyGpu : bench_support::VgHeadless {
    PolyGpu() : VgHeadless(KV_RENDER_SHADER_DIR, kPolyWidth, kPolyHeight) {
        draw = new UIDrawContextImpl(renderer, nullptr, nullptr);
        draw->prepareFrame(0, kPolyWidth, kPolyHeight, 1.0f);
        for (UIPolygonHandle& p : polygons) {
            p = draw->createPolygon(scene.star, kPolyPoints, 1.0f);
        }
    }
    UIDrawContextImpl* draw;
    PolyScene scene;
    UIPolygonHandle polygons[kPolyCount];
};

PolyGpu& polyGpu() {
    static PolyGpu g;
    return g;
}

// The same outline with the same paints as the drawing context's polygon, issued straight to the vector
// context.
void drawDirect(vg::Context* c, const PolyScene& s) {
    const std::uint32_t fill = UIDrawContextImpl::packColor(kPolyFill.r, kPolyFill.g, kPolyFill.b, 1, 1);
    const std::uint32_t stroke =
        UIDrawContextImpl::packColor(kPolyStroke.r, kPolyStroke.g, kPolyStroke.b, 1, 1);
    for (const math::vec2 offset : s.offsets) {
        vg::transformIdentity(c);
        vg::transformTranslate(c, offset.x, offset.y);
        vg::beginPath(c);
        vg::moveTo(c, s.star[0].x, s.star[0].y);
        for (int i = 1; i < kPolyPoints; ++i) {
            vg::lineTo(c, s.star[i].x, s.star[i].y);
        }
        vg::closePath(c);
        vg::fillPath(c, fill, vg::FillFlags::ConcaveAA);
        vg::strokePath(c, stroke, 1.0f, vg::StrokeFlags::AntiAlias);
    }
    vg::transformIdentity(c);
}

void drawCached(PolyGpu& g) {
    for (int i = 0; i < kPolyCount; ++i) {
        g.draw->drawPolygon(g.polygons[i], kPolyStroke, kPolyFill, 1.0f, g.scene.offsets[i], 1.0f);
    }
}

// One frame into the surface through the drawing context, timed up to its submission; returns the vertices
// the frame drew.
template<class Draw>
std::uint32_t polyFrame(PolyGpu& g, benchmark::State* state, Draw draw) {
    const float white[4] = {1, 1, 1, 1};
    std::uint32_t clear[4];
    std::memcpy(clear, white, sizeof clear);
    vg_rs::beginFrame(g.renderer, 1.0f);
    g.draw->prepareFrame(0, kPolyWidth, kPolyHeight, 1.0f);
    g.draw->beginDraw(g.surface.renderPass.id, 0, 0, kPolyWidth, kPolyHeight, clear);
    g.draw->setOrigin({0, 0});
    draw();
    g.draw->endDraw();
    const std::uint32_t vertices = vg::getFrameCounts(g.renderer->context).vertices;
    vg_rs::endFrame(g.renderer);
    if (state != nullptr) {
        state->PauseTiming();
    }
    gfx::rsExecute();
    if (state != nullptr) {
        state->ResumeTiming();
    }
    return vertices;
}

std::vector<std::uint8_t> polyReadBack(const PolyGpu& g) {
    gfx::ImageMapData map;
    gfx::ImageMapping* mapping = gfx::rsMapImage(g.surface.targetTex, &map);
    std::vector<std::uint8_t> out(std::size_t{kPolyWidth} * kPolyHeight * 4);
    if (mapping != nullptr && map.data != nullptr) {
        for (std::uint32_t y = 0; y < kPolyHeight; ++y) {
            std::memcpy(out.data() + std::size_t{y} * kPolyWidth * 4,
                        static_cast<const std::uint8_t*>(map.data) + std::size_t{y} * map.rowPitch,
                        kPolyWidth * 4);
        }
    }
    gfx::rsUnmapImage(mapping);
    return out;
}

// Whether the cached and the direct drawing differ by at most 2 in any channel of any pixel (the cached
// meshes are transformed in floats, so the last bit of a fringe may round the other way).
bool polySamePixels(PolyGpu& g) {
    polyFrame(g, nullptr, [&] { drawCached(g); });
    const std::vector<std::uint8_t> cached = polyReadBack(g);
    polyFrame(g, nullptr, [&] { drawDirect(g.renderer->context, g.scene); });
    const std::vector<std::uint8_t> direct = polyReadBack(g);
    for (std::size_t i = 0; i < cached.size(); ++i) {
        if (std::abs(int(cached[i]) - int(direct[i])) > 2) {
            return false;
        }
    }
    return true;
}

void BM_PolygonsCached(benchmark::State& state) {
    PolyGpu& g = polyGpu();
    std::uint32_t vertices = 0;
    for (auto _ : state) {
        vertices = polyFrame(g, &state, [&] { drawCached(g); });
    }
    bench_support::checkSameResult(state, "polygons/vertices", vertices);
    bench_support::checkSameResult(state, "polygons/pixels", polySamePixels(g) ? "same" : "different");
}
BENCHMARK(BM_PolygonsCached)->Unit(benchmark::kMicrosecond);

void BM_PolygonsDirect(benchmark::State& state) {
    PolyGpu& g = polyGpu();
    std::uint32_t vertices = 0;
    for (auto _ : state) {
        vertices = polyFrame(g, &state, [&] { drawDirect(g.renderer->context, g.scene); });
    }
    bench_support::checkSameResult(state, "polygons/vertices", vertices);
    bench_support::checkSameResult(state, "polygons/pixels", "same");
}
BENCHMARK(BM_PolygonsDirect)->Unit(benchmark::kMicrosecond);

} // namespace
