#include "ui/text_layouter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ui::UITextLayouter;
using ui::UITextLayoutRequest;

// A text context whose layouts have scripted metrics per layout flags; it records every layout request
// and keeps count of live layouts.
class ScriptedTextContext final : public UITextContext {
public:
    void destroyAllTextLayouts() override {}
    void purgeTextLayouts() override {}
    bool findCustomFont(const char*, const std::int32_t*, const float*, int) override { return false; }
    const UIFont* getFont(std::int32_t fontClass, float size) override {
        font.fontClass = fontClass;
        font.size = size;
        return &font;
    }
    float getFontSize(const UIFont* f) const override { return f != nullptr ? f->size : 0; }
    void setFallbackFont(const UIFont*, std::int32_t, std::uint32_t, std::uint32_t) override {}

    TextLayout* createTextLayout(const char16_t* text, std::uint32_t length, const UIFont*,
                                 const TextLayoutParams& params) override {
        requests.push_back({std::u16string(text, length), params});
        if (refuseFlags.count(params.flags) != 0) {
            return nullptr;
        }
        ++live;
        auto* layout = reinterpret_cast<TextLayout*>(0x1000 + requests.size());
        layoutFlags[layout] = params.flags;
        return layout;
    }
    void destroyTextLayout(TextLayout* layout) override {
        ASSERT_EQ(layoutFlags.count(layout), 1u);
        layoutFlags.erase(layout);
        --live;
    }
    TextLayoutMetrics getTextLayoutMetrics(const TextLayout* layout) const override {
        const auto found = layoutFlags.find(const_cast<TextLayout*>(layout));
        return found != layoutFlags.end() ? metricsByFlags.at(found->second) : TextLayoutMetrics{};
    }
    void drawTextLayout(TextLayout*, float, float, const float*, UIDrawContext*) override {}
    int getGlyphPositions(TextLayout*, int, int, UIRect*, int) override { return 0; }
    int hitTestTextLayout(TextLayout*, float, float, UIRect*) override { return -1; }

    struct Request {
        std::u16string text;
        TextLayoutParams params;
    };
    std::vector<Request> requests;
    std::map<std::uint32_t, TextLayoutMetrics> metricsByFlags;
    std::map<TextLayout*, std::uint32_t> layoutFlags;
    std::map<std::uint32_t, bool> refuseFlags;
    int live = 0;
    UIFont font;
};

constexpr std::uint32_t kSingle = TextLayoutFlags::SingleLine;
constexpr std::uint32_t kSingleEllipsis = TextLayoutFlags::SingleLine | TextLayoutFlags::Ellipsis;
constexpr std::uint32_t kWrapped = 0;
constexpr std::uint32_t kWrappedTruncated = TextLayoutFlags::Ellipsis;

class TextLayouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.metricsByFlags[kSingle] = {0.4f, 1.6f, 80.2f, 18.0f, 1};
        context.metricsByFlags[kSingleEllipsis] = {0.4f, 1.6f, 49.0f, 18.0f, 1};
        context.metricsByFlags[kWrapped] = {0, 0, 60.0f, 54.5f, 3};
        context.metricsByFlags[kWrappedTruncated] = {0, 0, 60.0f, 36.0f, 2};
    }

    UITextLayoutRequest singleLine(float maxWidth) {
        UITextLayoutRequest request;
        request.maxWidth = maxWidth;
        request.fontStyle = 1;
        request.horizontalAlignment = TextLayoutAlign::Center;
        request.verticalAlignment = TextLayoutAlign::End;
        return request;
    }

    ScriptedTextContext context;
    const std::u16string text = u"Camera 12";
};

