#include "support/mono_text_context.h"
#include "support/recording_draw_context.h"
#include "timeline/timeline_renderer.h"
#include "ui/date_format.h"
#include "ui/icon_glyphs.h"
#include "ui/style.h"
#include "ui/timeline/selection_item.h"
#include "ui/timeline/time_scale_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Pictures are only their handles: a draw records its destination and source rectangles.
class PictureGraphics final : public UIGraphicsContext {
public:
    struct Draw {
        UIRect destination;
        UIRect source;
    };
    void releaseBitmap(UIBitmapHandle) override { ++released; }
    void getBitmapPixelSize(UIBitmapHandle, std::uint32_t* width, std::uint32_t* height) const override {
        *width = 64;
        *height = 48;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle) override { return nullptr; }
    UIBitmapHandle createBitmapFromPixels(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint32_t*,
                                          float, float) override {
        return reinterpret_cast<UIBitmapHandle>(static_cast<std::uintptr_t>(++created));
    }
    void drawBitmap(UIBitmapHandle, const UIRect& destination, float, const UIRect& source, std::uint32_t,
                    UIDrawContext*) override {
        draws.push_back({destination, source});
    }
    int created = 0;
    int released = 0;
    std::vector<Draw> draws;
};

// The renderer alone in pixel mode, drawing primitives straight onto the recording context.
struct PrimitiveFixture {
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    PictureGraphics graphics;
    UITimelineRenderer renderer{&text};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4, 0x80);

    PrimitiveFixture() {
        context.bindGraphicsContext(&graphics);
        renderer.setDrawContext(&context);
        renderer.setPixelMode(true);
    }
    UITimelineBitmapDesc picture(int32_t format, uint64_t pitch = 64 * 4) const {
        return {format, pitch, 64, 48, pixels.data(), 0.5f};
    }
    std::vector<testing_support::RecordingDrawContext::Call> callsNamed(const std::string& name) const {
        std::vector<testing_support::RecordingDrawContext::Call> out;
        std::copy_if(context.calls.begin(), context.calls.end(), std::back_inserter(out),
                     [&](const auto& call) { return call.name == name; });
        return out;
    }
};

// Only BGRA pictures with whole rows are taken; the record's scale is the renderer's times the picture's,
// and a mirrored picture is flipped along the axis in layout 1 and across it in layout 3.
TEST(TimelineRendererTest, BitmapsAreBgraScaledAndMirrored) {
    PrimitiveFixture f;
    EXPECT_EQ(f.renderer.registerBitmap(f.picture(2)), 0u) << "RGBA";
    EXPECT_EQ(f.renderer.registerBitmap(f.picture(1)), 0u);
    EXPECT_EQ(f.renderer.registerBitmap(f.picture(UITimelineRenderer::kBitmapFormatBGRA, 64 * 4 - 1)), 0u);
    EXPECT_EQ(f.graphics.created, 0);
    EXPECT_EQ(f.renderer.bitmapRefs(), 0);

    f.renderer.setScale(4);
    const UITimelineBitmap bitmap =
        f.renderer.registerBitmap(f.picture(UITimelineRenderer::kBitmapFormatBGRA));
    ASSERT_NE(bitmap, 0u);
    EXPECT_EQ(f.renderer.getBitmapSize(bitmap), (UITimelineSize{128, 96}));
    EXPECT_FALSE(f.renderer.setBitmapMirrored(0, true));
    ASSERT_TRUE(f.renderer.setBitmapMirrored(bitmap, true));

    struct Case {
        int orientation;
        bool mirrored;
        UIRect source; // top, left, bottom, right
    };
    const Case cases[] = {{0, true, {0, 0, 1, 1}},
                          {1, true, {0, 1, 1, 0}},
                          {3, true, {1, 0, 0, 1}},
                          {2, true, {0, 0, 1, 1}},
                          {1, false, {0, 0, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        f.renderer.setBitmapMirrored(bitmap, c.mirrored);
        f.renderer.setOrientationTransform(c.orientation, 800, 600);
        f.graphics.draws.clear();
        ASSERT_TRUE(f.renderer.drawBitmap(bitmap, 100, 10, 0.5f, 0, 0));
        ASSERT_EQ(f.graphics.draws.size(), 1u);
        const UIRect& source = f.graphics.draws[0].source;
        EXPECT_EQ(source.left, c.source.left);
        EXPECT_EQ(source.right, c.source.right);
        EXPECT_EQ(source.top, c.source.top);
        EXPECT_EQ(source.bottom, c.source.bottom);
    }
    EXPECT_TRUE(f.renderer.unregisterBitmap(bitmap));
    EXPECT_EQ(f.renderer.bitmapRefs(), 0);
}

// The placeholder card is a box in palette style 27 with glyph 71 in style 18; the selection's label icons
// are seven-point polygons in style 28; nothing is drawn for kind 0 or a point before the axis or above the
// rows. A backing is filled first in the current colour.
TEST(TimelineRendererTest, IconsByKind) {
    PrimitiveFixture f;
    f.renderer.setColor(UITimelineColour{0.5f, 0.2f, 0.4f, 0.6f});
    const char16_t* glyph = getIconGlyph(71);

    ASSERT_TRUE(f.renderer.drawIcon(1, 100, 10, 1, 0, 4));
    const auto boxes = f.callsNamed("fillRoundedRect");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NEAR(boxes[0].color.a, 0.5f, 0.01f) << "the backing in the current colour";
    EXPECT_NEAR(boxes[0].color.r, 0.2f, 0.01f);
    const UIColor card = UIStyle::getColor(27);
    EXPECT_NEAR(boxes[1].color.r, card.r, 0.01f);
    EXPECT_NEAR(boxes[1].color.a, card.a * 0.5f, 0.01f) << "the card's alpha follows the current colour";
    EXPECT_NEAR(boxes[1].rect.right - boxes[1].rect.left, 90, 0.01f);
    EXPECT_NEAR(boxes[1].rect.bottom - boxes[1].rect.top, 62, 0.01f);
    const auto glyphs = f.text.drawingsOf(glyph);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].fontStyle, 19);
    EXPECT_NEAR(glyphs[0].color[0], UIStyle::getColor(18).r, 0.01f);

    for (const int kind : {2, 3}) {
        SCOPED_TRACE(kind);
        f.context.calls.clear();
        ASSERT_TRUE(f.renderer.drawIcon(kind, 100, 10, 2, kTimelineAnchorCentreX, 0));
        const auto fills = f.callsNamed("fillPolygon");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(f.callsNamed("strokePolygon").size(), 1u);
        EXPECT_NEAR(fills[0].color.g, UIStyle::getColor(28).g, 0.01f);
        EXPECT_TRUE(f.callsNamed("fillRoundedRect").empty()) << "no backing";
    }
    EXPECT_EQ(f.context.livePolygons(), 0);

    f.context.calls.clear();
    EXPECT_FALSE(f.renderer.drawIcon(0, 100, 10, 1, 0, 4));
    EXPECT_FALSE(f.renderer.drawIcon(1, 100, -1, 1, 0, 4));
    EXPECT_FALSE(f.renderer.drawIcon(2, UITimelineCanvas::pixelToPosition(-3), 10, 1, 0, 0));
    EXPECT_TRUE(f.context.calls.empty());
}

