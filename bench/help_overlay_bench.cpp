// The help overlay placing the markers of 124 help annotations on one screen in one frame. Ours is
// UIHelpLayoutPane::build: it collects the annotations from the view tree and places every marker in its
// anchor's cell of the Voronoi diagram of all anchors (gfx::VoronoiDiagram, cells closed along the pane).
// The baseline computes the same cells the plain way, clipping the pane's rectangle by the bisector of every
// other anchor, and places the markers with the same rule from those cells. Both give the markers' centres,
// compared once to the pixel. Counter "goalShare": CPU per frame as a share of the goal of 4 ms.

#include "support/fixed_text_context.h"
#include "support/peer_compare.h"
#include "ui/help_layout_pane.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/view.h"
#include "ui/view_manager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/LayoutPane", "/ClippedCells");

constexpr int kHelpBenchAnnotations = 124;
constexpr UISize kHelpBenchSize{1280, 800};
// The goal: all markers placed in under 4 ms.
constexpr double kHelpBenchGoalSeconds = 0.004;

class HelpBenchViewManager final : public UIViewManager {
public:
    HelpBenchViewManager() : root(makeSharedUIView("helpov1-1#UIView", {0, 0}, kHelpBenchSize)) {
        setUIViewManager(this);
    }
    ~HelpBenchViewManager() override { setUIViewManager(nullptr); }
    bool setFirstResponder(const std::shared_ptr<UIView>&) override { return false; }
    void resignFirstResponder(const std::shared_ptr<UIView>&) override {}
    bool isFirstResponder(const UIView*) const override { return false; }
    UIView* getRootView() const override { return root.get(); }
    UIView* getContentView() const override { return root.get(); }
    std::shared_ptr<UIView> root;
};

// A screen of 124 small views at random places, each with one annotation anchored at its centre.
struct HelpBenchScreen {
    bench_support::FixedTextContext text;
    HelpBenchViewManager manager;
    std::shared_ptr<UIView> screen;
    std::shared_ptr<UIHelpLayoutPane> pane;
    std::vector<UIHelpAnnotation> annotations;

    HelpBenchScreen() {
        setUITextContext(&text);
        screen = makeSharedUIView("helpov1-2#UIView", {0, 0}, kHelpBenchSize);
        manager.root->addChild(screen);
        std::mt19937 random(124);
        std::uniform_real_distribution<float> x(20, kHelpBenchSize.width - 60);
        std::uniform_real_distribution<float> y(20, kHelpBenchSize.height - 60);
        annotations.resize(kHelpBenchAnnotations);
        for (int i = 0; i < kHelpBenchAnnotations; ++i) {
            UIHelpAnnotation& a = annotations[static_cast<std::size_t>(i)];
            a.title = u"Setting";
            a.body = u"What this setting does.";
            a.reserved = static_cast<std::uint32_t>(i); // distinct keys: no two annotations merge
            a.anchorX = 20;
            a.anchorY = 20;
            auto view = makeSharedUIView("helpov1-3#UIView", {x(random), y(random)}, {40, 40});
            const UIHelpAnnotation* mine = &a;
            view->setHelpProvider([mine, i](UIHelpAnnotation* out, int capacity) {
                if (capacity < 1) {
                    return 0;
                }
                *out = *mine;
                // The key is body XOR title: give each annotation its own body text pointer.
                out->body = helpBenchBody(i);
                return 1;
            });
            screen->addChild(view);
        }
        pane =
            makeSharedView<UIHelpLayoutPane>("helpov1-4#UIHelpLayoutPane", math::vec2{0, 0}, kHelpBenchSize);
        manager.root->addChild(pane);
        manager.root->updateLayout(false);
    }
    ~HelpBenchScreen() {
        pane.reset();
        screen.reset();
        manager.root->removeAllChildren(true);
        setUITextContext(nullptr);
    }
    static const char16_t* helpBenchBody(int i) {
        static std::vector<std::u16string> bodies = [] {
            std::vector<std::u16string> b;
            for (int n = 0; n < kHelpBenchAnnotations; ++n) {
                b.push_back(u"What setting " + std::u16string(1, char16_t(u'A' + n % 26)) +
                            std::u16string(1, char16_t(u'a' + n / 26)) + u" does.");
            }
            return b;
        }();
        return bodies[static_cast<std::size_t>(i)].c_str();
    }
};

std::uint64_t helpBenchHash(const std::vector<math::vec2>& centres, const std::vector<bool>& shown) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        if (!shown[i]) {
            continue;
        }
        h = (h ^ static_cast<std::uint64_t>(std::lround(centres[i].x))) * 0x100000001b3ull;
        h = (h ^ static_cast<std::uint64_t>(std::lround(centres[i].y))) * 0x100000001b3ull;
    }
    return h;
}

