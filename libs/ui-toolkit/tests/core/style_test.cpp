#include "ui/icon_glyphs.h"
#include "ui/style.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace ui;

void expectColor(const UIColor& actual, const UIColor& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6f);
    EXPECT_NEAR(actual.g, expected.g, 1e-6f);
    EXPECT_NEAR(actual.b, expected.b, 1e-6f);
    EXPECT_NEAR(actual.a, expected.a, 1e-6f);
}

TEST(StyleTest, PaletteAndAccentLookups) {
    expectColor(UIStyle::getColorWithAlpha(1, 0.5f), {0.0f, 0.5058824f, 0.7803922f, 0.5f});
    expectColor(UIStyle::getColor(37), {77 / 255.0f, 77 / 255.0f, 77 / 255.0f, 1.0f});
    expectColor(UIStyle::getColor(41), {0x70 / 255.0f, 0x73 / 255.0f, 0x76 / 255.0f, 1.0f});
    expectColor(UIStyle::getCorporateColor(UICorporateColor::DarkBlue),
                {0.0f, 0x56 / 255.0f, 0x91 / 255.0f, 1.0f});
    expectColor(UIStyle::getCorporateColor(UICorporateColor::White), {1, 1, 1, 1});
    for (uint32_t id = 0; id < kStylePaletteSize; ++id) {
        EXPECT_EQ(UIStyle::paletteEntry(id).style, id);
        EXPECT_EQ(UIStyle::getColor(id).a, 1.0f);
    }
    // Outside the tables: transparent black rather than a read past the end.
    expectColor(UIStyle::getColor(kStylePaletteSize), {});
    expectColor(UIStyle::getColorWithAlpha(1000, 0.7f), {0, 0, 0, 0.7f});
    expectColor(UIStyle::getCorporateColor(kCorporateColorCount), {});
}

TEST(StyleTest, ShadingMixesTowardsWhiteOrBlackAndIsOpaque) {
    const UIColor accent = UIStyle::getCorporateColor(UICorporateColor::LightBlue);
    struct Case {
        uint32_t level;
        UIColor input;
        UIColor expected;
    };
    const Case cases[] = {
        {1, accent, {0.5f, 0.7784314f, 0.9058824f, 1.0f}},
        {3, {0.2f, 0.4f, 0.6f, 0.3f}, {0.2f, 0.4f, 0.6f, 1.0f}},
        {0, {0, 0, 0, 1}, {0.75f, 0.75f, 0.75f, 1.0f}},
        {6, {1, 1, 1, 0}, {0.25f, 0.25f, 0.25f, 1.0f}},
        {7, {0.2f, 0.4f, 0.6f, 0.3f}, {0.2f, 0.4f, 0.6f, 1.0f}}, // beyond the table: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        expectColor(shadeColor(c.input, c.level), c.expected);
    }
}

TEST(StyleTest, HsvRoundTripsAndKnownValues) {
    struct Case {
        UIColor rgb;
        UIHsv hsv;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {0, 1, 1}},
        {{0, 1, 0, 1}, {1 / 3.0f, 1, 1}},
        {{0, 0, 1, 1}, {2 / 3.0f, 1, 1}},
        {{1, 1, 0, 1}, {1 / 6.0f, 1, 1}},
        {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f}},
        {{0.2f, 0.4f, 0.6f, 1}, {7 / 12.0f, 2 / 3.0f, 0.6f}},
    };
    for (const Case& c : cases) {
        const UIHsv hsv = rgbToHsv(c.rgb);
        EXPECT_NEAR(hsv.h, c.hsv.h, 1e-5f);
        EXPECT_NEAR(hsv.s, c.hsv.s, 1e-5f);
        EXPECT_NEAR(hsv.v, c.hsv.v, 1e-5f);
        const UIColor back = hsvToRgb(hsv);
        EXPECT_NEAR(back.r, c.rgb.r, 1e-5f);
        EXPECT_NEAR(back.g, c.rgb.g, 1e-5f);
        EXPECT_NEAR(back.b, c.rgb.b, 1e-5f);
        EXPECT_EQ(back.a, 1.0f);
    }
}

