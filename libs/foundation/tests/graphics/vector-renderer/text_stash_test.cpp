#include "graphics/vector-renderer/vg/glyph_atlas.h"
#include "support/font_files.h"
#include "vg/text_stash.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace {

// A stash with the sans regular face (0), the icon font (1) and the first CJK collection face (2), wired up
// as the text context does: icons as a ranged fallback, CJK as an unrestricted one.
class TextStashTest : public ::testing::Test {
protected:
    void SetUp() override {
        stash = vg::TextStash::create(vg::TextStashParams{});
        ASSERT_NE(stash, nullptr);
        sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
        icons = testing_support::readAppFont("varneth-icon.ttf");
        cjk = testing_support::sharedAppFont("noto-sans-cjk-regular.ttc");
        ASSERT_FALSE(sans.empty());
        ASSERT_EQ(stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false), 0);
        ASSERT_EQ(stash->addFontFromMemory("icons", icons.data(), static_cast<int>(icons.size()), 0, false),
                  1);
        ASSERT_EQ(stash->addFontFromMemory("cjk", cjk.data(), static_cast<int>(cjk.size()), 0, false), 2);
        ASSERT_EQ(stash->addFallback(0, 1, 0xE000, 0xEFFF, 1.0f, 141.0f), 1);
        ASSERT_EQ(stash->addFallback(0, 2, 1, 0, 1.35f, 75.0f), 1);
        stash->setStateFont(0);
        stash->setStateSize(24.0f);
        stash->setStateAlign(vg::TextAlign::Left | vg::TextAlign::Baseline);
    }

    std::unique_ptr<vg::TextStash> stash;
    std::vector<std::uint8_t> sans, icons;
    std::span<const std::uint8_t> cjk;
};

TEST_F(TextStashTest, FreshAndResetAtlasStartWithTheWhiteRectangle) {
    for (int round = 0; round < 2; ++round) {
        int w = 0;
        int h = 0;
        const std::uint8_t* pixels = stash->textureData(&w, &h);
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 255);
        EXPECT_EQ(pixels[w], 255);
        EXPECT_EQ(pixels[w + 1], 255);
        EXPECT_EQ(pixels[2], 0);
        int dirty[4];
        ASSERT_EQ(stash->takeDirtyRect(dirty), 1);
        EXPECT_EQ(dirty[0], 0);
        EXPECT_EQ(dirty[1], 0);
        EXPECT_EQ(dirty[2], 2);
        EXPECT_EQ(dirty[3], 2);
        EXPECT_EQ(stash->takeDirtyRect(dirty), 0);
        EXPECT_EQ(stash->resetAtlas(256, 128), 1);
        EXPECT_EQ(stash->atlasGeneration(), 2 + round);
    }
}

