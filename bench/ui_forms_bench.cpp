// Forms and drop-down lists.
//
// FormLayout: the layout pass of a form of 500 rows (buttons, checkboxes, toggles, separators, spacings and
// fixed views, in turn) after its width changed by one point. Ours is UIFormView: row and item records, the
// column values, the frames applied to every row container and item view. The baseline is a plain array of
// row structs with the same height rules, laid out by one straight loop that writes the frames into the
// structs. Both answer every row's y and height; their hash is compared once. Counter "goalShare": CPU per
// pass as a share of the goal of 2 ms.
//
// DropDownOpen: the first frame of a drop-down list of 1,000 entries that is being opened: the entries go
// back into the flyout, the flyout lays them out and grows out of the shown one, and the frame's layout pass
// runs. The baseline is a plain list: a scroll view whose 1,000 labels are stacked by one loop. Both give the
// same content height. Counter "goalShare": CPU of the frame as a share of the goal of 4 ms.

#include "support/fixed_text_context.h"
#include "support/peer_compare.h"
#include "ui/animation.h"
#include "ui/drop_down_list.h"
#include "ui/flyout.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/scroll_view.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "ui/view_manager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/FormView", "/PlainRows");
KV_BENCH_BASELINE("/DropDownList", "/PlainList");

constexpr int kFormBenchRows = 500;
constexpr int kDropBenchEntries = 1000;
// The goals: a 500-row layout under 2 ms, the first frame of the opening list under 4 ms.
constexpr double kFormBenchGoalSeconds = 0.002;
constexpr double kDropBenchGoalSeconds = 0.004;

// A view manager that presents modal controllers into a layer over the content, as the window does.
class FormBenchViewManager final : public UIViewManager {
public:
    FormBenchViewManager() {
        root = makeSharedUIView("uiform1-1#UIView", {0, 0}, {1000, 800});
        layer = makeSharedUIView("uiform1-2#UIView", {0, 0}, {1000, 800});
        root->addChild(layer);
        setUIViewManager(this);
    }
    ~FormBenchViewManager() override { setUIViewManager(nullptr); }
    bool setFirstResponder(const std::shared_ptr<UIView>& view) override {
        first = view;
        return true;
    }
    void resignFirstResponder(const std::shared_ptr<UIView>&) override { first.reset(); }
    bool isFirstResponder(const UIView* view) const override { return first.lock().get() == view; }
    UIView* getRootView() const override { return root.get(); }
    UIView* getContentView() const override { return root.get(); }
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller, UIViewController*,
                                    int, AnyData*) override {
        layer->addChild(controller->getView());
        controller->setAppearanceState(AS_WillAppear, nullptr, nullptr);
        top = controller;
    }
    bool dismissModalViewController(bool) override {
        if (!top) {
            return false;
        }
        top->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
        top->getView()->removeFromParent(true);
        top.reset();
        return true;
    }
    bool isTopModalViewController(const UIViewController* controller) const override {
        return top.get() == controller;
    }
    std::shared_ptr<UIView> root;
    std::shared_ptr<UIView> layer;
    std::shared_ptr<UIViewController> top;
    std::weak_ptr<UIView> first;
};

std::uint64_t formBenchMix(std::uint64_t hash, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return (hash ^ bits) * 0x100000001b3ull;
}

// ---- form layout

// Row kinds in turn: button (insets 8/16, 48), checkbox (48), toggle (48), separator 6/6 (2), spacing 12,
// a fixed view of 40 with insets 4/4.
struct FormBenchPlainRow {
    float minimumHeight, top, bottom;
    bool empty;
    float x = 0, y = 0, width = 0, height = 0;
    float itemX = 0, itemY = 0, itemWidth = 0, itemHeight = 0;
};

std::vector<FormBenchPlainRow> formBenchPlainRows() {
    std::vector<FormBenchPlainRow> rows;
    rows.reserve(kFormBenchRows);
    for (int i = 0; i < kFormBenchRows; ++i) {
        switch (i % 6) {
        case 0:
            rows.push_back({48, 8, 16, false});
            break;
        case 1:
        case 2:
            rows.push_back({48, 0, 0, false});
            break;
        case 3:
            rows.push_back({2, 6, 6, false});
            break;
        case 4:
            rows.push_back({48, 0, 12, true});
            break;
        default:
            rows.push_back({40, 4, 4, false});
            break;
        }
    }
    return rows;
}

std::uint64_t formBenchPlainLayout(std::vector<FormBenchPlainRow>& rows, float width) {
    const float wa = width - 64;
    float y = 10;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (FormBenchPlainRow& row : rows) {
        row.x = 32;
        row.y = y;
        row.width = wa;
        row.height = row.empty ? row.bottom : row.top + row.minimumHeight + row.bottom;
        if (!row.empty) {
            row.itemX = 0;
            row.itemY = row.top;
            row.itemWidth = wa;
            row.itemHeight = row.minimumHeight;
        }
        y += row.height;
        hash = formBenchMix(formBenchMix(hash, row.y), row.height);
    }
    return hash;
}

struct FormBenchScreen {
    bench_support::FixedTextContext text;
    std::shared_ptr<UIView> root;
    std::shared_ptr<UIFormView> form;