// ---- the baseline: each cell is the rectangle clipped by the half-plane nearer its site than each other
// site

using HelpBenchPolygon = std::vector<math::vec2>;

void helpBenchClip(HelpBenchPolygon& polygon, HelpBenchPolygon& scratch, math::vec2 site, math::vec2 other) {
    // Keep the points p with (p - m) . (other - site) <= 0, m the midpoint.
    const math::vec2 n{other.x - site.x, other.y - site.y};
    const math::vec2 m{(site.x + other.x) / 2, (site.y + other.y) / 2};
    auto side = [&](math::vec2 p) { return (p.x - m.x) * n.x + (p.y - m.y) * n.y; };
    scratch.clear();
    const std::size_t count = polygon.size();
    for (std::size_t i = 0; i < count; ++i) {
        const math::vec2 a = polygon[i];
        const math::vec2 b = polygon[(i + 1) % count];
        const float sa = side(a);
        const float sb = side(b);
        if (sa <= 0) {
            scratch.push_back(a);
        }
        if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
            const float t = sa / (sa - sb);
            scratch.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    polygon.swap(scratch);
}

std::vector<math::vec2> helpBenchPlace(const std::vector<math::vec2>& sites, UISize size) {
    std::vector<math::vec2> centres(sites.size());
    HelpBenchPolygon polygon;
    HelpBenchPolygon scratch;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        polygon = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
        for (std::size_t j = 0; j < sites.size() && !polygon.empty(); ++j) {
            if (j != i) {
                helpBenchClip(polygon, scratch, sites[i], sites[j]);
            }
        }
        // Drop points that coincide (a corner cut exactly through).
        HelpBenchPolygon clean;
        for (const math::vec2& p : polygon) {
            if (clean.empty() || std::fabs(p.x - clean.back().x) > 1e-3f ||
                std::fabs(p.y - clean.back().y) > 1e-3f) {
                clean.push_back(p);
            }
        }
        while (clean.size() > 1 && std::fabs(clean.front().x - clean.back().x) <= 1e-3f &&
               std::fabs(clean.front().y - clean.back().y) <= 1e-3f) {
            clean.pop_back();
        }
        const math::vec2 a = sites[i];
        if (clean.empty()) {
            centres[i] = a;
            continue;
        }
        math::vec2 sum{0, 0};
        math::vec2 far = a;
        float farDistance = -1;
        for (std::size_t k = 0; k < clean.size(); ++k) {
            const math::vec2 p = clean[k];
            const math::vec2 q = clean[(k + 1) % clean.size()];
            sum = {sum.x + p.x, sum.y + p.y};
            const math::vec2 centroid{(a.x + p.x + q.x) / 3, (a.y + p.y + q.y) / 3};
            const float d = (centroid.x - a.x) * (centroid.x - a.x) + (centroid.y - a.y) * (centroid.y - a.y);
            if (d > farDistance) {
                farDistance = d;
                far = centroid;
            }
        }
        const auto n = static_cast<float>(clean.size());
        centres[i] = UIHelpLayoutPane::placeMarker(a, {sum.x / n, sum.y / n}, far);
    }
    return centres;
}

void BM_LayoutPane(benchmark::State& state) {
    HelpBenchScreen s;
    for (auto _ : state) {
        s.pane->build(s.screen, false);
    }
    state.counters["goalShare"] = benchmark::Counter(
        kHelpBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    s.pane->build(s.screen, false);
    std::vector<math::vec2> centres;
    std::vector<bool> shown;
    for (const UIHelpLayoutPane::Marker& m : s.pane->markers()) {
        centres.push_back(m.centre());
        shown.push_back(!m.hidden);
    }
    state.counters["markers"] = static_cast<double>(s.pane->records().size());
    bench_support::checkSameResult(state, "help/124", helpBenchHash(centres, shown));
}

void BM_ClippedCells(benchmark::State& state) {
    HelpBenchScreen s;
    s.pane->build(s.screen, false);
    std::vector<math::vec2> sites;
    std::vector<bool> shown;
    for (const UIHelpLayoutPane::Marker& m : s.pane->markers()) {
        sites.push_back(m.anchor);
        shown.push_back(!m.hidden);
    }
    std::vector<math::vec2> centres;
    for (auto _ : state) {
        centres = helpBenchPlace(sites, kHelpBenchSize);
        benchmark::DoNotOptimize(centres.data());
    }
    state.counters["goalShare"] = benchmark::Counter(
        kHelpBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench_support::checkSameResult(state, "help/124", helpBenchHash(centres, shown));
}

BENCHMARK(BM_LayoutPane)->Name("HelpMarkers/LayoutPane")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClippedCells)->Name("HelpMarkers/ClippedCells")->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ui
