// A typical screen: 2,000 rounded rectangles, 500 strokes, 200 gradient fills and nested clips, drawn into a
// 1280 x 720 image in memory. Ours: building the frame in the vector context, running it on the render
// system's OpenGL device (headless llvmpipe, which rasterises on the CPU in threads of its own) and reading
// the pixels back. Peer: Cairo drawing the same scene on the CPU into an image. Both are timed by the wall
// clock; the CPU column is the whole process's (llvmpipe's threads included). Both must have drawn the same
// number of shapes, and the two pictures must agree but for anti-aliased fringes.

#include "gfx/render_system.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include "support/peer_compare.h"
#include "support/vg_headless.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

KV_BENCH_PEERS("Ours", "Cairo");
// The same screen recorded once into a cacheable command list and replayed from its mesh cache each frame,
// against building it from paths every frame.
KV_BENCH_BASELINE("ListCached", "FrameOurs");

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Shape {
    float x, y, w, h;
    std::uint32_t color;
};

struct Scene {
    Scene() {
        std::uint32_t seed = 7;
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (Shape* s = rects; s != rects + 2000; ++s) {
            *s = Shape{float(next() % 1200), float(next() % 680), 20 + float(next() % 60),
                       12 + float(next() % 30), next() | 0xff000000u};
        }
        for (Shape* s = strokes; s != strokes + 500; ++s) {
            *s = Shape{float(next() % 1200), float(next() % 680), float(next() % 80), float(next() % 40),
                       next() | 0xff000000u};
        }
        for (Shape* s = gradients; s != gradients + 200; ++s) {
            *s = Shape{float(next() % 1200), float(next() % 680), 40, 40, next() | 0xff000000u};
        }
    }
    Shape rects[2000];
    Shape strokes[500];
    Shape gradients[200];
};

const Scene& scene() {
    static const Scene s;
    return s;
}

std::uint64_t drawOurs(vg::Context* c, const Scene& s) {
    std::uint64_t shapes = 0;
    for (int clip = 0; clip < 4; ++clip) {
        vg::pushState(c);
        vg::intersectScissor(c, float(clip * 20), float(clip * 20), kWidth - clip * 40.0f,
                             kHeight - clip * 40.0f);
        vg::beginClip(c, vg::ClipRule::In);
        vg::beginPath(c);
        vg::roundedRect(c, float(clip * 30), float(clip * 30), kWidth - clip * 60.0f, kHeight - clip * 60.0f,
                        40);
        vg::fillPath(c, 0xff000000u, vg::FillFlags::Convex);
        vg::endClip(c);
        for (int i = clip * 500; i < (clip + 1) * 500; ++i) {
            const Shape& r = s.rects[i];
            vg::beginPath(c);
            vg::roundedRect(c, r.x, r.y, r.w, r.h, 4);
            vg::fillPath(c, r.color, vg::FillFlags::ConvexAA);
            ++shapes;
        }
        vg::resetClip(c);
        vg::popState(c);
    }
    for (const Shape& st : s.strokes) {
        vg::beginPath(c);
        vg::moveTo(c, st.x, st.y);
        vg::lineTo(c, st.x + st.w, st.y + st.h);
        vg::lineTo(c, st.x + st.w * 1.5f, st.y);
        vg::strokePath(c, st.color, 2.0f, vg::StrokeFlags::JoinRound | vg::StrokeFlags::AntiAlias);
        ++shapes;
    }
    for (const Shape& g : s.gradients) {
        vg::beginPath(c);
        vg::rect(c, g.x, g.y, g.w, g.h);
        vg::fillPath(c, vg::createLinearGradient(c, g.x, g.y, g.x + g.w, g.y, g.color, 0xffffffffu),
                     vg::FillFlags::ConvexAA);
        ++shapes;
    }
    return shapes;
}

struct Gpu : bench_support::VgHeadless {
    Gpu() : VgHeadless(KV_RENDER_SHADER_DIR, kWidth, kHeight) {}
};

Gpu& gpu() {
    static Gpu g;
    return g;
}

std::vector<std::uint8_t>& framePixels() {
    static std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    return pixels;
}

// The surface's pixels into memory, as RGBA bytes.
void readBack(Gpu& g, std::vector<std::uint8_t>& out) {
    gfx::ImageMapData map;
    gfx::ImageMapping* mapping = gfx::rsMapImage(g.surface.targetTex, &map);
    if (mapping != nullptr && map.data != nullptr) {
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            std::memcpy(out.data() + std::size_t{y} * kWidth * 4,
                        static_cast<const std::uint8_t*>(map.data) + std::size_t{y} * map.rowPitch,
                        kWidth * 4);
        }
    }
    gfx::rsUnmapImage(mapping);
}

// One frame into the surface, run on the device and read back; returns the vertices the frame drew.
template<class Draw>
std::uint32_t frameOf(Gpu& g, Draw draw) {
    const float white[4] = {1, 1, 1, 1};
    std::uint32_t clear[4];
    std::memcpy(clear, white, sizeof clear);
    vg_rs::beginFrame(g.renderer, 1.0f);
    vg_rs::beginPass(g.renderer, g.surface.renderPass, kWidth, kHeight, 1.0f, clear, false);
    draw(g.renderer->context);
    vg_rs::endPass(g.renderer);
    const std::uint32_t vertices = vg::getFrameCounts(g.renderer->context).vertices;
    vg_rs::endFrame(g.renderer);
    gfx::rsExecute();
    readBack(g, framePixels());
    return vertices;
}

