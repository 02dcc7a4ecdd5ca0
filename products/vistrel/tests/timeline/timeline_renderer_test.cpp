#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "timeline/timeline_renderer.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
        renderer.loadFont(renderer.fontSize());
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

// A row that asks for the same labels every frame, as the time scale does.
struct LabelRow final : UITimelineItem {
    struct Label {
        std::u16string text;
        uint32_t anchor = 0;
    };
    std::vector<Label> labels;
    float getHeight() const override { return 20; }
    void draw(UITimelineCanvas& canvas) override {
        for (const Label& label : labels) {
            canvas.drawText(label.text.data(), label.text.size(), kRendererOrigin + kRendererMinute, 0, 0, 0,
                            label.anchor);
        }
    }
};

std::vector<LabelRow::Label> rendererLabels(int count) {
    std::vector<LabelRow::Label> labels;
    for (int i = 0; i < count; ++i) {
        labels.push_back({u"label " + std::u16string(1, static_cast<char16_t>(u'a' + i))});
    }
    return labels;
}

// The renderer's text-layout cache alone: one row of labels, drawn frame by frame through the batching
// canvas with the canvas clock running.
struct LayoutCacheFixture {
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    UITimelineRenderer renderer{&text};
    UIBatchingTimelineCanvas batching{renderer};
    UITimelineModel model{kRendererOrigin + 30 * kRendererMinute, 60};
    LabelRow row;

    LayoutCacheFixture() {
        model.setFollowPlayhead(false);
        model.setRenderer(&renderer);
        model.attachCanvas(&batching);
        model.setViewSize(800, 100);
        model.addItem(&row, 0, 1);
        model.setVisibleRange(kRendererOrigin, kRendererOrigin + 60 * kRendererMinute, true);
        renderer.setDrawContext(&context);
        renderer.loadFont(renderer.fontSize());
    }
    ~LayoutCacheFixture() { model.removeAllItems(); }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            model.updateFrame(1, true);
        }
    }
    // Draws `count` labels until each one is laid out (two a frame).
    void fill(int count) {
        row.labels = rendererLabels(count);
        frames((count + 1) / 2);
    }
};

TEST(TimelineRendererTest, CachedLayoutsAreReusedAndTheSeventeenthIsDrawnOnce) {
    LayoutCacheFixture f;
    f.fill(16);
    EXPECT_EQ(f.text.created, 16);
    EXPECT_EQ(f.renderer.cachedLayouts(), 16u);
    f.frames(3);
    EXPECT_EQ(f.text.created, 16) << "known labels keep their layouts";
    EXPECT_EQ(f.text.drawingsOf(u"label p").size(), 4u);

    // The same text at another anchor is another entry: the cache is full, so it is laid out for its one
    // drawing and destroyed, every frame again.
    f.row.labels.push_back({u"label a", kTimelineAnchorRight});
    f.text.drawings.clear();
    f.frames(1);
    EXPECT_EQ(f.text.created, 17);
    EXPECT_EQ(f.text.drawingsOf(u"label a").size(), 2u);
    EXPECT_EQ(f.renderer.cachedLayouts(), 16u);
    EXPECT_EQ(f.renderer.layoutRefs(), 16);
    EXPECT_EQ(f.text.liveLayouts(), 16u);
    f.frames(1);
    EXPECT_EQ(f.text.created, 18);
    EXPECT_EQ(f.text.liveLayouts(), 16u);
}

// A full cache keeps what the frame used and lets the least recently used others go, nine at a time; a
// cache with room keeps unused entries until a trim cycle of 900 frames has passed.
TEST(TimelineRendererTest, UnusedLayoutsAreTrimmed) {
    LayoutCacheFixture f;
    f.fill(16);
    f.row.labels.resize(4);
    f.frames(1);
    EXPECT_EQ(f.renderer.cachedLayouts(), 7u);
    EXPECT_EQ(f.text.liveLayouts(), 7u);
    f.frames(1);
    EXPECT_EQ(f.renderer.cachedLayouts(), 7u) << "only a full cache trims at once";
    EXPECT_EQ(f.text.created, 16) << "the labels in use were kept";

    LayoutCacheFixture g;
    g.fill(8);
    g.row.labels.resize(2);
    g.frames(800);
    EXPECT_EQ(g.renderer.cachedLayouts(), 8u);
    g.frames(200);
    EXPECT_EQ(g.renderer.cachedLayouts(), 2u);
    EXPECT_EQ(g.renderer.layoutRefs(), 2);
    EXPECT_EQ(g.text.created, 8);
}

