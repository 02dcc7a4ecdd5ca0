// Scrolling a 10,000-row table by one screen per frame. Ours is UITableView: a record per row, cells for the
// visible rows plus one, taken from its reuse pool by the data source. The baseline is a plain list view that
// makes a fresh view for every visible row on every frame and drops the old ones (no pool, no records: the
// rows' places are computed from the fixed height). Both show the same rows; the sum of the rows on screen
// over the first 200 frames is compared once. Counters: "frameShare" (CPU per frame as a share of a 16.7 ms
// frame) and "cellsCreatedPerFrame" (near zero for ours once the pool is warm).

#include "support/peer_compare.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/view.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/TableView", "/PlainList");

constexpr int kTableRows = 10000;
constexpr float kTableRowHeight = 44;
constexpr UISize kTableSize{320, 480};
constexpr double kTableFrameSeconds = 1.0 / 60.0;
constexpr int kTableCheckedFrames = 200;

class BenchRows final : public IUITableViewDataSource, public IUITableViewDelegate {
public:
    int numberOfRowsInSection(int) override { return kTableRows; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int, bool) override {
        return table.dequeueReusableCell(0);
    }
    float heightForRow(int) override { return kTableRowHeight; }
};

// The next frame's offset: one screen further, back to the top after the end.
float nextOffset(float offset) {
    const float end = -(kTableRows * kTableRowHeight - kTableSize.height);
    const float next = offset - kTableSize.height;
    return next < end ? 0.0f : next;
}

void reportFrame(benchmark::State& state, std::uint64_t created) {
    state.counters["frameShare"] = benchmark::Counter(
        kTableFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cellsCreatedPerFrame"] =
        static_cast<double>(created) / static_cast<double>(state.iterations());
}

void BM_TableView(benchmark::State& state) {
    BenchRows rows;
    auto table = std::make_shared<UITableView>(math::vec2{0, 0}, kTableSize);
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    table->updateLayout(false);
    // Warm the pool over one pass of a few screens.
    float offset = 0;
    for (int i = 0; i < 4; ++i) {
        offset = nextOffset(offset);
        table->setContentOffset({0, offset}, false, true);
    }
    table->setContentOffset({0, 0}, false, true);
    offset = 0;
    const std::size_t createdBefore = table->createdCellCount();
    std::uint64_t shownSum = 0;
    int frame = 0;
    for (auto _ : state) {
        offset = nextOffset(offset);
        table->setContentOffset({0, offset}, false, true);
        table->updateLayout(false);
        if (frame < kTableCheckedFrames) {
            for (int r = table->firstVisibleRow(); r <= table->lastVisibleRow(); ++r) {
                shownSum += table->visibleCellForRow(r) != nullptr ? static_cast<std::uint64_t>(r) : 0;
            }
        }
        if (++frame == kTableCheckedFrames) {
            bench_support::checkSameResult(state, "rows200", shownSum);
        }
    }
    reportFrame(state, table->createdCellCount() - createdBefore);
}

// The plain list: a container view whose content is rebuilt from fresh row views every frame.
void BM_PlainList(benchmark::State& state) {
    auto list = std::make_shared<UIView>(math::vec2{0, 0}, kTableSize);
    auto content =
        std::make_shared<UIView>(math::vec2{0, 0}, UISize{kTableSize.width, kTableRows * kTableRowHeight});
    list->addChild(content);
    list->updateLayout(false);
    float offset = 0;
    std::uint64_t created = 0;
    std::uint64_t shownSum = 0;
    int frame = 0;
    for (auto _ : state) {
        offset = nextOffset(offset);
        content->setPosition({0, offset});
        content->removeAllChildren(false);
        // The first row whose bottom reaches the top edge, as the table counts it.
        const int first = std::max(0, static_cast<int>(std::ceil(-offset / kTableRowHeight)) - 1);
        int last = first;
        while (last < kTableRows - 1 &&
               offset + static_cast<float>(last) * kTableRowHeight < kTableSize.height) {
            ++last;
        }
        for (int r = first; r <= last; ++r) {
            auto row = std::make_shared<UIView>(math::vec2{0, static_cast<float>(r) * kTableRowHeight},
                                                UISize{kTableSize.width, kTableRowHeight});
            content->addChild(row);
            ++created;
            if (frame < kTableCheckedFrames) {
                shownSum += static_cast<std::uint64_t>(r);
            }
        }
        list->updateLayout(false);
        if (++frame == kTableCheckedFrames) {
            bench_support::checkSameResult(state, "rows200", shownSum);
        }
    }
    reportFrame(state, created);
}

} // namespace
} // namespace ui

BENCHMARK(ui::BM_TableView)->Name("TableScroll10000/TableView")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ui::BM_PlainList)->Name("TableScroll10000/PlainList")->Unit(benchmark::kMicrosecond)->MinTime(0.5);
