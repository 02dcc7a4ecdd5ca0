// Run widths of the text stash against Pango setting the same font with unhinted metrics: as wide at every
// size and pixel ratio, kerned alike, and measured as wide as drawn whatever was measured or drawn before.

#include "support/font_files.h"
#include "vg/text_stash.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <pango/pangocairo.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kWidthsLabel = "Commissioning cameras on site: AVATAR Wave To";

class TextWidthsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stash = vg::TextStash::create(vg::TextStashParams{});
        ASSERT_NE(stash, nullptr);
        sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
        ASSERT_FALSE(sans.empty());
        ASSERT_EQ(stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false), 0);
        stash->setStateFont(0);
        stash->setStateAlign(vg::TextAlign::Left | vg::TextAlign::Baseline);
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, sans.data(), static_cast<FT_Long>(sans.size()), 0, &face), 0);
        emPerSpan = double(face->units_per_EM) / double(face->ascender - face->descender);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // The stash's size is the ascender-to-descender span; Pango's is the em.
    double pangoWidth(const char* text, double size, bool kerning) const {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_t* cr = cairo_create(surface);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
        pango_context_set_round_glyph_positions(pango_layout_get_context(layout), FALSE);
        pango_layout_context_changed(layout);
        PangoFontDescription* desc = pango_font_description_from_string("Roboto");
        pango_font_description_set_absolute_size(desc, size * emPerSpan * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_font_features_new(kerning ? "kern 1" : "kern 0"));
        pango_layout_set_attributes(layout, attrs);
        pango_layout_set_text(layout, text, -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        pango_attr_list_unref(attrs);
        pango_font_description_free(desc);
        g_object_unref(layout);
        cairo_font_options_destroy(options);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return double(logical.width) / PANGO_SCALE;
    }

    float measured(const char* text, float size) {
        stash->setStateSize(size);
        return stash->measureTextBounds(0, 0, text, nullptr, nullptr);
    }

    float drawn(const char* text, float size) {
        stash->setStateSize(size);
        vg::TextIterator it;
        EXPECT_EQ(stash->beginTextIteration(&it, 0, 0, text, nullptr, vg::GlyphMode::Rasterize), 1);
        vg::StashQuad quad;
        while (stash->nextGlyph(&it, &quad) != 0) {
        }
        return it.nextX;
    }

    std::unique_ptr<vg::TextStash> stash;
    std::vector<std::uint8_t> sans;
    double emPerSpan = 1.0;
};

TEST_F(TextWidthsTest, RunsAreAsWideAsPangoSetsThemAtEverySizeAndRatio) {
    for (const float size : {9.0f, 11.0f, 12.5f, 13.0f, 14.0f, 15.0f, 17.0f, 20.0f, 24.0f, 31.0f}) {
        const double pango = pangoWidth(kWidthsLabel, size, true);
        for (const float ratio : {1.0f, 1.5f, 2.0f}) {
            SCOPED_TRACE(std::to_string(size) + " px at ratio " + std::to_string(ratio));
            const double ours = measured(kWidthsLabel, size * ratio) / ratio;
            EXPECT_NEAR(ours, pango, std::max(0.5, pango * 0.004));
        }
    }
}

// The font's pair kerning (from its OpenType positioning) moves each pair as far as Pango moves it.
TEST_F(TextWidthsTest, PairsKernAsPangoKernsThem) {
    struct Pair {
        const char* pair;
        const char* first;
        const char* second;
    };
    const Pair pairs[] = {{"AV", "A", "V"}, {"To", "T", "o"}, {"Wa", "W", "a"},
                          {"LT", "L", "T"}, {"r.", "r", "."}, {"Yo", "Y", "o"}};
    const float size = 40.0f;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.pair);
        const double theirs = pangoWidth(p.pair, size, true) - pangoWidth(p.first, size, true) -
                              pangoWidth(p.second, size, true);
        const double ours = measured(p.pair, size) - measured(p.first, size) - measured(p.second, size);
        EXPECT_LT(theirs, -0.5); // each of these pairs is kerned
        EXPECT_NEAR(ours, theirs, 0.05);
    }
}

TEST_F(TextWidthsTest, MeasuredWidthEqualsDrawnWidthWhateverCameBefore) {
    const char* const texts[] = {"Wave", "AVATAR To", "Ilk 1.5 mm", kWidthsLabel};
    const float sizes[] = {10.0f, 13.0f, 14.5f, 18.0f, 22.0f};
    std::vector<float> first;
    for (const char* text : texts) {
        for (const float size : sizes) {
            first.push_back(measured(text, size));
        }
    }
    // Drawn in the opposite order, each followed by a measurement at another size.
    std::size_t k = first.size();
    for (int t = 3; t >= 0; --t) {
        for (int s = 4; s >= 0; --s) {
            --k;
            SCOPED_TRACE(std::string(texts[t]) + " at " + std::to_string(sizes[s]));
            EXPECT_FLOAT_EQ(drawn(texts[t], sizes[s]), first[k]);
            measured(texts[3 - t], sizes[4 - s]);
            EXPECT_FLOAT_EQ(measured(texts[t], sizes[s]), first[k]);
        }
    }
}

} // namespace
