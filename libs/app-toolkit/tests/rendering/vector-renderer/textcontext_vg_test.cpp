#include "app/rendering/vector-renderer/font_table.h"
#include "support/app_text_context.h"
#include "support/cpu_text_target.h"
#include "support/recording_draw_context.h"
#include "support/recording_heap.h"

#include "ui/draw_context.h"
#include "ui/localized_strings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The application's fonts, opened by absolute path from the build's data folder, on a CPU text target with
// a device pixel ratio of 2.
class TextContextTest : public ::testing::Test {
protected:
    TextLayout* layout(const std::u16string& text, const UIFont* font, const TextLayoutParams& params = {}) {
        return context->createTextLayout(text.data(), static_cast<std::uint32_t>(text.size()), font, params);
    }

    std::string rowText(const TextLayout* l, std::size_t row) {
        return std::string(l->text.view().substr(l->rows[row].start, l->rows[row].end - l->rows[row].start));
    }

    testing_support::CpuTextTarget target{800, 200, 2.0f};
    testing_support::AppTextContext context{&target};
    testing_support::RecordingDrawContext visible;
};

TEST_F(TextContextTest, FontsAndClassesAreRegistered) {
    for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
        EXPECT_NE(context->getFont(c, 0)->handle, vg_rs::kInvalidFontHandle) << "class " << c;
    }
    // The collections register their faces (at most four), none of them a "Mono" face.
    EXPECT_GT(context->entryFaceCount(app::kCjkRegularFontFile), 0);
    EXPECT_LE(context->entryFaceCount(app::kCjkRegularFontFile), 4);
    for (int id = 0; id < target.stash().fontCount(); ++id) {
        EXPECT_EQ(std::string(target.stash().font(id)->name).find("Mono"), std::string::npos);
    }
    // Text fonts take icons first, then CJK faces.
    const vg::GlyphLookup icon = target.stash().findGlyphIndex(context->getFont(1, 0)->handle, 0xE212);
    EXPECT_EQ(icon.font->id, context->getFont(10, 0)->handle);
    EXPECT_FLOAT_EQ(icon.verticalOffset, 141.0f);
    // The CJK faces are read only once text needs one of their glyphs.
    const int firstCjk = target.stash().fontCount() - context->entryFaceCount(app::kCjkRegularFontFile) -
                         context->entryFaceCount(app::kCjkBoldFontFile);
    for (int id = firstCjk; id < target.stash().fontCount(); ++id) {
        EXPECT_EQ(target.stash().font(id)->face, nullptr) << target.stash().font(id)->name;
    }
    const vg::GlyphLookup han = target.stash().findGlyphIndex(context->getFont(4, 0)->handle, 0x6F22);
    EXPECT_NE(han.glyphIndex, 0u);
    EXPECT_GE(han.font->id, firstCjk);
    EXPECT_NE(han.font->face, nullptr);
}

// The text fonts, like the CJK faces, are read only once text needs them: a screen in one weight keeps
// none of the other weights' tables in memory.
TEST_F(TextContextTest, TextFontsOpenWhenTextFirstNeedsThem) {
    auto openClasses = [&](int textFile) {
        for (int c = 0; c < EFontClass::BuiltInCount; ++c) {
            const int file = app::fontClassInfo(c).fontFile;
            if (file >= app::kFirstTextFontFile && file <= app::kLastTextFontFile) {
                EXPECT_EQ(target.stash().font(context->getFont(c, 0)->handle)->face != nullptr,
                          file == textFile)
                    << "class " << c;
            }
        }
    };
    openClasses(-1);
    TextLayout* l = layout(u"Kelvara", context->getFont(1, 0));
    ASSERT_NE(l, nullptr);
    EXPECT_GT(context->getTextLayoutMetrics(l).width, 0);
    openClasses(app::fontClassInfo(1).fontFile);
    context->destroyTextLayout(l);
}