// Every change of the current font, a graphics reset (a negative frame time) and dropping the font empty
// the cache; without a font nothing is laid out or drawn.
TEST(TimelineRendererTest, FontChangesEmptyTheCache) {
    LayoutCacheFixture f;
    f.fill(4);
    ASSERT_EQ(f.renderer.cachedLayouts(), 4u);
    EXPECT_EQ(f.renderer.fontRefs(), 1);
    const uint64_t regular = f.renderer.currentFont();
    EXPECT_EQ(regular, reinterpret_cast<uint64_t>(f.text.getFont(7, 12)));

    f.renderer.loadFont(12);
    EXPECT_EQ(f.renderer.cachedLayouts(), 4u) << "the font has that size already";
    f.renderer.loadFont(8);
    EXPECT_EQ(f.renderer.cachedLayouts(), 0u);
    EXPECT_EQ(f.renderer.layoutRefs(), 0);
    EXPECT_EQ(f.text.liveLayouts(), 0u);
    EXPECT_EQ(f.renderer.fontRefs(), 1);
    EXPECT_EQ(f.renderer.currentFont(), reinterpret_cast<uint64_t>(f.text.getFont(7, 8)));
    f.frames(2);
    EXPECT_EQ(f.text.created, 8);

    f.renderer.advanceFrame(-1);
    f.renderer.beginFrame();
    EXPECT_EQ(f.renderer.cachedLayouts(), 0u) << "a negative frame time resets";
    f.renderer.endFrame();

    f.renderer.dropFont();
    EXPECT_EQ(f.renderer.fontRefs(), 0);
    EXPECT_EQ(f.renderer.currentFont(), 0u);
    f.renderer.setDrawContext(&f.context);
    f.text.drawings.clear();
    f.frames(2);
    EXPECT_EQ(f.renderer.cachedLayouts(), 0u);
    EXPECT_TRUE(f.text.drawings.empty());
    EXPECT_EQ(f.text.created, 8);

    // A font let go by its handle leaves no current font; a handle never handed out changes nothing.
    f.renderer.loadFont(12);
    f.renderer.releaseFont(regular + 1);
    EXPECT_EQ(f.renderer.fontRefs(), 1);
    f.renderer.releaseFont(f.renderer.currentFont());
    EXPECT_EQ(f.renderer.fontRefs(), 0);
    EXPECT_EQ(f.renderer.currentFont(), 0u);
}

TEST(TimelineRendererTest, TextsAreCutTo255Units) {
    LayoutCacheFixture f;
    const std::u16string longText(300, u'x');
    f.renderer.beginFrame();
    f.renderer.drawText(longText.data(), longText.size(), kRendererOrigin, 0, 0, 0, 0);
    ASSERT_EQ(f.text.drawings.size(), 1u);
    EXPECT_EQ(f.text.drawings[0].text, std::u16string(255, u'x'));
    UITimelineTextLayout* layout = f.renderer.createTextLayout(longText.data(), longText.size(), 0);
    f.renderer.drawTextLayout(layout, kRendererOrigin, 0, 0, 0);
    EXPECT_EQ(f.text.drawings.back().text, std::u16string(255, u'x'));
    f.renderer.releaseTextLayout(layout);
    f.renderer.endFrame();
    EXPECT_EQ(f.renderer.layoutRefs(), 1) << "the cached entry";
}

TEST(TimelineRendererDeathTest, ALayoutLeftAtDestructionIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testing_support::MonoTextContext text;
            UITimelineRenderer renderer{&text};
            renderer.loadFont(12);
            (void)renderer.createTextLayout(u"left", 4, 0);
        },
        "layoutRefs == 0");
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