TEST(GlyphAtlasTest, FirstRectangleLandsTopLeftAndSplitsTheSkyline) {
    vg::GlyphAtlas atlas(512, 512);
    int x = -1;
    int y = -1;
    ASSERT_TRUE(atlas.addRect(30, 20, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(atlas.nodes().size(), 2u);
    EXPECT_EQ(atlas.nodes()[0].x, 0);
    EXPECT_EQ(atlas.nodes()[0].y, 20);
    EXPECT_EQ(atlas.nodes()[0].width, 30);
    EXPECT_EQ(atlas.nodes()[1].x, 30);
    EXPECT_EQ(atlas.nodes()[1].y, 0);
    EXPECT_EQ(atlas.nodes()[1].width, 482);
    // The next one goes beside it (lowest bottom edge), and one taller than the atlas never fits.
    ASSERT_TRUE(atlas.addRect(10, 10, &x, &y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(atlas.addRect(10, 513, &x, &y));
    EXPECT_FALSE(atlas.addRect(513, 1, &x, &y));
}

TEST(GlyphAtlasTest, AFullAtlasRefusesAndThenTheRetryHookMayMakeRoom) {
    auto stash = vg::TextStash::create({.width = 32, .height = 32});
    ASSERT_NE(stash, nullptr);
    auto sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
    ASSERT_EQ(stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false), 0);
    vg::StashFont* font = stash->font(0);
    int placed = 0;
    for (std::uint32_t c = 'A'; c <= 'Z'; ++c) {
        placed += stash->getGlyphForCodePoint(font, c, 200, 0, vg::GlyphMode::Rasterize) != nullptr ? 1 : 0;
    }
    EXPECT_LT(placed, 26);
    // A hook that resets the atlas lets the retry succeed.
    struct Resetter {
        vg::TextStash* stash;
        int calls = 0;
    } resetter{stash.get()};
    stash->setErrorHook(
        [](void* user, int code, int) {
            auto* r = static_cast<Resetter*>(user);
            EXPECT_EQ(code, vg::kTextStashGlyphDidNotFit);
            ++r->calls;
            r->stash->resetAtlas(64, 64);
        },
        &resetter);
    int more = 0;
    for (std::uint32_t c = 'a'; c <= 'z'; ++c) {
        more += stash->getGlyphForCodePoint(font, c, 200, 0, vg::GlyphMode::Rasterize) != nullptr ? 1 : 0;
    }
    EXPECT_GT(resetter.calls, 0);
    EXPECT_EQ(more, 26);
}

// The atlas holds exactly what FreeType renders for the same glyph at the same pixel size.
TEST_F(TextStashTest, GlyphBitmapsMatchFreeTypesOwnRendering) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, sans.data(), static_cast<FT_Long>(sans.size()), 0, &face), 0);
    vg::StashFont* font = stash->font(0);
    for (int isize : {95, 160, 333}) {
        for (std::uint32_t c : {U'A', U'g', U'@', U'ß', U'W'}) {
            SCOPED_TRACE(testing::Message() << "isize " << isize << " U+" << std::hex << c);
            const vg::StashGlyph* glyph =
                stash->getGlyphForCodePoint(font, c, isize, 0, vg::GlyphMode::Rasterize);
            ASSERT_NE(glyph, nullptr);
            const float scale = (isize / 10.0f) / static_cast<float>(face->ascender - face->descender);
            const auto em = static_cast<FT_F26Dot6>(std::round(face->units_per_EM * scale * 64.0f));
            ASSERT_EQ(FT_Set_Char_Size(face, 0, em, 72, 72), 0);
            ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER), 0);
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            EXPECT_EQ(glyph->x1 - glyph->x0, static_cast<int>(bitmap.width) + 4);
            EXPECT_EQ(glyph->y1 - glyph->y0, static_cast<int>(bitmap.rows) + 4);
            EXPECT_EQ(glyph->xOffset, face->glyph->bitmap_left - 2);
            EXPECT_EQ(glyph->yOffset, -face->glyph->bitmap_top - 2);
            int w = 0;
            const std::uint8_t* pixels = stash->textureData(&w, nullptr);
            int mismatches = 0;
            for (unsigned y = 0; y < bitmap.rows; ++y) {
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    const std::uint8_t atlas = pixels[(glyph->y0 + 2 + y) * w + glyph->x0 + 2 + x];
                    mismatches += atlas != bitmap.buffer[y * bitmap.pitch + x] ? 1 : 0;
                }
            }
            EXPECT_EQ(mismatches, 0);
            // The outer ring stays clear.
            EXPECT_EQ(pixels[glyph->y0 * w + glyph->x0], 0);
            EXPECT_EQ(pixels[(glyph->y1 - 1) * w + glyph->x1 - 1], 0);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(TextStashTest, FallbackOrderIsRangedThenBaseThenUnrestricted) {
    struct Case {
        std::uint32_t codePoint;
        int font;
        float scale;
        float offset;
        const char* fault;
    };
    const Case cases[] = {
        {'A', 0, 1.0f, 0, "a Latin letter comes from the base font"},
        {0xE212, 1, 1.0f, 141.0f, "a private-use code point of the icon table comes from the icon font"},
        {0xE999, 0, 1.0f, 0, "a code point no face has is the base font's missing glyph"},
        {0x6F22, 2, 1.35f, 75.0f, "an ideograph comes from the CJK face with its scale and offset"},
        {0xAC00, 2, 1.35f, 75.0f, "Hangul comes from the CJK face"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const vg::GlyphLookup lookup = stash->findGlyphIndex(0, c.codePoint);
        ASSERT_NE(lookup.font, nullptr);
        EXPECT_EQ(lookup.font->id, c.font);
        EXPECT_EQ(lookup.glyphIndex != 0, c.codePoint != 0xE999);
        EXPECT_FLOAT_EQ(lookup.scale, c.scale);
        EXPECT_FLOAT_EQ(lookup.verticalOffset, c.offset);
    }
    // Up to six fallbacks per font: two are there, four more fit, the seventh is refused.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stash->addFallback(0, 2, 1, 0, 1.0f, 0), 1);
    }
    EXPECT_EQ(stash->addFallback(0, 2, 1, 0, 1.0f, 0), 0);
}