    FormBenchScreen() {
        setUITextContext(&text);
        root = makeSharedUIView("uiform1-3#UIView", {0, 0}, {700, 800});
        form = makeSharedView<UIFormView>("uiform1-4#UIFormView", math::vec2{0, 0}, UISize{600, 800});
        root->addChild(form);
        for (int i = 0; i < kFormBenchRows; ++i) {
            switch (i % 6) {
            case 0:
                form->addButton(u"Apply");
                break;
            case 1:
                form->addCheckbox(u"Remember");
                break;
            case 2:
                form->addToggle(u"Enabled");
                break;
            case 3:
                form->addSeparator(6, 6);
                break;
            case 4:
                form->addSpacing(12);
                break;
            default:
                form->addView(makeSharedUIView("uiform1-5#UIView", {0, 0}, {100, 40}), {0, 4, 0, 4});
                break;
            }
        }
        root->updateLayout(false);
    }
    ~FormBenchScreen() { setUITextContext(nullptr); }
    std::uint64_t hash() const {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const UIFormView::Row& row : form->getRows()) {
            h = formBenchMix(formBenchMix(h, row.y), row.height);
        }
        return h;
    }
};

void BM_FormView(benchmark::State& state) {
    FormBenchScreen screen;
    float width = 600;
    for (auto _ : state) {
        width = width == 600 ? 601 : 600;
        screen.form->setSize({width, 800});
        screen.root->updateLayout(false);
    }
    state.counters["goalShare"] = benchmark::Counter(
        kFormBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    screen.form->setSize({600, 800});
    screen.root->updateLayout(false);
    bench_support::checkSameResult(state, "form/500", screen.hash());
}

void BM_PlainRows(benchmark::State& state) {
    std::vector<FormBenchPlainRow> rows = formBenchPlainRows();
    float width = 600;
    std::uint64_t hash = 0;
    for (auto _ : state) {
        width = width == 600 ? 601 : 600;
        hash = formBenchPlainLayout(rows, width);
        benchmark::DoNotOptimize(hash);
    }
    state.counters["goalShare"] = benchmark::Counter(
        kFormBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench_support::checkSameResult(state, "form/500", formBenchPlainLayout(rows, 600));
}

// ---- drop-down list of 1,000 entries

std::u16string dropBenchText(int i) {
    return u"Entry " + std::u16string(1, char16_t(u'A' + i % 26)) +
           std::u16string(1, char16_t(u'a' + i / 26 % 26));
}

void BM_DropDownList(benchmark::State& state) {
    bench_support::FixedTextContext text;
    setUITextContext(&text);
    float height = 0;
    {
        FormBenchViewManager manager;
        auto list =
            makeSharedView<UIDropDownList>("uiform1-6#UIDropDownList", math::vec2{100, 100}, UISize{300, 48});
        for (int i = 0; i < kDropBenchEntries; ++i) {
            const std::u16string t = dropBenchText(i);
            list->insertItem(
                makeSharedView<UILabel>("uiform1-7#UILabel", math::vec2{0, 0}, UISize{200, 48}, t.c_str()),
                -1);
        }
        list->selectIndex(kDropBenchEntries / 2);
        manager.root->addChild(list);
        manager.root->updateLayout(false);
        for (auto _ : state) {
            list->openFlyout();
            manager.root->updateLayout(false);
            state.PauseTiming();
            height = list->getFlyout()->getScrollView()->getContentSize().height;
            UIAnimation::manager().stopAllAnimations();
            manager.dismissModalViewController(false);
            UIAnimation::manager().stopAllAnimations(); // the closing ends at once
            list->selectIndex(kDropBenchEntries / 2);
            manager.root->updateLayout(false);
            state.ResumeTiming();
        }
        UIAnimation::manager().stopAllAnimations();
    }
    setUITextContext(nullptr);
    state.counters["goalShare"] = benchmark::Counter(
        kDropBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench_support::checkSameResult(state, "drop/1000", static_cast<std::uint64_t>(height));
}

void BM_PlainList(benchmark::State& state) {
    bench_support::FixedTextContext text;
    setUITextContext(&text);
    float height = 0;
    {
        auto root = makeSharedUIView("uiform1-8#UIView", {0, 0}, {1000, 800});
        std::vector<std::shared_ptr<UILabel>> labels;
        for (int i = 0; i < kDropBenchEntries; ++i) {
            const std::u16string t = dropBenchText(i);
            labels.push_back(
                makeSharedView<UILabel>("uiform1-9#UILabel", math::vec2{0, 0}, UISize{200, 48}, t.c_str()));
        }
        for (auto _ : state) {
            auto list = makeSharedView<UIScrollView>("uiform1-a#UIScrollView", math::vec2{100, 100},
                                                     UISize{220, 500});
            float y = 10;
            for (const std::shared_ptr<UILabel>& label : labels) {
                label->setPosition({10, y});
                list->addChild(label);
                y += 48 + 10;
            }
            list->setContentSize({220, y});
            root->addChild(list);
            root->updateLayout(false);
            state.PauseTiming();
            height = list->getContentSize().height;
            list->removeFromParent(true);
            root->updateLayout(false);
            state.ResumeTiming();
        }
    }
    setUITextContext(nullptr);
    state.counters["goalShare"] = benchmark::Counter(
        kDropBenchGoalSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench_support::checkSameResult(state, "drop/1000", static_cast<std::uint64_t>(height));
}

BENCHMARK(BM_FormView)->Name("FormLayout/FormView")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRows)->Name("FormLayout/PlainRows")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DropDownList)->Name("DropDownOpen/DropDownList")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainList)->Name("DropDownOpen/PlainList")->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ui