TEST(StyleTest, ResponsiveMetricsByWidth) {
    struct Case {
        float width;
        UISizeClass sizeClass;
        float margin, spacing, barHeight;
    };
    const Case cases[] = {
        {0, UISizeClass::Small, 14, 8, 48},     {767.9f, UISizeClass::Small, 14, 8, 48},
        {768, UISizeClass::Medium, 16, 32, 48}, {1193.9f, UISizeClass::Medium, 16, 32, 48},
        {1194, UISizeClass::Large, 32, 32, 64}, {4000, UISizeClass::Large, 32, 32, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const UIStyleMetrics metrics = UIStyle::getResponsiveMetrics(c.width);
        EXPECT_EQ(metrics.sizeClass, c.sizeClass);
        EXPECT_EQ(metrics.horizontalMargin, c.margin);
        EXPECT_EQ(metrics.spacing, c.spacing);
        EXPECT_EQ(metrics.columns, 12);
        EXPECT_EQ(metrics.barHeight, c.barHeight);
    }
}

TEST(IconGlyphsTest, TableMatchesTheIconFontSourceTable) {
    std::ifstream tsv(KV_ICON_TABLE_TSV);
    ASSERT_TRUE(tsv.good());
    std::string line;
    uint32_t rows = 0;
    while (std::getline(tsv, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        uint32_t id = 0;
        std::string codePoint;
        fields >> id >> codePoint;
        SCOPED_TRACE(id);
        const char16_t* glyph = getIconGlyph(id);
        EXPECT_EQ(static_cast<uint32_t>(glyph[0]), std::stoul(codePoint, nullptr, 16));
        EXPECT_EQ(glyph[1], u'\0');
        ++rows;
    }
    EXPECT_EQ(rows, kIconGlyphCount);
    EXPECT_EQ(std::u16string(getIconGlyph(84)), u"\uE411");
    EXPECT_EQ(std::u16string(getIconGlyph(kNoIcon)), u"");
    EXPECT_EQ(std::u16string(getIconGlyph(0xFFFFFFFFu)), u"");
}

// The code points in column `column` of a tab-separated table (comments and blank lines skipped).
std::set<uint32_t> tableCodePoints(const char* path, int column) {
    std::set<uint32_t> codePoints;
    std::ifstream tsv(path);
    EXPECT_TRUE(tsv.good()) << path;
    std::string line;
    while (std::getline(tsv, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i <= column; ++i) {
            std::getline(fields, field, '\t');
        }
        codePoints.insert(static_cast<uint32_t>(std::stoul(field, nullptr, 16)));
    }
    return codePoints;
}

// Both icon fonts map the icon table's code points and the extra glyphs that widgets draw by code point
// (check mark, legacy toggles, help, callouts, a table row's delete control, the edit button), each to a
// glyph with an outline, and nothing else.
TEST(IconGlyphsTest, IconFontsMapTheTableAndTheExtraGlyphs) {
    const std::set<uint32_t> table = tableCodePoints(KV_ICON_TABLE_TSV, 1);
    const std::set<uint32_t> extra = tableCodePoints(KV_ICON_EXTRA_TSV, 0);
    ASSERT_EQ(table.size(), kIconGlyphCount);
    for (uint32_t drawn : {0xE0E9u, 0xE070u, 0xE0A3u, 0xE89Bu, 0xEB08u, 0xEB0Au, 0xEB0Cu, 0xEB0Eu, 0xE118u,
                           0xE152u, 0xE147u}) {
        EXPECT_EQ(extra.count(drawn), 1u) << std::hex << drawn;
    }
    std::set<uint32_t> expected = table;
    expected.insert(extra.begin(), extra.end());
    ASSERT_EQ(expected.size(), table.size() + extra.size()) << "an extra glyph repeats a table code point";

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const char* file : {"varneth-icon.ttf", "varneth-mo-icons.ttf"}) {
        SCOPED_TRACE(file);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, (std::string(KV_FONT_DIR) + "/" + file).c_str(), 0, &face), 0);
        std::set<uint32_t> mapped;
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
             c = FT_Get_Next_Char(face, c, &glyph)) {
            mapped.insert(static_cast<uint32_t>(c));
            ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
            EXPECT_GT(face->glyph->outline.n_points, 0) << std::hex << c;
        }
        EXPECT_EQ(mapped, expected);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

} // namespace