// A fallback registered for first use stays unopened through text that its base font covers, is opened by
// the first code point that needs it and then draws like one opened at once; one whose data FreeType refuses
// only gives no glyphs, and the lookup goes on to the next fallback.
TEST_F(TextStashTest, AFallbackOpenedOnFirstUseIsReadOnlyWhenTextNeedsIt) {
    static const std::uint8_t kNoFont[64] = {1, 2, 3};
    const int broken = stash->addFontOpenedOnFirstUse("broken", kNoFont, sizeof kNoFont, 0, false);
    const int late =
        stash->addFontOpenedOnFirstUse("late", cjk.data(), static_cast<int>(cjk.size()), 1, false);
    ASSERT_EQ(broken, 3);
    ASSERT_EQ(late, 4);
    EXPECT_EQ(stash->addFontOpenedOnFirstUse("empty", nullptr, 0, 0, false), -1);
    ASSERT_NE(stash->addFontFromMemory("base", sans.data(), static_cast<int>(sans.size()), 0, false), -1);
    const int base = stash->fontCount() - 1;
    ASSERT_EQ(stash->addFallback(base, broken, 1, 0, 1.0f, 0), 1);
    ASSERT_EQ(stash->addFallback(base, late, 1, 0, 1.35f, 75.0f), 1);
    stash->setStateFont(base);

    float bounds[4];
    EXPECT_GT(stash->measureTextBounds(0, 0, "Start", nullptr, bounds), 0.0f);
    EXPECT_EQ(stash->font(late)->face, nullptr) << "text the base font covers opened the fallback";
    EXPECT_EQ(stash->font(broken)->face, nullptr);

    const vg::GlyphLookup han = stash->findGlyphIndex(base, 0x6F22);
    ASSERT_EQ(han.font, stash->font(late));
    ASSERT_NE(han.font->face, nullptr);
    EXPECT_NE(han.glyphIndex, 0u);
    EXPECT_FLOAT_EQ(han.scale, 1.35f);
    EXPECT_GT(han.font->lineHeight, 0.0f);
    EXPECT_EQ(stash->font(broken)->face, nullptr);
    EXPECT_EQ(stash->findGlyphIndex(base, 0xE999).font->id, base) << "no face has it: the base's own shape";

    const vg::StashGlyph* glyph =
        stash->getGlyphForCodePoint(stash->font(base), 0x6F22, 240, 0, vg::GlyphMode::Rasterize);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->hasPixels());
    EXPECT_EQ(glyph->shapeFont, late);

    // Used as the text font itself, a font registered for first use is opened by the run.
    const int own =
        stash->addFontOpenedOnFirstUse("own", sans.data(), static_cast<int>(sans.size()), 0, false);
    stash->setStateFont(own);
    EXPECT_GT(stash->measureTextBounds(0, 0, "Start", nullptr, bounds), 0.0f);
    EXPECT_NE(stash->font(own)->face, nullptr);
    stash->setStateFont(broken);
    EXPECT_EQ(stash->measureTextBounds(0, 0, "Start", nullptr, bounds), 0.0f);
}