// Ideographs inside Latin text take the text font's em and baseline, in the forms of the interface
// language's region.
TEST(TextContextCjkTest, IdeographsMatchTheTextFontAndFollowTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* family;
    };
    const Case cases[] = {{"zh-TW", "Noto Sans CJK TC"}, {"en-US", "Noto Sans CJK JP"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.language);
        ui::chooseUiLanguage(k.language, false);
        testing_support::CpuTextTarget target{64, 64, 1.0f};
        testing_support::AppTextContext context{&target};
        const vg_rs::FontHandle base = context->getFont(1, 0)->handle;
        const vg::GlyphLookup han = target.stash().findGlyphIndex(base, 0x9AA8);
        ASSERT_NE(han.glyphIndex, 0u);
        EXPECT_STREQ(han.font->face->family_name, k.family);
        EXPECT_FLOAT_EQ(han.verticalOffset, 0.0f);
        const FT_Face latin = target.stash().font(base)->face;
        const FT_Face cjk = han.font->face;
        const double latinEm = double(latin->units_per_EM) / (latin->ascender - latin->descender);
        const double cjkEm = han.scale * double(cjk->units_per_EM) / (cjk->ascender - cjk->descender);
        EXPECT_NEAR(cjkEm / latinEm, 1.0, 0.01);
    }
    ui::chooseUiLanguage("en-US", false);
}

TEST_F(TextContextTest, GetFontResolvesClassesAndSizes) {
    const UIFont* regular = context->getFont(1, 0);
    EXPECT_EQ(context->getFont(1, 16), regular);
    const UIFont* size14 = context->getFont(1, 14);
    EXPECT_NE(size14, regular);
    EXPECT_EQ(size14->handle, regular->handle);
    EXPECT_EQ(context->getFont(1, 14), size14);
    EXPECT_FLOAT_EQ(context->getFontSize(size14), 14);
    EXPECT_EQ(context->getFontSize(nullptr), 0);

    const std::int32_t classes[] = {25};
    const float sizes[] = {14};
    EXPECT_FALSE(context->findCustomFont("no such font", classes, sizes, 1));
    ASSERT_TRUE(context->findCustomFont("VarnethSans-Bold", classes, sizes, 1));
    EXPECT_EQ(context->getFont(25, 0)->handle, context->getFont(4, 0)->handle);
    EXPECT_EQ(context->getFont(25, 18), context->getFont(0, 0));
    EXPECT_EQ(context->getFont(40, 0), context->getFont(0, 0));
    EXPECT_EQ(context->getFont(22, 0), context->getFont(0, 0));
}

TEST_F(TextContextTest, LayoutCacheSharesRequestsAndPurgesUnusedOnes) {
    const UIFont* font = context->getFont(1, 0);
    TextLayout* a = layout(u"Cached", font);
    TextLayout* b = layout(u"Cached", font);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    // Equal contents in another record is another request.
    UIFont copy = *font;
    TextLayout* c = layout(u"Cached", &copy);
    EXPECT_NE(c, a);
    EXPECT_NE(layout(u"Cachec", font), a);
    context->destroyTextLayout(a);
    context->destroyTextLayout(a);
    const int live = context->liveLayoutCount();
    for (int purge = 1; purge <= 3; ++purge) {
        context->purgeTextLayouts();
        EXPECT_EQ(context->liveLayoutCount(), live);
    }
    // A request before the fourth purge restarts the count.
    EXPECT_EQ(layout(u"Cached", font), a);
    context->destroyTextLayout(a);
    for (int purge = 1; purge <= 3; ++purge) {
        context->purgeTextLayouts();
    }
    EXPECT_EQ(context->liveLayoutCount(), live);
    context->purgeTextLayouts();
    EXPECT_LT(context->liveLayoutCount(), live);
}

