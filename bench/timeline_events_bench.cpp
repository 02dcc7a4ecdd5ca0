// Timeline: inserting 100,000 and 1,000,000 intervals into our gap-ordered list against a
// std::multimap, and one frame's merged visit of a one-day window holding 100,000 events against a scan of a
// sorted std::vector that merges the same runs; and whole scrolling frames through the batching canvas
// against the same frames drawn directly. Both sides get the same input; each comparison checks once that
// both gave the same result (the ordered events, the reported clusters, or the primitives drawn).

#include "support/peer_compare.h"
#include "ui/timeline/event_node_list.h"
#include "ui/timeline/multi_event_item.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"
#include "ui/timeline/timeline_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

KV_BENCH_PEERS("insertKelvara", "insertPeer");
// The sorted-vector scan and the direct drawing are our own code.
KV_BENCH_BASELINE("visitFrameKelvara", "visitFrameSortedScan");
KV_BENCH_BASELINE("updateFrameKelvara", "updateFrameDirect");

using Interval = std::pair<ui::Time64, ui::Time64>;

constexpr ui::Time64 kTimelineBenchDay = 90000ULL * 86400;
constexpr ui::Time64 kTimelineBenchBase = 90000ULL * 86400 * 9000;
constexpr double kTimelineBenchAxisPixels = 1920;
constexpr double kTimelineBenchMergePixels = 0.8;

// Events of up to 30 s, starts spread over `days` in random order.
std::vector<Interval> timelineBenchEvents(size_t count, ui::Time64 days) {
    std::mt19937_64 random(count);
    std::vector<Interval> events(count);
    for (Interval& e : events) {
        const ui::Time64 start = kTimelineBenchBase + random() % (days * kTimelineBenchDay);
        e = {start, start + random() % (30 * 90000)};
    }
    return events;
}

uint64_t timelineBenchMix(uint64_t hash, uint64_t value) {
    return (hash ^ value) * 0x100000001b3ULL;
}