TEST_F(TextStashTest, GlyphCacheKeysOnTenthsOfAPixelAndKeepsOneEntryPerKey) {
    vg::StashFont* font = stash->font(0);
    const vg::StashGlyph* a =
        stash->getGlyphForCodePoint(font, 'x', static_cast<int>(12.01f * 10), 0, vg::GlyphMode::MetricsOnly);
    const vg::StashGlyph* b =
        stash->getGlyphForCodePoint(font, 'x', static_cast<int>(12.09f * 10), 0, vg::GlyphMode::MetricsOnly);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a->hasPixels());
    const std::size_t entries = font->glyphs.size();
    const vg::StashGlyph* drawn = stash->getGlyphForCodePoint(font, 'x', 120, 0, vg::GlyphMode::Rasterize);
    EXPECT_EQ(drawn, a);
    EXPECT_TRUE(drawn->hasPixels());
    EXPECT_EQ(font->glyphs.size(), entries);
    // A space has no pixels but still takes a (2 * margin)-square rectangle.
    const vg::StashGlyph* space = stash->getGlyphForCodePoint(font, ' ', 120, 0, vg::GlyphMode::Rasterize);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->x1 - space->x0, 4);
    EXPECT_EQ(space->y1 - space->y0, 4);
    // Sizes under 0.2 pixels give no glyph.
    EXPECT_EQ(stash->getGlyphForCodePoint(font, 'x', 1, 0, vg::GlyphMode::Rasterize), nullptr);
}

TEST_F(TextStashTest, PreparedStringsLayOutAgainAfterAReset) {
    vg::StashString string;
    vg::TextStash::initString(&string);
    stash->prepareString(&string, "Hi \xEE\x88\x92 \xE6\xBC\xA2", nullptr); // "Hi ", U+E212, " ", U+6F22
    ASSERT_EQ(string.length, 6u);
    EXPECT_EQ(string.generation, 0);
    EXPECT_EQ(string.codePoints[3].font->id, 1);
    EXPECT_EQ(string.codePoints[5].font->id, 2);
    ASSERT_EQ(stash->layoutString(&string), 6);
    EXPECT_EQ(string.generation, 1);
    const vg::StashQuad first = string.quads[0];
    const float advance = string.advance;
    EXPECT_GT(advance, 0);
    // Another size without a reset keeps the first quads.
    stash->setStateSize(48.0f);
    ASSERT_EQ(stash->layoutString(&string), 6);
    EXPECT_FLOAT_EQ(string.advance, advance);
    // After a reset the string is laid out again at the current size, at new atlas positions.
    ASSERT_EQ(stash->resetAtlas(512, 512), 1);
    ASSERT_EQ(stash->layoutString(&string), 6);
    EXPECT_EQ(string.generation, 2);
    EXPECT_GT(string.advance, advance * 1.5f);
    EXPECT_NE(string.quads[0].x1 - string.quads[0].x0, first.x1 - first.x0);
    vg::TextStash::freeString(&string);
    EXPECT_EQ(string.length, 0u);
}

TEST_F(TextStashTest, EmptyAndTinyStrings) {
    vg::StashString string;
    stash->prepareString(&string, "", nullptr);
    EXPECT_EQ(stash->layoutString(&string), 0);
    EXPECT_EQ(string.advance, 0);
    EXPECT_EQ(string.bounds[0], 0);
    EXPECT_EQ(string.bounds[3], 0);
    stash->setStateSize(0.1f);
    stash->prepareString(&string, "abc", nullptr);
    EXPECT_EQ(stash->layoutString(&string), 0);
}

// Invalid bytes become U+FFFD and the rest of the text stays (a lone bad byte used to drop everything after
// it).
TEST_F(TextStashTest, InvalidUtf8IsReplacedNotTruncated) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> codePoints;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         {'a', 0xFFFD, 'b'}},
        {"a\xC3(b", {'a', 0xFFFD, '(', 'b'}},             // interrupted sequence: the '(' survives
        {"\xE0\x80\x80z", {0xFFFD, 0xFFFD, 0xFFFD, 'z'}}, // overlong form
        {"\xED\xA0\x80.", {0xFFFD, 0xFFFD, 0xFFFD, '.'}}, // surrogate
        {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vg::StashString string;
        stash->prepareString(&string, c.text, nullptr);
        ASSERT_EQ(string.length, c.codePoints.size());
        for (std::size_t i = 0; i < c.codePoints.size(); ++i) {
            EXPECT_EQ(string.codePoints[i].codePoint, c.codePoints[i]);
        }
    }
}

