// Mapping 10,000 view points per frame to the source picture through each dewarp view (virtual PTZ, panorama,
// whole circle), against the plain per-point dewarp mathematics on the same points. Both must give the same
// source points; the views must stay far below a millisecond per frame and allocate nothing.

#include "math/dewarp.h"
#include "support/peer_compare.h"
#include "video/view/dewarp_view_instance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

KV_BENCH_BASELINE("/View", "/Maths");

constexpr size_t kPoints = 10000;
constexpr float kViewWidth = 640;
constexpr float kViewHeight = 480;

struct Input {
    Input() {
        std::mt19937 random(53);
        std::uniform_real_distribution<float> unit(0.02f, 0.98f);
        points.resize(kPoints);
        for (math::vec2& p : points) {
            p = {unit(random), unit(random)};
        }
        out.resize(kPoints);
        lens.mode = math::DewarpMountMode::Ceiling;
        math::dewarpInitLens(lens.lens, 16.0f / 9.0f);
        lens.lens.radius = 0.48f;
        math::dewarpBuildIdealTables(lens);
    }
    std::vector<math::vec2> points;
    std::vector<math::vec2> out;
    math::DewarpLensData lens;
};

Input& input() {
    static Input in;
    return in;
}

// The mapped points rounded to 1/1000 of the picture, as text.
std::string mapped(const std::vector<math::vec2>& points) {
    std::string text;
    for (size_t i = 0; i < points.size(); i += 97) {
        text += std::to_string(std::lround(points[i].x * 1000)) + "," +
                std::to_string(std::lround(points[i].y * 1000)) + ";";
    }
    return text;
}

template<typename View>
View& view(uint64_t kind, const float parameters[3]) {
    static View instance({kind, 0, 0, 1, 1}, nullptr);
    static bool ready = false;
    if (!ready) {
        instance.setBounds({0, 0, kViewWidth, kViewHeight});
        instance.setParameters(parameters);
        instance.setLensData(&input().lens);
        if constexpr (std::is_same_v<View, video::DewarpViewInstanceOriginal>) {
            instance.fitFrame(16.0f / 9.0f);
        }
        ready = true;
    }
    return instance;
}

const float kLook[3] = {0.3f, 0.2f, 1.0f};
const float kPanorama[3] = {0.25f, 0.5f, 0.8f};
const float kNone[3] = {0, 0, 0};

void BM_Ptz_View(benchmark::State& state) {
    Input& in = input();
    auto& v = view<video::DewarpViewInstancePTZ>(video::kDewarpInstancePTZ, kLook);
    for (auto _ : state) {
        v.viewToSource(in.points.data(), kPoints, in.out.data());
        benchmark::DoNotOptimize(in.out.data());
    }
    bench_support::checkSameResult(state, "ptz", mapped(in.out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Ptz_View)->Name("DewarpPtz/View");

void BM_Ptz_Maths(benchmark::State& state) {
    Input& in = input();
    math::DewarpViewPlane plane;
    math::dewarpSetupVirtualPTZPlane(plane, {kLook[0], kLook[1], kLook[2]}, kViewWidth / kViewHeight,
                                     in.lens.mode);
    std::vector<math::vec2> out(kPoints);
    for (auto _ : state) {
        for (size_t i = 0; i < kPoints; ++i) {
            math::dewarpViewPointToSource(in.points[i], plane, in.lens.lens, in.lens.forward, out[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench_support::checkSameResult(state, "ptz", mapped(out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Ptz_Maths)->Name("DewarpPtz/Maths");

void BM_Panorama_View(benchmark::State& state) {
    Input& in = input();
    auto& v = view<video::DewarpViewInstancePanorama>(video::kDewarpInstancePanorama, kPanorama);
    for (auto _ : state) {
        v.viewToSource(in.points.data(), kPoints, in.out.data());
        benchmark::DoNotOptimize(in.out.data());
    }
    bench_support::checkSameResult(state, "panorama", mapped(in.out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Panorama_View)->Name("DewarpPanorama/View");

void BM_Panorama_Maths(benchmark::State& state) {
    Input& in = input();
    const math::DewarpLens& l = in.lens.lens;
    const math::DewarpPanoramaView panorama{
        kPanorama[2], kPanorama[0], kPanorama[1],
        math::dewarpPanoramaWidthFactor(in.lens.mode, kViewWidth / kViewHeight, 4.0f / 3.0f), 1.0f};
    const math::DewarpPanoramaLens lens{l.radius, l.aspect, l.centreX, l.centreY, in.lens.mode};
    std::vector<math::vec2> out(kPoints);
    for (auto _ : state) {
        for (size_t i = 0; i < kPoints; ++i) {
            math::dewarpPanoramaToSourcePoint(in.points[i], panorama, lens, out[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench_support::checkSameResult(state, "panorama", mapped(out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Panorama_Maths)->Name("DewarpPanorama/Maths");

void BM_Circle_View(benchmark::State& state) {
    Input& in = input();
    auto& v = view<video::DewarpViewInstanceOriginal>(video::kDewarpInstanceOriginal, kNone);
    for (auto _ : state) {
        v.viewToSource(in.points.data(), kPoints, in.out.data());
        benchmark::DoNotOptimize(in.out.data());
    }
    bench_support::checkSameResult(state, "circle", mapped(in.out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Circle_View)->Name("DewarpCircle/View");

// The whole circle is the picture letterboxed into the view: a 16:9 picture fills the width of a 4:3 view.
void BM_Circle_Maths(benchmark::State& state) {
    Input& in = input();
    const float pictureHeight = kViewWidth / (16.0f / 9.0f) / kViewHeight; // of the view
    const float top = (1.0f - pictureHeight) / 2;
    std::vector<math::vec2> out(kPoints);
    for (auto _ : state) {
        for (size_t i = 0; i < kPoints; ++i) {
            out[i] = {in.points[i].x, (in.points[i].y - top) / pictureHeight};
        }
        benchmark::DoNotOptimize(out.data());
    }
    bench_support::checkSameResult(state, "circle", mapped(out));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Circle_Maths)->Name("DewarpCircle/Maths");

} // namespace
