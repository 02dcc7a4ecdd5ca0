#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "timeline/timeline_renderer.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ui {
namespace {

constexpr uint64_t kRendererMinute = 60 * 90000;
constexpr Time64 kRendererOrigin = 90000ULL * 3600 * 24 * 7000;

// A timeline with its time scale drawn by the renderer through the batching canvas, as the view does.
struct RendererFixture {
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    UITimelineRenderer renderer{&text};
    UIBatchingTimelineCanvas batching{renderer};
    UITimelineModel model{kRendererOrigin + 30 * kRendererMinute, 60};
    UITime64Timeline scale;

    RendererFixture() {
        model.setFollowPlayhead(false);
        model.setRenderer(&renderer);
        model.attachCanvas(&batching);
        model.setViewSize(800, 100);
        model.addItem(&scale, 0, 999);
        model.setVisibleRange(kRendererOrigin, kRendererOrigin + 60 * kRendererMinute, true);
        renderer.setDrawContext(&context);
        renderer.setBackground({0.1f, 0.1f, 0.1f, 1});
    }
    ~RendererFixture() { model.removeAllItems(); }
    size_t count(const std::string& name) const {
        return static_cast<size_t>(std::count_if(context.calls.begin(), context.calls.end(),
                                                 [&](const auto& call) { return call.name == name; }));
    }
    void frame() {
        context.calls.clear();
        model.updateFrame(1, true);
    }
};

TEST(TimelineRendererTest, TicksLabelsAndTheirBudget) {
    RendererFixture f;
    f.frame();
    // Background, 5 major and 54 minor ticks, the playhead line (at the centre) and its two grips.
    EXPECT_EQ(f.count("fillRect"), 1u + 59u + 3u);
    EXPECT_EQ(f.context.clips.size(), 1u);
    // Ten labels are asked for, but a frame creates at most two layouts.
    EXPECT_EQ(f.text.created, 2);
    EXPECT_EQ(f.renderer.layoutsCreatedThisFrame(), 2);
    for (int i = 0; i < 10; ++i) {
        f.frame();
    }
    EXPECT_EQ(f.text.created, 10);
    EXPECT_EQ(f.text.drawings.size() >= 10u, true);
}

TEST(TimelineRendererTest, TextCacheKeepsSixteenEntries) {
    RendererFixture f;
    f.renderer.beginFrame();
    for (int i = 0; i < 17; ++i) {
        const std::u16string label = u"label " + std::u16string(1, static_cast<char16_t>(u'a' + i));
        f.renderer.drawText(label.data(), label.size(), 10, 0, 0, 0, 0);
    }
    EXPECT_EQ(f.renderer.cachedLayouts(), 16u);
    EXPECT_EQ(f.renderer.layoutRefs(), 16) << "the seventeenth is destroyed after drawing";
    f.renderer.trimLayouts(true);
    EXPECT_EQ(f.renderer.layoutRefs(), 0);
    // A null bitmap is accepted without changing the count.
    EXPECT_TRUE(f.renderer.unregisterBitmap(0));
    EXPECT_EQ(f.renderer.bitmapRefs(), 0);
}

TEST(TimelineRendererTest, PlayheadInsideAndOutside) {
    RendererFixture f;
    f.model.setPlayhead(kRendererOrigin + 30 * kRendererMinute);
    f.frame();
    EXPECT_EQ(f.count("fillRoundedRect"), 1u) << "the handle";
    EXPECT_EQ(f.renderer.playheadMarker(), UITimelineRect{});
    f.model.setPlayhead(kRendererOrigin + 90 * kRendererMinute);
    f.frame();
    EXPECT_EQ(f.count("fillRoundedRect"), 0u);
    EXPECT_EQ(f.renderer.playheadMarker(), (UITimelineRect{780, 0, 800, 100}))
        << "the marker at the right edge";
}

} // namespace
} // namespace ui