TEST_F(TextStashTest, IteratorStopsQuietlyOnACutSequence) {
    const char text[] = "ab\xE6\xBC";
    vg::TextIterator it;
    ASSERT_EQ(stash->beginTextIteration(&it, 0, 0, text, nullptr, vg::GlyphMode::MetricsOnly), 1);
    vg::StashQuad quad;
    int steps = 0;
    float lastNextX = 0;
    std::uint32_t lastCode = 0;
    while (stash->nextGlyph(&it, &quad) != 0) {
        ++steps;
        if (steps == 3) {
            EXPECT_EQ(it.nextX, lastNextX);
            EXPECT_EQ(it.codePoint, lastCode);
        }
        lastNextX = it.nextX;
        lastCode = it.codePoint;
    }
    EXPECT_EQ(steps, 3);
    stash->setStateFont(7);
    EXPECT_EQ(stash->beginTextIteration(&it, 0, 0, text, nullptr, vg::GlyphMode::MetricsOnly), 0);
    EXPECT_EQ(stash->measureTextBounds(0, 0, text, nullptr, nullptr), 0);
}

TEST_F(TextStashTest, AlignmentMovesRunsAndBounds) {
    float ascender = 0;
    float descender = 0;
    float lineHeight = 0;
    stash->fontVerticalMetrics(&ascender, &descender, &lineHeight);
    EXPECT_NEAR(ascender - descender, 24.0f, 1e-3f);
    EXPECT_GE(lineHeight, 24.0f - 1e-3f);

    float left[4];
    const float advance = stash->measureTextBounds(0, 0, "Wave", nullptr, left);
    EXPECT_GT(advance, 0);
    stash->setStateAlign(vg::TextAlign::Right | vg::TextAlign::Baseline);
    float right[4];
    EXPECT_FLOAT_EQ(stash->measureTextBounds(0, 0, "Wave", nullptr, right), advance);
    EXPECT_FLOAT_EQ(right[0], left[0] - advance);
    EXPECT_FLOAT_EQ(right[2], left[2] - advance);

    stash->setStateAlign(vg::TextAlign::Left | vg::TextAlign::Top);
    vg::TextIterator it;
    ASSERT_EQ(stash->beginTextIteration(&it, 0, 10, "W", nullptr, vg::GlyphMode::MetricsOnly), 1);
    EXPECT_FLOAT_EQ(it.y, 10 + ascender);
    float minY = 0;
    float maxY = 0;
    stash->lineBounds(10, &minY, &maxY);
    EXPECT_FLOAT_EQ(minY, 10);
    EXPECT_FLOAT_EQ(maxY, 10 + lineHeight);
}

// Kerning from the font's kern table pulls "AV" together, and from the second glyph on the pen stands on
// whole pixels (the first glyph keeps its fractional start).
// The pen keeps its fractions (kerning included, at any size) while each glyph's pixels stand on the
// nearest whole pixel.
TEST(TextStashKerningTest, PenKeepsFractionsAndGlyphsStandOnWholePixels) {
    auto stash = vg::TextStash::create(vg::TextStashParams{});
    auto dejavu = testing_support::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    ASSERT_EQ(stash->addFontFromMemory("dejavu", dejavu.data(), static_cast<int>(dejavu.size()), 0, false),
              0);
    stash->setStateFont(0);
    for (float size : {10.0f, 40.0f}) {
        SCOPED_TRACE(size);
        stash->setStateSize(size);
        vg::TextIterator it;
        ASSERT_EQ(stash->beginTextIteration(&it, 0.25f, 0, "AV", nullptr, vg::GlyphMode::MetricsOnly), 1);
        vg::StashQuad quad;
        ASSERT_EQ(stash->nextGlyph(&it, &quad), 1);
        EXPECT_FLOAT_EQ(quad.x0 - static_cast<float>(it.previousGlyph->xOffset + 1), 0.0f);
        const float unkerned = it.nextX;
        EXPECT_FLOAT_EQ(unkerned, 0.25f + it.previousGlyph->advance);
        ASSERT_EQ(stash->nextGlyph(&it, &quad), 1);
        const float pixel = quad.x0 - static_cast<float>(it.previousGlyph->xOffset + 1);
        EXPECT_EQ(pixel, std::floor(pixel));
        EXPECT_LT(it.nextX - it.previousGlyph->advance, unkerned);
        EXPECT_NEAR(pixel, it.nextX - it.previousGlyph->advance, 0.5f);
    }
}