TEST_F(TextContextTest, SingleLineAlignmentInABox) {
    const UIFont* font = context->getFont(1, 0);
    const float natural = context->getTextLayoutMetrics(layout(u"A rather wide line of text", font)).width;
    const float box = natural / 2;
    struct Case {
        std::int32_t align;
        float expectedX;
    };
    for (const Case& c :
         {Case{TextLayoutAlign::End, box - natural}, Case{TextLayoutAlign::Center, (box - natural) / 2}}) {
        TextLayoutParams params;
        params.horizontalAlign = c.align;
        params.maxWidth = box;
        params.flags = TextLayoutFlags::SingleLine;
        TextLayout* l = layout(u"A rather wide line of text", font, params);
        ASSERT_EQ(l->rows.size(), 1u);
        EXPECT_NEAR(l->rows[0].x, c.expectedX, 1.0f);
        EXPECT_LT(l->rows[0].x, 0);
    }
}

TEST_F(TextContextTest, MultiLineLayoutsWrapAndEllipsise) {
    const UIFont* font = context->getFont(1, 0);
    TextLayoutParams wrap;
    wrap.maxWidth = context->getTextLayoutMetrics(layout(u"alpha beta", font)).width;
    TextLayout* wrapped = layout(u"alpha beta gamma delta", font, wrap);
    ASSERT_GE(wrapped->rows.size(), 2u);
    EXPECT_EQ(rowText(wrapped, 0), "alpha beta");
    EXPECT_NEAR(context->getTextLayoutMetrics(wrapped).height, wrapped->rows.size() * wrapped->lineHeight,
                0.01f);

    // The second row does not fit the height: one row, ending in three dots.
    TextLayoutParams ellipsis = wrap;
    ellipsis.maxHeight = wrapped->lineHeight * 1.5f;
    ellipsis.flags = TextLayoutFlags::Ellipsis;
    TextLayout* cut = layout(u"alpha beta gamma delta", font, ellipsis);
    ASSERT_EQ(cut->rows.size(), 1u);
    const std::string first = rowText(cut, 0);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first.substr(first.size() - 3), "...");

    // A single-line ellipsis in a narrow box stays inside it (give or take the dots' own overhang).
    TextLayoutParams narrow;
    narrow.maxWidth = wrap.maxWidth / 2;
    narrow.flags = TextLayoutFlags::Ellipsis | TextLayoutFlags::SingleLine;
    TextLayout* shortened = layout(u"alpha beta gamma delta", font, narrow);
    ASSERT_EQ(shortened->rows.size(), 1u);
    const std::string row = rowText(shortened, 0);
    EXPECT_EQ(row.substr(row.size() - 3), "...");
    EXPECT_LT(row.size(), std::string("alpha beta gamma delta").size());
}

// Every position of the sample strings: the glyph rectangle of position i, hit at its centre, gives i back.
TEST_F(TextContextTest, CaretAndHitTestRoundTrip) {
    const UIFont* font = context->getFont(1, 0);
    for (const std::u16string text : {u"Hello, World", u"Fi\u00e9ld \ue212 \u6f22\u5b57", u"ii  WW"}) {
        TextLayout* l = layout(text, font, {});
        const int n = static_cast<int>(text.size());
        for (int i = 0; i < n; ++i) {
            UIRect rect;
            ASSERT_EQ(context->getGlyphPositions(l, i, 1, &rect, 1), 1) << i;
            if (rect.right - rect.left < 0.5f) {
                continue; // zero-width glyph
            }
            UIRect caret;
            EXPECT_EQ(context->hitTestTextLayout(l, (rect.left + rect.right) / 2, 5, &caret), i);
            EXPECT_FLOAT_EQ(caret.left, std::max(0.0f, rect.left));
        }
        // Right of the text: the end position (inside the text), with a zero-width caret.
        UIRect caret;
        EXPECT_EQ(context->hitTestTextLayout(l, 10000, 5, &caret), n);
        EXPECT_FLOAT_EQ(caret.left, caret.right);
        EXPECT_EQ(context->hitTestTextLayout(l, 0.5f, 5, nullptr), 0);
        // After the last code point: one zero-width caret at the row's right end.
        UIRect end;
        ASSERT_EQ(context->getGlyphPositions(l, n, 1, &end, 1), 1);
        EXPECT_FLOAT_EQ(end.left, end.right);
        EXPECT_FLOAT_EQ(end.left, l->rows[0].x + l->rows[0].advance);
    }
    EXPECT_EQ(context->hitTestTextLayout(nullptr, 0, 0, nullptr), -1);
}