void insertKelvara(benchmark::State& state) {
    const auto events = timelineBenchEvents(static_cast<size_t>(state.range(0)), 30);
    uint64_t hash = 0;
    for (auto _ : state) {
        ui::UIEventNodeList list(static_cast<uint32_t>(events.size()));
        for (const Interval& e : events) {
            benchmark::DoNotOptimize(list.insert(e.first, e.second));
        }
        hash = 0xcbf29ce484222325ULL;
        for (const ui::UIEventNode* leaf = list.head(); leaf != nullptr; leaf = leaf->next()) {
            hash = timelineBenchMix(timelineBenchMix(hash, leaf->start), leaf->endTime());
        }
    }
    bench_support::checkSameResult(state, "insert/" + std::to_string(state.range(0)), hash);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void insertPeer(benchmark::State& state) {
    const auto events = timelineBenchEvents(static_cast<size_t>(state.range(0)), 30);
    uint64_t hash = 0;
    for (auto _ : state) {
        std::multimap<ui::Time64, ui::Time64> map;
        for (const Interval& e : events) {
            benchmark::DoNotOptimize(map.emplace(e.first, e.second));
        }
        hash = 0xcbf29ce484222325ULL;
        for (const auto& [start, end] : map) {
            hash = timelineBenchMix(timelineBenchMix(hash, start), end);
        }
    }
    bench_support::checkSameResult(state, "insert/" + std::to_string(state.range(0)), hash);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(insertKelvara)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(insertPeer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One frame: a one-day window holding 100,000 events in 2,000 bursts (a few hundred clusters at 1,920
// pixels), inside a week of such days, as the timeline asks for it.
struct TimelineBenchFrame {
    ui::Time64 start = kTimelineBenchBase + 3 * kTimelineBenchDay;
    ui::Time64 end = kTimelineBenchBase + 4 * kTimelineBenchDay;
    double threshold =
        static_cast<double>(kTimelineBenchDay) / kTimelineBenchAxisPixels * kTimelineBenchMergePixels;
};

std::vector<Interval> timelineBenchBursts() {
    std::mt19937_64 random(54);
    std::vector<Interval> events;
    for (ui::Time64 day = 0; day < 7; ++day) {
        const size_t count = day == 3 ? 100000 : 10000;
        for (size_t burst = 0; burst < count / 50; ++burst) {
            const ui::Time64 base =
                kTimelineBenchBase + day * kTimelineBenchDay + random() % kTimelineBenchDay;
            for (int i = 0; i < 50; ++i) {
                const ui::Time64 start = base + random() % (2 * 90000);
                events.emplace_back(start, start + random() % 90000);
            }
        }
    }
    std::shuffle(events.begin(), events.end(), random);
    return events;
}

void visitFrameKelvara(benchmark::State& state) {
    const auto events = timelineBenchBursts();
    ui::UIEventNodeList list(static_cast<uint32_t>(events.size()));
    for (const Interval& e : events) {
        list.insert(e.first, e.second);
    }
    const TimelineBenchFrame frame;
    uint64_t hash = 0;
    size_t clusters = 0;
    for (auto _ : state) {
        hash = 0xcbf29ce484222325ULL;
        clusters =
            list.visitMerged(frame.start, frame.end, frame.threshold, [&hash](const ui::UIEventNode& node) {
                hash = timelineBenchMix(timelineBenchMix(hash, node.start), node.endTime());
            });
    }
    bench_support::checkSameResult(state, "visit", hash);
    state.counters["clusters"] = static_cast<double>(clusters);
}

// The plain way: every event in start order, merging runs and keeping those that touch the window.
void visitFrameSortedScan(benchmark::State& state) {
    auto events = timelineBenchBursts();
    std::sort(events.begin(), events.end());
    const TimelineBenchFrame frame;
    uint64_t hash = 0;
    size_t clusters = 0;
    for (auto _ : state) {
        hash = 0xcbf29ce484222325ULL;
        clusters = 0;
        size_t i = 0;
        while (i < events.size()) {
            ui::Time64 start = events[i].first;
            ui::Time64 end = events[i].second;
            size_t j = i + 1;
            while (j < events.size() && static_cast<double>(static_cast<int64_t>(events[j].first) -
                                                            static_cast<int64_t>(end)) < frame.threshold) {
                end = std::max(end, events[j].second);
                ++j;
            }
            if (!(end < frame.start || start > frame.end)) {
                hash = timelineBenchMix(timelineBenchMix(hash, start), end);
                ++clusters;
            }
            i = j;
        }
        benchmark::DoNotOptimize(hash);
    }
    bench_support::checkSameResult(state, "visit", hash);
    state.counters["clusters"] = static_cast<double>(clusters);
}

BENCHMARK(visitFrameKelvara)->Unit(benchmark::kMicrosecond);
BENCHMARK(visitFrameSortedScan)->Unit(benchmark::kMicrosecond);

// ---- One scrolling frame of a whole timeline (time scale, selection, recordings and event cards over the
// busy day): drawn through the batching canvas into a counting canvas, against the same frame drawn into
// the counting canvas directly. Both must hand over the same primitives (counted and summed, since the
// batches reorder them by kind).

class TimelineBenchCanvas final : public ui::UITimelineCanvas {
public:
    uint64_t primitives = 0;
    uint64_t sum = 0;
    ~TimelineBenchCanvas() override { purgeLabels(); }
    void drawRect(uint64_t a, uint64_t b, float, float, bool) override { add(a + b); }
    // A vertical line counts as the tick the batching canvas turns it into.
    void drawLine(uint64_t a, float, uint64_t b, float) override { add(a == b ? a : a + b); }
    void drawTick(uint64_t a, float, float) override { add(a); }
    ui::UITimelineBitmap registerBitmap(const ui::UITimelineBitmapDesc&) override { return 1; }
    bool drawBitmap(ui::UITimelineBitmap, uint64_t a, float, float, uint32_t, float) override {
        add(a);
        return true;
    }
    ui::UITimelineSize getBitmapSize(ui::UITimelineBitmap) override { return {90, 62}; }
    bool drawIcon(int, uint64_t a, float, float, uint32_t, float) override {
        add(a);
        return true;
    }
    void drawText(const char16_t*, size_t length, uint64_t a, float, float, uint64_t, uint32_t) override {
        add(a + length);
    }

private:
    void add(uint64_t value) {
        ++primitives;
        sum += value;
    }
};

struct TimelineBenchScreen {
    ui::UITimelineModel model{kTimelineBenchBase + 3 * kTimelineBenchDay + kTimelineBenchDay / 2, 24 * 60};
    ui::UITime64Timeline scale;
    ui::UISelectionTimeline selection;
    ui::UIMultiEventTimelineItem recordings{ui::UIMultiEventTimelineItem::Mode::Recordings};
    ui::UIMultiEventTimelineItem events{ui::UIMultiEventTimelineItem::Mode::Events};
    ui::UIEventNodeList slices{200000};
    ui::UIEventNodeList alarms{200000};

    explicit TimelineBenchScreen(ui::UITimelineCanvas& canvas) {
        for (const Interval& e : timelineBenchBursts()) {
            alarms.insert(e.first, e.second);
        }
        for (ui::Time64 t = kTimelineBenchBase; t < kTimelineBenchBase + 7 * kTimelineBenchDay;
             t += 3600 * 90000) {
            slices.insert(t, t + 3500 * 90000);
        }
        model.setFollowPlayhead(false);
        model.attachCanvas(&canvas);
        model.setViewSize(1920, 300);
        model.addItem(&scale, 0, 999);
        model.addItem(&selection, 0, 1000);
        recordings.addList(&slices);
        events.addList(&alarms);
        model.addItem(&recordings, 1, 9);
        model.addItem(&events, 1, 10);
    }
    ~TimelineBenchScreen() { model.removeAllItems(); }
    // One frame of a steady drag: 4 pixels to the right.
    void frame() {
        model.scrollByPixels(4, true);
        model.updateFrame(1.6f, true);
    }
};

void updateFrameKelvara(benchmark::State& state) {
    TimelineBenchCanvas inner;
    ui::UIBatchingTimelineCanvas batching(inner);
    TimelineBenchScreen screen(batching);
    uint64_t frames = 0;
    for (auto _ : state) {
        screen.frame();
        ++frames;
        if (frames % 2000 == 0) {
            screen.model.scrollByPixels(-8000, true);
        }
    }
    TimelineBenchScreen check(batching);
    inner.primitives = inner.sum = 0;
    for (int i = 0; i < 50; ++i) {
        check.frame();
    }
    bench_support::checkSameResult(state, "frame", inner.primitives * 1000003 + inner.sum);
}

void updateFrameDirect(benchmark::State& state) {
    TimelineBenchCanvas inner;
    TimelineBenchScreen screen(inner);
    uint64_t frames = 0;
    for (auto _ : state) {
        screen.frame();
        ++frames;
        if (frames % 2000 == 0) {
            screen.model.scrollByPixels(-8000, true);
        }
    }
    TimelineBenchScreen check(inner);
    inner.primitives = inner.sum = 0;
    for (int i = 0; i < 50; ++i) {
        check.frame();
    }
    bench_support::checkSameResult(state, "frame", inner.primitives * 1000003 + inner.sum);
}

BENCHMARK(updateFrameKelvara)->Unit(benchmark::kMicrosecond);
BENCHMARK(updateFrameDirect)->Unit(benchmark::kMicrosecond);

} // namespace