// A run reports each glyph at the pen its quad was placed from, after the pair's kerning: carets and hit
// tests then stand where the glyphs are drawn, and the last glyph's position plus its advance is the width
// the run measures.
TEST(TextStashKerningTest, AGlyphsPositionIsThePenItsQuadStandsOn) {
    auto stash = vg::TextStash::create(vg::TextStashParams{});
    auto dejavu = testing_support::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    ASSERT_EQ(stash->addFontFromMemory("dejavu", dejavu.data(), static_cast<int>(dejavu.size()), 0, false),
              0);
    stash->setStateFont(0);
    for (const char* text : {"LT", "P.", "AV", "\xD0\x93\xD0\x90"}) {
        for (float size : {16.0f, 40.0f}) {
            SCOPED_TRACE(testing::Message() << text << " at " << size);
            stash->setStateSize(size);
            vg::TextIterator it;
            ASSERT_EQ(stash->beginTextIteration(&it, 0, 0, text, nullptr, vg::GlyphMode::MetricsOnly), 1);
            vg::StashQuad quad;
            float unkernedPen = 0;
            float lastX = 0;
            int glyphs = 0;
            while (stash->nextGlyph(&it, &quad) != 0) {
                ASSERT_TRUE(it.hasGlyph);
                EXPECT_FLOAT_EQ(quad.x0,
                                std::round(it.x) + static_cast<float>(it.previousGlyph->xOffset + 1));
                EXPECT_FLOAT_EQ(it.nextX, it.x + it.previousGlyph->advance);
                if (glyphs == 1 && std::string(text) == "AV") {
                    EXPECT_LT(it.x, unkernedPen) << "the pair is kerned";
                }
                unkernedPen = it.nextX;
                lastX = it.nextX;
                ++glyphs;
            }
            EXPECT_EQ(glyphs, 2);
            EXPECT_FLOAT_EQ(stash->measureTextBounds(0, 0, text, nullptr, nullptr), lastX);
        }
    }
}

// A string measured before it is first drawn has the width it is drawn with: both use one size (the
// nearest tenth of a pixel, the glyph cache's key), so the glyphs measured first serve the drawing.
TEST_F(TextStashTest, MeasuringBeforeDrawingGivesTheDrawnWidth) {
    for (float size : {13.37f, 16.25f, 21.33f}) {
        SCOPED_TRACE(size);
        stash->resetAtlas(512, 512);
        stash->setStateSize(size);
        const char* text = "Camera settings";
        const float measured = stash->measureTextBounds(0, 0, text, nullptr, nullptr);
        const std::size_t entries = stash->font(0)->glyphs.size();
        vg::StashString string;
        vg::TextStash::initString(&string);
        stash->prepareString(&string, text, nullptr);
        ASSERT_GT(stash->layoutString(&string), 0);
        EXPECT_FLOAT_EQ(string.advance, measured);
        EXPECT_FLOAT_EQ(stash->measureTextBounds(0, 0, text, nullptr, nullptr), measured);
        EXPECT_EQ(stash->font(0)->glyphs.size(), entries);
        vg::TextStash::freeString(&string);
    }
}

} // namespace