// Icons inside text and CJK inside Latin reach the bitmap; rows keep their prepared strings between draws.
TEST_F(TextContextTest, DrawsRowsWithFallbacksOnTheCpuBitmap) {
    const float white[4] = {1, 1, 1, 1};
    const UIFont* font = context->getFont(1, 0);
    TextLayout* l = layout(u"\ue212 \u6f22", font);
    context->drawTextLayout(l, 0, 0, white, &visible);
    const float w = context->getTextLayoutMetrics(l).width * 2;
    const float h = context->getTextLayoutMetrics(l).height * 2;
    EXPECT_GT(target.coveredPixels(0, 0, static_cast<int>(w / 2), static_cast<int>(h)), 20);
    EXPECT_GT(target.coveredPixels(static_cast<int>(w / 2), 0, static_cast<int>(w), static_cast<int>(h)), 20);
    EXPECT_EQ(target.liveStrings(), 1);
    context->drawTextLayout(l, 0, 50, white, &visible);
    EXPECT_EQ(target.liveStrings(), 1);
    EXPECT_EQ(target.drawnStrings(), 2);

    target.clear();
    testing_support::RecordingDrawContext hidden;
    hidden.clip = {0, 0, 0, 0};
    context->drawTextLayout(l, 0, 0, white, &hidden);
    EXPECT_EQ(target.coveredPixels(0, 0, 800, 200), 0);

    // Too small for a prepared string: drawn directly.
    TextLayout* tiny = layout(u"tiny", context->getFont(1, 1));
    context->drawTextLayout(tiny, 0, 0, white, &visible);
    EXPECT_EQ(target.directDraws(), 1);
}

// An empty text draws nothing, whatever its layout flags and box.
TEST_F(TextContextTest, AnEmptyTextDrawsNothing) {
    const float white[4] = {1, 1, 1, 1};
    const std::uint32_t flagSets[] = {0, TextLayoutFlags::SingleLine,
                                      TextLayoutFlags::SingleLine | TextLayoutFlags::Ellipsis,
                                      TextLayoutFlags::Ellipsis};
    for (const std::uint32_t flags : flagSets) {
        SCOPED_TRACE(flags);
        TextLayoutParams params;
        params.flags = flags;
        params.maxWidth = 200;
        params.maxHeight = 40;
        params.horizontalAlign = TextLayoutAlign::Center;
        target.clear();
        TextLayout* l = layout(u"", context->getFont(1, 0), params);
        ASSERT_NE(l, nullptr);
        context->drawTextLayout(l, 0, 0, white, &visible);
        EXPECT_EQ(target.coveredPixels(0, 0, 800, 200), 0);
        EXPECT_FLOAT_EQ(context->getTextLayoutMetrics(l).width, 0);
        context->destroyTextLayout(l);
    }
}

// A font file missing from the data folder leaves its classes without a font; nothing stops.
TEST(TextContextFilesTest, MissingFontFilesLeaveTheirClassesEmpty) {
    testing_support::CpuTextTarget target{64, 64, 1.0f};
    testing_support::AppTextContext context{&target, {app::kIconFontFile, app::kCjkRegularFontFile}};
    EXPECT_EQ(context->getFont(10, 0)->handle, vg_rs::kInvalidFontHandle);
    EXPECT_NE(context->getFont(1, 0)->handle, vg_rs::kInvalidFontHandle);
    EXPECT_EQ(context->entryFaceCount(app::kCjkRegularFontFile), 0);
    TextLayout* layout = context->createTextLayout(u"a\ue212", 2, context->getFont(1, 0), {});
    EXPECT_EQ(layout->rows.size(), 1u);
}

TEST_F(TextContextTest, InvalidUtf16IsReplacedNotDropped) {
    const char16_t text[] = {u'a', 0xD800, u'b'};
    TextLayout* l = context->createTextLayout(text, 3, context->getFont(1, 0), {});
    EXPECT_EQ(l->text.view(), "a\xEF\xBF\xBD"
                              "b");
}

