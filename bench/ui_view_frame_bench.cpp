// One frame of a tree of about 5,000 views: the window is resized by one point, autoresizing and the layout
// pass run over the whole tree, and every view draws its background. Ours is the view tree (incremental
// flags, animatable geometry, the drawing pass with pixel snapping and decorations); the baseline is a plain
// tree of structs that lays out and draws the same frames with two straight recursions. Both draw into a
// context that only hashes what it is asked to fill, and the hashes are compared once. The counter
// "frameShare" is our CPU time per frame as a share of a 16.7 ms frame.

#include "support/null_draw_context.h"
#include "support/peer_compare.h"
#include "ui/draw_context.h"
#include "ui/graphics_resources.h"
#include "ui/view.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/Views", "/PlainStructs");

constexpr int kPanels = 50;
constexpr int kRows = 10;
constexpr int kCells = 9;
constexpr double kFrameSeconds = 1.0 / 60.0;

// Hashes every fill (origin, rectangle, colour); everything else does nothing.
class HashingDrawContext final : public bench_support::NullDrawContext {
public:
    HashingDrawContext() : NullDrawContext(nullptr) {}
    void fillRect(const UIRect& rect) override {
        const math::vec2 o = getOrigin();
        const UIColor c = getPaint().color0;
        const float values[] = {o.x, o.y, rect.top, rect.left, rect.bottom, rect.right, c.r, c.g, c.b};
        for (float v : values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 0x100000001b3ull;
        }
        ++fills;
    }

    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::uint64_t fills = 0;
};

UIColor benchColor(int i) {
    return {static_cast<float>(i % 7) / 7.0f, static_cast<float>(i % 5) / 5.0f, 0.5f, 1.0f};
}

// The shape both trees share: panels stretch with the window, rows stretch horizontally, cells keep
// their distance to the right edge.
struct Shape {
    float x, y, w, h;
    std::uint8_t mask;
};

Shape panelShape(int p) {
    return {static_cast<float>((p % 10) * 190), static_cast<float>((p / 10) * 210), 180, 200, 15};
}
Shape rowShape(int r) {
    return {0, static_cast<float>(r * 20), 180, 18, 3 | 4};
}
Shape cellShape(int c) {
    return {static_cast<float>(c * 20), 1, 16, 16, 2 | 4};
}

std::shared_ptr<UIView> buildViews() {
    auto root = makeSharedUIView("uiview0-1#UIView", {0, 0}, {1920, 1080});
    int n = 0;
    auto make = [&n](const Shape& s) {
        auto v = makeSharedUIView("uiview0-2#UIView", {s.x, s.y}, {s.w, s.h});
        v->setAutoresizingMask(s.mask);
        v->setBackgroundColor(benchColor(n++));
        return v;
    };
    for (int p = 0; p < kPanels; ++p) {
        auto panel = make(panelShape(p));
        root->addChild(panel);
        for (int r = 0; r < kRows; ++r) {
            auto row = make(rowShape(r));
            panel->addChild(row);
            for (int c = 0; c < kCells; ++c) {
                row->addChild(make(cellShape(c)));
            }
        }
    }
    return root;
}

// The baseline: a plain tree with full recursions every frame.
struct PlainNode {
    float x, y, w, h;
    std::uint8_t mask;
    UIColor color;
    std::vector<PlainNode> children;

    void resize(float nw, float nh) {
        const float dw = nw - w;
        const float dh = nh - h;
        w = nw;
        h = nh;
        for (PlainNode& c : children) {
            float cw = c.w;
            float ch = c.h;
            if ((c.mask & 3) == 2) {
                c.x += dw;
            }
            if ((c.mask & 12) == 8) {
                c.y += dh;
            }
            if ((c.mask & 3) == 3) {
                cw += dw;
            }
            if ((c.mask & 12) == 12) {
                ch += dh;
            }
            if (cw != c.w || ch != c.h) {
                c.resize(cw, ch);
            }
        }
    }
    void draw(UIDrawContext& context, float ox, float oy) const {
        const float ax = ox + x;
        const float ay = oy + y;
        context.setOrigin({ax, ay});
        if (color.a > 0) {
            context.fillRect({0, 0, h, w}, color);
        }
        for (const PlainNode& c : children) {
            c.draw(context, ax, ay);
        }
    }
};

PlainNode buildPlain() {
    PlainNode root{0, 0, 1920, 1080, 5, {0, 0, 0, 0}, {}};
    int n = 0;
    auto make = [&n](const Shape& s) { return PlainNode{s.x, s.y, s.w, s.h, s.mask, benchColor(n++), {}}; };
    for (int p = 0; p < kPanels; ++p) {
        PlainNode panel = make(panelShape(p));
        for (int r = 0; r < kRows; ++r) {
            PlainNode row = make(rowShape(r));
            for (int c = 0; c < kCells; ++c) {
                row.children.push_back(make(cellShape(c)));
            }
            panel.children.push_back(std::move(row));
        }
        root.children.push_back(std::move(panel));
    }
    return root;
}

void reportFrameShare(benchmark::State& state, const HashingDrawContext& context) {
    state.counters["frameShare"] = benchmark::Counter(
        kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fillsPerFrame"] =
        static_cast<double>(context.fills) / static_cast<double>(state.iterations());
}

void BM_Views(benchmark::State& state) {
    auto root = buildViews();
    HashingDrawContext context;
    context.prepareFrame(0, 1920, 1080, 1);
    root->updateLayout(false);
    int frame = 0;
    for (auto _ : state) {
        const float width = 1920.0f + static_cast<float>(frame++ % 2);
        root->setSize({width, 1080});
        root->updateLayout(false);
        root->renderRoot(context, {0, 0});
        if (frame == 2) {
            bench_support::checkSameResult(state, "frame2", context.hash);
        }
    }
    reportFrameShare(state, context);
}

void BM_PlainStructs(benchmark::State& state) {
    PlainNode root = buildPlain();
    HashingDrawContext context;
    context.prepareFrame(0, 1920, 1080, 1);
    int frame = 0;
    for (auto _ : state) {
        const float width = 1920.0f + static_cast<float>(frame++ % 2);
        root.resize(width, 1080);
        root.draw(context, 0, 0);
        if (frame == 2) {
            bench_support::checkSameResult(state, "frame2", context.hash);
        }
    }
    reportFrameShare(state, context);
}

} // namespace
} // namespace ui

BENCHMARK(ui::BM_Views)->Name("ViewFrame5000/Views")->Unit(benchmark::kMillisecond);
BENCHMARK(ui::BM_PlainStructs)->Name("ViewFrame5000/PlainStructs")->Unit(benchmark::kMillisecond);