TEST(TimelineRendererDeathTest, AScaleOfZeroIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PrimitiveFixture f;
            f.renderer.drawIcon(1, 100, 10, 0, 0, 0);
        },
        "scale > 0.0f");
    EXPECT_DEATH(
        {
            PrimitiveFixture f;
            f.renderer.drawBitmap(1, 100, 10, -1, 0, 0);
        },
        "scale > 0.0f");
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

std::u16string rendererTimeText(Time64 time, const char16_t* pattern) {
    char16_t buffer[64];
    return {buffer, formatTime64Localized(time, pattern, buffer, 64)};
}

// Outside the range the marker carries the arrow "9" (before) or ":" (after); the rotated layouts add the
// playhead's time beside it and show it in a box on the dragged playhead.
TEST(TimelineRendererTest, PlayheadMarkerGlyphsAndTime) {
    struct Case {
        int orientation;
        Time64 playhead;
        bool grabbed;
        const char16_t* glyph; // null: none
        bool time;
    };
    const Case cases[] = {
        {0, kRendererOrigin + 90 * kRendererMinute, false, u":", false},
        {0, kRendererOrigin - 30 * kRendererMinute, false, u"9", false},
        {0, kRendererOrigin + 30 * kRendererMinute, true, nullptr, false},
        {1, kRendererOrigin - 30 * kRendererMinute, false, u"9", true},
        {2, kRendererOrigin + 90 * kRendererMinute, false, u":", true},
        {1, kRendererOrigin + 30 * kRendererMinute, true, nullptr, true},
        {1, kRendererOrigin + 30 * kRendererMinute, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " grabbed " << c.grabbed);
        RendererFixture f;
        f.model.setOrientation(c.orientation);
        f.model.setViewSize(c.orientation == 0 ? 800.0f : 300.0f, c.orientation == 0 ? 100.0f : 800.0f);
        f.model.setVisibleRange(kRendererOrigin, kRendererOrigin + 60 * kRendererMinute, true);
        f.model.setPlayhead(c.playhead);
        f.renderer.setPlayheadGrabbed(c.grabbed);
        // The scale's labels share the budget of two new layouts a frame.
        for (int i = 0; i < 12; ++i) {
            f.frame();
        }
        f.text.drawings.clear();
        f.frame();
        const std::u16string time = rendererTimeText(c.playhead, f.renderer.labelPattern());
        ASSERT_GT(time.size(), 8u);
        EXPECT_EQ(f.text.drawingsOf(u"9").size(), c.glyph != nullptr && *c.glyph == u'9' ? 1u : 0u);
        EXPECT_EQ(f.text.drawingsOf(u":").size(), c.glyph != nullptr && *c.glyph == u':' ? 1u : 0u);
        EXPECT_EQ(f.text.drawingsOf(time).size(), c.time ? 1u : 0u);
        // The dragged playhead's box: 120 across the rows (view x here), 20 along the axis.
        const bool box = c.grabbed && c.orientation == 1;
        const auto outlines =
            std::count_if(f.context.calls.begin(), f.context.calls.end(), [](const auto& call) {
                return call.name == "strokeRect" &&
                       std::fabs(call.rect.right - call.rect.left - 120) < 0.5f &&
                       std::fabs(call.rect.bottom - call.rect.top - 20) < 0.5f;
            });
        EXPECT_EQ(outlines, box ? 1 : 0);
    }
}

} // namespace
} // namespace ui
