// One frame of a screen of 500 mixed widgets (labels, buttons, icon buttons, check boxes, sliders, progress
// bars and page indicators): the layout pass finds nothing to do and every widget draws itself from its
// prepared text layouts. Ours is the widget tree; the baseline replays the same frame from a plain array of
// drawing commands recorded once from the tree (the least a retained screen could do per frame). Both draw
// into a context that only hashes what it is asked to draw, and the hashes are compared once. The counter
// "frameShare" is our CPU time per frame as a share of a 16.7 ms frame.

#include "support/fixed_text_context.h"
#include "support/null_draw_context.h"
#include "support/peer_compare.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/page_indicator.h"
#include "ui/progress_bar.h"
#include "ui/slider.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/view.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/Widgets", "/CommandArray");

constexpr int kWidgetBenchColumns = 10;
constexpr int kWidgetBenchRows = 50;
constexpr double kWidgetBenchFrameSeconds = 1.0 / 60.0;

// What reaches the drawing and text contexts: a kind, a rectangle (or a position) and a colour.
struct DrawCommand {
    enum Kind : std::uint8_t { Fill, FillEllipse, StrokeEllipse, StrokeRect, Arc, Text, Origin };
    Kind kind;
    UIRect rect;
    UIColor color;
    TextLayout* layout = nullptr;
};

class WidgetBenchHash {
public:
    void add(const DrawCommand& command) {
        const float values[] = {static_cast<float>(command.kind),
                                command.rect.top,
                                command.rect.left,
                                command.rect.bottom,
                                command.rect.right,
                                command.color.r,
                                command.color.a};
        for (float v : values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 0x100000001b3ull;
        }
        ++count;
        if (recording != nullptr) {
            recording->push_back(command);
        }
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::uint64_t count = 0;
    std::vector<DrawCommand>* recording = nullptr;
};

// The fixed metrics, and every drawn layout hashed with its place and colour.
class WidgetBenchTextContext final : public bench_support::FixedTextContext {
public:
    explicit WidgetBenchTextContext(WidgetBenchHash* hash) : hash_(hash) {}
    void drawTextLayout(TextLayout* layout, float x, float y, const float color[4], UIDrawContext*) override {
        const TextLayoutMetrics& m = *reinterpret_cast<const TextLayoutMetrics*>(layout);
        hash_->add({DrawCommand::Text,
                    {y, x, y + m.height, x + m.width},
                    {color[0], color[1], color[2], color[3]},
                    layout});
    }

private:
    WidgetBenchHash* hash_;
};

// Hashes every primitive with the paint colour.
class WidgetBenchDrawContext final : public bench_support::NullDrawContext {
public:
    WidgetBenchDrawContext(UITextContext* text, WidgetBenchHash* hash) : NullDrawContext(text), hash_(hash) {}
    void setOrigin(math::vec2 origin) override {
        recordOrigin(origin);
        hash_->add({DrawCommand::Origin, {origin.y, origin.x, 0, 0}, {}});
    }
    void strokeRect(const UIRect& rect, std::uint32_t) override { add(DrawCommand::StrokeRect, rect); }
    void fillRect(const UIRect& rect) override { add(DrawCommand::Fill, rect); }
    void strokeEllipse(const UIRect& rect) override { add(DrawCommand::StrokeEllipse, rect); }
    void fillEllipse(const UIRect& rect) override { add(DrawCommand::FillEllipse, rect); }
    void fillArc(const UIRect& rect, float, float, float) override { add(DrawCommand::Arc, rect); }
    void strokeArc(const UIRect& rect, float, float) override { add(DrawCommand::Arc, rect); }