// Layouts come from the context's heap and are counted by the length of their UTF-8 text (up to 64 bytes,
// 65 to 128, over 128).
TEST(TextContextHeapTest, LayoutsUseTheGivenHeapAndAreCountedByLength) {
    testing_support::RecordingHeap heap;
    testing_support::CpuTextTarget target{64, 64, 1.0f};
    testing_support::AppTextContext context{&target, {}, &heap};
    const UIFont* font = context->getFont(1, 0);
    const int contextBlocks = heap.live; // the context itself
    EXPECT_EQ(contextBlocks, 1);
    std::vector<TextLayout*> layouts;
    for (const std::size_t length : {64u, 65u, 128u, 129u}) {
        const std::u16string text(length, u'a');
        layouts.push_back(
            context->createTextLayout(text.data(), static_cast<std::uint32_t>(length), font, {}));
        ASSERT_NE(layouts.back(), nullptr);
    }
    const UITextContextImpl::LayoutStatistics& stats = context->layoutStatistics();
    EXPECT_EQ(stats.upTo64, 1);
    EXPECT_EQ(stats.upTo128, 2);
    EXPECT_EQ(stats.over128, 1);
    EXPECT_EQ(stats.totalBytes, 64 + 65 + 128 + 129);
    EXPECT_EQ(heap.live, contextBlocks + 4);
    for (TextLayout* layout : layouts) {
        context->destroyTextLayout(layout);
    }
    context->destroyAllTextLayouts();
    EXPECT_EQ(stats.upTo64 + stats.upTo128 + stats.over128, 0);
    EXPECT_EQ(stats.totalBytes, 0);
    EXPECT_EQ(heap.live, contextBlocks);

    // A heap that refuses leaves no layout and nothing to draw.
    heap.refuse = true;
    TextLayout* refused = context->createTextLayout(u"refused", 7, font, {});
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(context->liveLayoutCount(), 0);
    const float white[4] = {1, 1, 1, 1};
    context->drawTextLayout(refused, 0, 0, white, nullptr);
    context->destroyTextLayout(refused);
}

// Texts of up to 63 UTF-8 bytes and layouts of up to six rows live inside the layout: one block of the
// context's heap and nothing more.
TEST(TextContextHeapTest, ShortTextsAndSixRowsNeedNoMoreThanTheLayout) {
    testing_support::RecordingHeap heap;
    testing_support::CpuTextTarget target{64, 64, 1.0f};
    testing_support::AppTextContext context{&target, {}, &heap};
    const UIFont* font = context->getFont(1, 0);
    struct Case {
        std::u16string text;
        float maxWidth;
        std::size_t rows;
        bool textInline;
        bool rowsInline;
    };
    const Case cases[] = {
        {std::u16string(63, u'a'), 0, 1, true, true},
        {std::u16string(64, u'a'), 0, 1, false, true},     // the text moves to the default heap
        {u"a b c d e f", 1, 6, true, true},                // one word a row
        {u"a b c d e f g", 1, 7, true, false},             // the rows move to the default heap
        {std::u16string(21, u'\u20ac'), 0, 1, true, true}, // 63 bytes of three-byte characters
    };
    for (const Case& c : cases) {
        TextLayoutParams params;
        params.maxWidth = c.maxWidth > 0 ? c.maxWidth : params.maxWidth;
        const int before = heap.live;
        TextLayout* layout =
            context->createTextLayout(c.text.data(), static_cast<std::uint32_t>(c.text.size()), font, params);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->rows.size(), c.rows) << c.text.size();
        EXPECT_EQ(layout->text.isInline(), c.textInline) << c.text.size();
        EXPECT_EQ(layout->rows.capacity() <= TextLayout::kInlineRows, c.rowsInline) << c.text.size();
        EXPECT_EQ(heap.live - before, 1) << c.text.size();
        context->destroyTextLayout(layout);
    }
}

} // namespace