TEST_F(TextLayouterTest, OneLineLabelKeepsItsLayoutWhileItFitsAndTruncatesWhenItShrinks) {
    UITextLayouter layouter(&context);
    TextLayout* first = layouter.layout(text.data(), 9, singleLine(200));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(context.requests.size(), 1u);
    EXPECT_EQ(context.requests[0].params.flags, kSingle);
    EXPECT_EQ(context.requests[0].params.horizontalAlign, TextLayoutAlign::Center);
    EXPECT_EQ(context.requests[0].params.verticalAlign, TextLayoutAlign::End);
    EXPECT_EQ(context.font.fontClass, 1);
    // Whole pixels: x 0.4 + width 80.2 gives left 0 and right 81.
    EXPECT_EQ(layouter.bounds().left, 0.0f);
    EXPECT_EQ(layouter.bounds().right, 81.0f);
    EXPECT_EQ(layouter.bounds().top, 1.0f);
    EXPECT_EQ(layouter.bounds().bottom, 19.0f);
    EXPECT_EQ(layouter.lineCount(), 1u);

    // Growing, or shrinking no further than the bounds: the same layout, no new request.
    EXPECT_EQ(layouter.layout(text.data(), 9, singleLine(400)), first);
    EXPECT_EQ(layouter.layout(text.data(), 9, singleLine(81)), first);
    EXPECT_EQ(context.requests.size(), 1u);

    // Shrinking below the text: laid out plainly, then again with an ellipsis.
    ASSERT_NE(layouter.layout(text.data(), 9, singleLine(50)), nullptr);
    ASSERT_EQ(context.requests.size(), 3u);
    EXPECT_EQ(context.requests[2].params.flags, kSingleEllipsis);
    EXPECT_TRUE(layouter.isTruncated());
    EXPECT_EQ(layouter.bounds().right, 49.0f);
    EXPECT_EQ(context.live, 1);

    // A truncated layout is never reused: growing again gives the full text back.
    ASSERT_NE(layouter.layout(text.data(), 9, singleLine(400)), nullptr);
    EXPECT_EQ(context.requests.back().params.flags, kSingle);
    EXPECT_FALSE(layouter.isTruncated());
    EXPECT_EQ(layouter.bounds().right, 81.0f);

    // Force lays out again even when the layout would fit.
    layouter.layout(text.data(), 9, [&] {
        UITextLayoutRequest request = singleLine(400);
        request.force = true;
        return request;
    }());
    EXPECT_EQ(context.requests.size(), 5u);
    EXPECT_EQ(context.live, 1);
}

TEST_F(TextLayouterTest, FallbackModes) {
    struct Case {
        const char* what;
        bool multiLine;
        std::u16string text;
        TextLayoutMetrics plain;
        float maxWidth, maxHeight;
        std::uint32_t finalFlags;
    };
    const Case cases[] = {
        {"single line with a line break",
         false,
         u"two\nrows",
         {0, 0, 30, 36, 2},
         500,
         FLT_MAX,
         kSingleEllipsis},
        {"one character never truncates", false, u"W", {0, 0, 90, 18, 1}, 50, FLT_MAX, kSingle},
        {"wrapped text taller than allowed",
         true,
         u"a b c d e f",
         {0, 0, 60, 54.5f, 3},
         100,
         40,
         kWrappedTruncated},
        {"wrapped text wider than allowed",
         true,
         u"abcdefghijk",
         {0, 0, 120, 18, 1},
         100,
         FLT_MAX,
         kWrappedTruncated},
        {"wrapped text that fits", true, u"a b c", {0, 0, 60, 54.5f, 3}, 100, 60, kWrapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.requests.clear();
        context.metricsByFlags[c.multiLine ? kWrapped : kSingle] = c.plain;
        UITextLayouter layouter(&context);
        UITextLayoutRequest request;
        request.multiLine = c.multiLine;
        request.maxWidth = c.maxWidth;
        request.maxHeight = c.maxHeight;
        ASSERT_NE(layouter.layout(c.text.data(), static_cast<std::uint32_t>(c.text.size()), request),
                  nullptr);
        EXPECT_EQ(context.requests.back().params.flags, c.finalFlags);
        EXPECT_EQ(context.requests.back().params.maxHeight, c.maxHeight);
        EXPECT_EQ(layouter.isTruncated(), c.finalFlags != context.requests.front().params.flags);
        layouter.reset();
        EXPECT_EQ(context.live, 0);
    }
}

TEST_F(TextLayouterTest, EmptyResultsAndRefusals) {
    UITextLayouter layouter(&context);
    ASSERT_NE(layouter.layout(text.data(), 9, singleLine(200)), nullptr);
    TextLayout* kept = layouter.currentLayout();

    // Negative sizes are refused without touching the current layout.
    EXPECT_EQ(layouter.layout(text.data(), 9, singleLine(-1)), nullptr);
    EXPECT_EQ(layouter.currentLayout(), kept);

    // An empty text (zero-sized metrics) resets the layouter.
    context.metricsByFlags[kSingle] = {0, 0, 0, 18, 0};
    UITextLayoutRequest forced = singleLine(200);
    forced.force = true;
    EXPECT_EQ(layouter.layout(u"", 0, forced), nullptr);
    EXPECT_EQ(layouter.currentLayout(), nullptr);
    EXPECT_EQ(layouter.bounds().right, 0.0f);
    EXPECT_EQ(context.live, 0);

    // No layout from the context, plainly or in the fallback mode: null and no layout, never a stop.
    context.metricsByFlags[kSingle] = {0, 0, 300, 18, 1};
    for (const std::uint32_t refused : {kSingle, kSingleEllipsis}) {
        context.refuseFlags = {{refused, true}};
        EXPECT_EQ(layouter.layout(text.data(), 9, forced), nullptr);
        EXPECT_EQ(layouter.currentLayout(), nullptr);
        EXPECT_FALSE(layouter.isTruncated());
        EXPECT_EQ(context.live, 0);
    }
}

} // namespace