std::uint64_t drawCairo(cairo_t* cr, const Scene& s);

// Cairo's ARGB32 image (premultiplied, B G R A in memory) as RGBA bytes.
std::vector<std::uint8_t> cairoPixels(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = data + std::size_t(y) * stride + std::size_t(x) * 4;
            std::uint8_t* q = out.data() + (std::size_t(y) * kWidth + x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    return out;
}

// Checked once, whichever side runs first: the share of pixels in which some channel differs by more than 64
// between the two pictures (anti-aliasing and gradient steps differ; a missing or misplaced shape does not
// hide in 1 %).
bool screensAgree(Gpu& g) {
    static const bool agree = [&g] {
        frameOf(g, [&](vg::Context* c) { drawOurs(c, scene()); });
        const std::vector<std::uint8_t> ours = framePixels();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        drawCairo(cr, scene());
        cairo_destroy(cr);
        const std::vector<std::uint8_t> peer = cairoPixels(surface);
        cairo_surface_destroy(surface);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ours.size(); i += 4) {
            bool differs = false;
            for (std::size_t k = 0; k < 4; ++k) {
                differs = differs || std::abs(int(ours[i + k]) - int(peer[i + k])) > 64;
            }
            differing += differs ? 1 : 0;
        }
        const double share = double(differing) / double(std::size_t{kWidth} * kHeight);
        std::printf("pixels differing between ours and Cairo: %.3f %%\n", share * 100);
        return share < 0.01;
    }();
    return agree;
}

void BM_ScreenFrameOurs(benchmark::State& state) {
    Gpu& g = gpu();
    const Scene& s = scene();
    std::uint64_t shapes = 0;
    std::uint32_t vertices = 0;
    if (!screensAgree(g)) {
        state.SkipWithError("our picture and Cairo's differ");
        return;
    }
    for (auto _ : state) {
        vertices = frameOf(g, [&](vg::Context* c) { shapes = drawOurs(c, s); });
    }
    bench_support::checkSameResult(state, "screen/shapes", shapes);
    bench_support::checkSameResult(state, "screen/vertices", vertices);
}
BENCHMARK(BM_ScreenFrameOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_ScreenListCached(benchmark::State& state) {
    Gpu& g = gpu();
    vg::Context* c = g.renderer->context;
    const vg::CommandListHandle list = vg::createCommandList(c, vg::CommandListFlags::Cacheable);
    vg::beginCommandList(c, list);
    drawOurs(c, scene());
    vg::endCommandList(c);
    std::uint32_t vertices = 0;
    for (auto _ : state) {
        vertices = frameOf(g, [&](vg::Context* ctx) { vg::submitCommandList(ctx, list); });
    }
    vg::destroyCommandList(c, list);
    bench_support::checkSameResult(state, "screen/vertices", vertices);
}
BENCHMARK(BM_ScreenListCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

std::uint64_t drawCairo(cairo_t* cr, const Scene& s) {
    std::uint64_t shapes = 0;
    auto source = [cr](std::uint32_t c) {
        cairo_set_source_rgba(cr, (c & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0,
                              (c >> 24) / 255.0);
    };
    auto rounded = [cr](double x, double y, double w, double h, double r) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    for (int clip = 0; clip < 4; ++clip) {
        cairo_save(cr);
        cairo_rectangle(cr, clip * 20, clip * 20, kWidth - clip * 40.0, kHeight - clip * 40.0);
        cairo_clip(cr);
        rounded(clip * 30, clip * 30, kWidth - clip * 60.0, kHeight - clip * 60.0, 40);
        cairo_clip(cr);
        for (int i = clip * 500; i < (clip + 1) * 500; ++i) {
            const Shape& r = s.rects[i];
            rounded(r.x, r.y, r.w, r.h, 4);
            source(r.color);
            cairo_fill(cr);
            ++shapes;
        }
        cairo_restore(cr);
    }
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Shape& st : s.strokes) {
        cairo_move_to(cr, st.x, st.y);
        cairo_line_to(cr, st.x + st.w, st.y + st.h);
        cairo_line_to(cr, st.x + st.w * 1.5, st.y);
        source(st.color);
        cairo_stroke(cr);
        ++shapes;
    }
    for (const Shape& g : s.gradients) {
        cairo_pattern_t* p = cairo_pattern_create_linear(g.x, g.y, g.x + g.w, g.y);
        cairo_pattern_add_color_stop_rgb(p, 0, (g.color & 0xff) / 255.0, ((g.color >> 8) & 0xff) / 255.0,
                                         ((g.color >> 16) & 0xff) / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 1, 1, 1);
        cairo_rectangle(cr, g.x, g.y, g.w, g.h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        ++shapes;
    }
    return shapes;
}

void BM_ScreenFrameCairo(benchmark::State& state) {
    if (!screensAgree(gpu())) {
        state.SkipWithError("our picture and Cairo's differ");
        return;
    }
    const Scene& s = scene();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    std::uint64_t shapes = 0;
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        shapes = drawCairo(cr, s);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
    bench_support::checkSameResult(state, "screen/shapes", shapes);
}
BENCHMARK(BM_ScreenFrameCairo)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