    // The baseline's replay: the same primitives, straight from the array.
    void replay(const std::vector<DrawCommand>& commands) {
        for (const DrawCommand& c : commands) {
            switch (c.kind) {
            case DrawCommand::Origin:
                setOrigin({c.rect.left, c.rect.top});
                break;
            case DrawCommand::Text: {
                const float color[4] = {c.color.r, c.color.g, c.color.b, c.color.a};
                textContext()->drawTextLayout(c.layout, c.rect.left, c.rect.top, color, this);
                break;
            }
            default:
                setPaint(UIPaint::makeSolidColor(c.color, 1));
                add(c.kind, c.rect);
                break;
            }
        }
    }

private:
    void add(DrawCommand::Kind kind, const UIRect& rect) { hash_->add({kind, rect, getPaint().color0}); }
    WidgetBenchHash* hash_;
};

// 500 widgets in a 10 x 50 grid of 80 x 40 cells, seven kinds in turn.
struct WidgetBenchScreen {
    WidgetBenchHash hash;
    WidgetBenchTextContext text{&hash};
    WidgetBenchDrawContext context{&text, &hash};
    std::shared_ptr<UIView> root;

    WidgetBenchScreen() {
        setUITextContext(&text);
        root = makeSharedUIView("widget1-1#UIView", {0, 0}, {800, 2000});
        for (int i = 0; i < kWidgetBenchColumns * kWidgetBenchRows; ++i) {
            const math::vec2 p{static_cast<float>(i % kWidgetBenchColumns) * 80,
                               static_cast<float>(i / kWidgetBenchColumns) * 40};
            const UISize s{76, 36};
            switch (i % 7) {
            case 0:
                root->addChild(makeSharedView<UILabel>("widget1-2#UILabel", p, s, u"Camera name"));
                break;
            case 1:
                root->addChild(makeSharedView<UIButton>("widget1-3#UIButton", p, s, u"Connect"));
                break;
            case 2:
                root->addChild(makeSharedView<UIIconButton>("widget1-4#UIIconButton", 5u, u"Sync", p, s, 0));
                break;
            case 3:
                root->addChild(makeSharedView<UICheckbox>("widget1-5#UICheckbox", p, s, u"Remember"));
                break;
            case 4:
                root->addChild(makeSharedView<UISlider>("widget1-6#UISlider", p, s, 1.0f));
                break;
            case 5: {
                auto bar =
                    makeSharedView<UIProgressBar>("widget1-7#UIProgressBar", p, s, UIProgressBar::kRing);
                bar->setProgress(0.3f);
                root->addChild(bar);
                break;
            }
            default: {
                auto pages = makeSharedView<UIPageIndicator>("widget1-8#UIPageIndicator", p, s);
                pages->setPageCount(3);
                root->addChild(pages);
                break;
            }
            }
        }
        setUITextContext(nullptr);
        frame(); // lays out and prepares every text layout
    }
    void frame() {
        context.prepareFrame(0, 800, 2000, 1);
        root->updateLayout(false);
        root->updateSurfaceCaches(context);
        root->renderRoot(context, {0, 0});
    }
};

void BM_Widgets(benchmark::State& state) {
    WidgetBenchScreen screen;
    for (auto _ : state) {
        screen.frame();
    }
    state.counters["frameShare"] =
        benchmark::Counter(kWidgetBenchFrameSeconds,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    screen.hash = {};
    screen.frame();
    bench_support::checkSameResult(state, "widgets/500", screen.hash.hash ^ screen.hash.count);
}

void BM_CommandArray(benchmark::State& state) {
    WidgetBenchScreen screen;
    std::vector<DrawCommand> commands;
    screen.hash = {};
    screen.hash.recording = &commands;
    screen.frame();
    screen.hash = {};
    for (auto _ : state) {
        screen.context.prepareFrame(0, 800, 2000, 1);
        screen.context.replay(commands);
    }
    state.counters["frameShare"] =
        benchmark::Counter(kWidgetBenchFrameSeconds,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    screen.hash = {};
    screen.context.prepareFrame(0, 800, 2000, 1);
    screen.context.replay(commands);
    bench_support::checkSameResult(state, "widgets/500", screen.hash.hash ^ screen.hash.count);
}

BENCHMARK(BM_Widgets)->Name("WidgetScreen/Widgets")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandArray)->Name("WidgetScreen/CommandArray")->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ui
