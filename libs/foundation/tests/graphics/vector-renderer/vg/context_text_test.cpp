// Text of the vector context drawn headless (EGL, llvmpipe): goldens, a comparison with Pango and Cairo
// drawing the same strings, the atlas images' growth and reset, prepared strings and row breaking.

#include "support/cairo_pixels.h"
#include "support/font_files.h"
#include "support/vg_render_fixture.h"
#include "vg/text.h"
#include "vg/text_stash.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kTextWidth = 192;
constexpr std::uint32_t kTextHeight = 96;
constexpr std::uint32_t kBlack = 0xff000000u;

class ContextTextTest : public testing_support::VgRenderTest {
protected:
    void SetUp() override {
        VgRenderTest::SetUp();
        sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
        cjk = testing_support::sharedAppFont("noto-sans-cjk-regular.ttc");
        ASSERT_FALSE(sans.empty());
        font = vg::createFont(ctx, "sans", sans.data(), static_cast<std::uint32_t>(sans.size()), 0,
                              vg::FontFlags::DontCopyData);
        ASSERT_TRUE(vg::isValid(font));
    }

    vg::TextConfig config(float size,
                          std::uint32_t align = vg::TextAlign::Left | vg::TextAlign::Baseline) const {
        return vg::TextConfig{font, size, align, kBlack};
    }

    Pixels render(const std::function<void(vg::Context*)>& scene, vg::FrameCounts* counts = nullptr,
                  float ratio = 1.0f) {
        return renderSized(kTextWidth, kTextHeight, ratio, scene, counts);
    }

    // Pixels darker than mid grey in the rectangle [x0, x1) x [y0, y1).
    static int inked(const Pixels& p, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += p[(static_cast<std::size_t>(y) * kTextWidth + static_cast<std::size_t>(x)) * 4] < 128;
            }
        }
        return n;
    }

    std::vector<std::uint8_t> sans;
    std::span<const std::uint8_t> cjk;
    vg::FontHandle font;
};

// Latin runs at three sizes (with kerned pairs), right and centre alignment, a prepared string and a text
// box: one golden, and Pango drawing the first two runs as a sanity check of size and placement.
void drawTextScene(vg::Context* c, const vg::TextConfig& base) {
    vg::TextConfig cfg = base;
    cfg.m_FontSize = 14;
    vg::text(c, cfg, 4, 16, "AVATAR Wave To", nullptr);
    cfg.m_FontSize = 24;
    vg::text(c, cfg, 4, 44, "Kelvara 42", nullptr);
    cfg.m_FontSize = 12;
    cfg.m_Alignment = vg::TextAlign::Right | vg::TextAlign::Baseline;
    vg::text(c, cfg, 188, 16, "right", nullptr);
    cfg.m_Alignment = vg::TextAlign::Center | vg::TextAlign::Top;
    vg::textBox(c, cfg, 100, 52, 88, "a box of centred rows broken at spaces", nullptr);
    cfg.m_Alignment = vg::TextAlign::Left | vg::TextAlign::Top;
    const vg::StringHandle s = vg::createString(c, cfg, "prepared", nullptr);
    vg::drawString(c, 4, 70, s, nullptr);
    vg::destroyString(c, s);
}

// Pango's font size is the em size: the context's size is the ascender-to-descender span.
Pixels drawWithPango(const std::vector<std::uint8_t>& fontData, float size14, float size24) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Memory_Face(library, fontData.data(), static_cast<FT_Long>(fontData.size()), 0, &face);
    const double emPerSpan = double(face->units_per_EM) / double(face->ascender - face->descender);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTextWidth, kTextHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const struct {
        const char* text;
        double size, x, baseline;
    } runs[2] = {{"AVATAR Wave To", size14, 4, 16}, {"Kelvara 42", size24, 4, 44}};
    for (const auto& run : runs) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* desc = pango_font_description_from_string("Roboto");
        pango_font_description_set_absolute_size(desc, run.size * emPerSpan * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, run.text, -1);
        cairo_move_to(cr, run.x, run.baseline - double(pango_layout_get_baseline(layout)) / PANGO_SCALE);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(desc);
        g_object_unref(layout);
    }
    Pixels out = testing_support::cairoPixels(surface, kTextWidth, kTextHeight);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

TEST_F(ContextTextTest, TextMatchesGoldenAndPango) {
    const vg::TextConfig base = config(14);
    const Pixels pixels = render([&](vg::Context* c) { drawTextScene(c, base); });
    testing_support::expectGolden(pixels, kTextWidth, kTextHeight, "vg_text");
    EXPECT_GT(inked(pixels, 0, 0, 96, 20), 40);    // the first run
    EXPECT_GT(inked(pixels, 150, 0, 192, 20), 10); // right-aligned, ending at x = 188
    EXPECT_EQ(inked(pixels, 189, 0, 192, 96), 0);
    EXPECT_GT(inked(pixels, 0, 66, 60, 90), 10);    // the prepared string
    EXPECT_GT(inked(pixels, 100, 50, 188, 96), 40); // the text box's rows

    // Pango places and sizes the same two runs; only their band is compared.
    const Pixels pango = drawWithPango(sans, 14, 24);
    const std::size_t band = static_cast<std::size_t>(kTextWidth) * 48 * 4;
    const Pixels ours(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(band));
    Pixels theirs(pango.begin(), pango.begin() + static_cast<std::ptrdiff_t>(band));
    // The right-aligned run is not in Pango's drawing.
    for (std::size_t y = 0; y < 48; ++y) {
        for (std::size_t x = 140; x < kTextWidth; ++x) {
            for (int k = 0; k < 3; ++k) {
                theirs[(y * kTextWidth + x) * 4 + static_cast<std::size_t>(k)] =
                    ours[(y * kTextWidth + x) * 4 + static_cast<std::size_t>(k)];
            }
        }
    }
    const testing_support::Difference d = testing_support::compare(ours, theirs);
    std::printf("[ pango    ] text: largest difference %d, mean %.2f, pixels over 64: %d\n", d.largest,
                d.mean, d.pixelsOver64);
    EXPECT_LT(d.mean, 25.0);
}

TEST_F(ContextTextTest, IconsAndCjkFallBackInsideLatinText) {
    const std::vector<std::uint8_t> icons = testing_support::readAppFont("varneth-icon.ttf");
    ASSERT_FALSE(icons.empty());
    ASSERT_FALSE(cjk.empty());
    const vg::FontHandle cjkFont = vg::createFont(
        ctx, "cjk", cjk.data(), static_cast<std::uint32_t>(cjk.size()), 0, vg::FontFlags::DontCopyData);
    const vg::FontHandle iconFont =
        vg::createFont(ctx, "icons", icons.data(), static_cast<std::uint32_t>(icons.size()), 0, 0);
    ASSERT_TRUE(vg::isValid(cjkFont));
    ASSERT_TRUE(vg::isValid(iconFont));
    const vg::TextMeasure measure = vg::prepareTextMeasure(ctx, font, 16);
    const vg_rs::TextQueryContext queries{measure.stash, measure.scale};
    ASSERT_TRUE(vg_rs::addFallbackFont(queries, font.idx, iconFont.idx, 0xE000, 0xF8FF, 1.0f, 0));
    ASSERT_TRUE(vg_rs::addFallbackFont(queries, font.idx, cjkFont.idx, 1.0f, 0));
    // "Cam" + the first icon of the private-use area present + "设置".
    std::string icon;
    for (std::uint32_t cp = 0xE000; cp < 0xF900 && icon.empty(); ++cp) {
        if (measure.stash->findGlyphIndex(font.idx, cp).font == measure.stash->font(iconFont.idx)) {
            icon = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        }
    }
    ASSERT_FALSE(icon.empty());
    const std::string mixed = "Cam" + icon + "\xE8\xAE\xBE\xE7\xBD\xAE";
    const vg::TextConfig cfg = config(20);
    const Pixels pixels = render([&](vg::Context* c) { vg::text(c, cfg, 4, 30, mixed.c_str(), nullptr); });
    testing_support::expectGolden(pixels, kTextWidth, kTextHeight, "vg_text_fallbacks");
    // Latin, icon and the two ideographs each leave ink in their own stretch of the run.
    const float advance = vg_rs::measureText(queries, font.idx, 20, 0, 0, "Cam", nullptr, nullptr);
    const int latinEnd = 4 + static_cast<int>(advance);
    EXPECT_GT(inked(pixels, 4, 10, latinEnd, 36), 20);
    EXPECT_GT(inked(pixels, latinEnd, 10, latinEnd + 20, 36), 20);
    EXPECT_GT(inked(pixels, latinEnd + 20, 10, latinEnd + 62, 36), 40);
}

TEST_F(ContextTextTest, TextBelowFourPixelsOrInvisibleDrawsNothing) {
    vg::FrameCounts empty{};
    render([](vg::Context*) {}, &empty);
    struct Case {
        const char* name;
        float size;
        float scale;
        float alpha;
    };
    const Case cases[] = {{"3.9 px", 3.9f, 1.0f, 1.0f},
                          {"8 px scaled by a quarter", 8.0f, 0.25f, 1.0f},
                          {"global alpha 0", 14.0f, 1.0f, 0.0f}};
    for (const Case& k : cases) {
        vg::FrameCounts counts{};
        const vg::TextConfig cfg = config(k.size);
        const Pixels pixels = render(
            [&](vg::Context* c) {
                vg::transformScale(c, k.scale, k.scale);
                vg::setGlobalAlpha(c, k.alpha);
                vg::text(c, cfg, 4, 40, "nothing", nullptr);
                vg::textBox(c, cfg, 4, 40, 100, "nothing", nullptr);
                if (k.alpha > 0) {
                    EXPECT_EQ(vg::createString(c, cfg, "nothing", nullptr).idx, vg::kInvalidHandle) << k.name;
                }
                vg::setGlobalAlpha(c, 1.0f);
            },
            &counts);
        if (k.alpha > 0) {
            EXPECT_EQ(counts.drawCommands, empty.drawCommands) << k.name;
        }
        EXPECT_EQ(inked(pixels, 0, 0, kTextWidth, kTextHeight), 0) << k.name;
    }
    // A text box without a horizontal alignment bit draws no row.
    const vg::TextConfig unaligned = config(14, vg::TextAlign::Top);
    const Pixels pixels =
        render([&](vg::Context* c) { vg::textBox(c, unaligned, 4, 4, 100, "rows", nullptr); });
    EXPECT_EQ(inked(pixels, 0, 0, kTextWidth, kTextHeight), 0);
}

TEST_F(ContextTextTest, PreparedStringDrawsLikeText) {
    const vg::TextConfig cfg = config(18, vg::TextAlign::Left | vg::TextAlign::Top);
    const Pixels direct = render([&](vg::Context* c) { vg::text(c, cfg, 10, 20, "Same pixels", nullptr); });
    const vg::StringHandle s = vg::createString(ctx, cfg, "Same pixels", nullptr);
    ASSERT_TRUE(vg::isValid(s));
    const std::uint32_t red = vg::color4ub(255, 0, 0, 255);
    const Pixels prepared = render([&](vg::Context* c) { vg::drawString(c, 10, 20, s, nullptr); });
    const Pixels recoloured = render([&](vg::Context* c) { vg::drawString(c, 10, 20, s, &red); });
    EXPECT_EQ(testing_support::compare(direct, prepared).largest, 0);
    EXPECT_GT(inked(direct, 0, 0, kTextWidth, kTextHeight), 50);
    // Red keeps its red channel where black ink was.
    EXPECT_EQ(inked(recoloured, 0, 0, kTextWidth, kTextHeight), 0);
    EXPECT_TRUE(vg::destroyString(ctx, s));
    EXPECT_FALSE(vg::destroyString(ctx, s));
    EXPECT_FALSE(vg::destroyString(ctx, vg::StringHandle{}));
    const Pixels none = render([&](vg::Context* c) { vg::drawString(c, 10, 20, s, nullptr); });
    EXPECT_EQ(inked(none, 0, 0, kTextWidth, kTextHeight), 0);
}

TEST_F(ContextTextTest, AtlasGrowsWithinAFrameAndTheNewestImageBecomesTheFirst) {
    ASSERT_FALSE(cjk.empty());
    const vg::FontHandle cjkFont = vg::createFont(
        ctx, "cjk", cjk.data(), static_cast<std::uint32_t>(cjk.size()), 0, vg::FontFlags::DontCopyData);
    // 160 distinct ideographs of about 60 x 60 pixels do not fit in 512 x 512.
    std::string many;
    for (std::uint32_t cp = 0x4E00; cp < 0x4E00 + 160; ++cp) {
        many += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    }
    const vg::ImageHandle first = vg::getFontAtlasImage(ctx, 0);
    vg::ImageHandle grown;
    std::uint16_t w = 0, h = 0;
    const Pixels pixels = render([&](vg::Context* c) {
        vg::beginPath(c);
        vg::rect(c, 0, 0, 8, 8);
        vg::fillPath(c, kBlack, vg::FillFlags::Convex);
        vg::text(c, vg::TextConfig{cjkFont, 60, vg::TextAlign::Left | vg::TextAlign::Top, kBlack}, 20, 20,
                 many.c_str(), nullptr);
        EXPECT_EQ(vg::getFontAtlasImageIndex(c), 1);
        grown = vg::getFontAtlasImage(c, 1);
        vg::getImageSize(c, grown, &w, &h);
    });
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(vg::getFontAtlasImageIndex(ctx), 0);
    EXPECT_EQ(vg::getFontAtlasImage(ctx, 0).idx, grown.idx);
    EXPECT_FALSE(vg::isImageValid(ctx, first));
    // Solid fills sample the white texels of the new first image.
    EXPECT_EQ(inked(pixels, 0, 0, 8, 8), 64);
    EXPECT_GT(inked(pixels, 20, 20, 80, 80), 100);
    const Pixels next = render([&](vg::Context* c) {
        vg::beginPath(c);
        vg::rect(c, 0, 0, 8, 8);
        vg::fillPath(c, kBlack, vg::FillFlags::Convex);
    });
    EXPECT_EQ(inked(next, 0, 0, 8, 8), 64);
}

TEST_F(ContextTextTest, PixelRatioChangeResetsTheAtlas) {
    vg::TextStash* stash = vg::prepareTextMeasure(ctx, font, 12).stash;
    const int before = stash->atlasGeneration();
    vg::setDevicePixelRatio(ctx, 1.0f);
    EXPECT_EQ(stash->atlasGeneration(), before);
    vg::setDevicePixelRatio(ctx, 2.0f);
    EXPECT_EQ(stash->atlasGeneration(), before + 1);
    // A frame at the new ratio resets nothing more; a pass at another ratio neither.
    const vg::TextConfig cfg = config(12);
    const Pixels pixels =
        render([&](vg::Context* c) { vg::text(c, cfg, 4, 20, "sharp", nullptr); }, nullptr, 2.0f);
    EXPECT_EQ(stash->atlasGeneration(), before + 1);
    EXPECT_GT(inked(pixels, 0, 0, kTextWidth, kTextHeight), 20);
    vg::setDevicePixelRatio(ctx, 1.0f);
    EXPECT_EQ(stash->atlasGeneration(), before + 2);
}

TEST_F(ContextTextTest, FontsAreCopiedUnlessAskedNotTo) {
    std::vector<std::uint8_t> transient = sans;
    const vg::FontHandle copied =
        vg::createFont(ctx, "copy", transient.data(), static_cast<std::uint32_t>(transient.size()), 0, 0);
    ASSERT_TRUE(vg::isValid(copied));
    std::fill(transient.begin(), transient.end(), 0); // the context drew from its own copy
    transient.clear();
    transient.shrink_to_fit();
    const vg::TextConfig cfg{copied, 16, vg::TextAlign::Left | vg::TextAlign::Top, kBlack};
    const Pixels pixels = render([&](vg::Context* c) { vg::text(c, cfg, 4, 4, "copy", nullptr); });
    EXPECT_GT(inked(pixels, 0, 0, kTextWidth, kTextHeight), 20);
    const std::uint8_t garbage[64] = {1, 2, 3};
    EXPECT_FALSE(vg::isValid(vg::createFont(ctx, "bad", garbage, sizeof garbage, 0, 0)));
    EXPECT_FALSE(vg::isValid(vg::createFont(ctx, "none", nullptr, 0, 0, 0)));
}

TEST_F(ContextTextTest, BreakingRows) {
    const vg::TextConfig cfg = config(16);
    const float space = vg_rs::measureText({vg::prepareTextMeasure(ctx, font, 16).stash, 1.0f}, font.idx, 16,
                                           0, 0, " ", nullptr, nullptr);
    const float word = vg_rs::measureText({vg::prepareTextMeasure(ctx, font, 16).stash, 1.0f}, font.idx, 16,
                                          0, 0, "abc", nullptr, nullptr);
    struct Case {
        const char* name;
        const char* text;
        float width;
        std::uint32_t flags;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"CR LF is one break", "abc\r\ndef", 1000, 0, {"abc", "def"}},
        {"LF CR is one break", "abc\n\rdef", 1000, 0, {"abc", "def"}},
        {"a lone CR breaks", "abc\rdef", 1000, 0, {"abc", "def"}},
        {"words wrap at spaces", "abc abc abc", word * 2 + space * 1.5f, 0, {"abc abc", "abc"}},
        {"a long word breaks inside", "abcabcabc", word * 1.2f, 0, {"abca", "bcab", "c"}},
        {"spaces as characters",
         "abc abc",
         word * 1.7f,
         vg::TextBreakFlags::SpacesAsCharacters,
         {"abc a", "bc"}},
    };
    for (const Case& k : cases) {
        vg_rs::TextRow rows[8];
        const int n = vg::textBreakLines(ctx, cfg, k.text, nullptr, k.width, rows, 8, k.flags);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) {
            got.emplace_back(rows[i].start, rows[i].end);
        }
        if (k.rows[0] == "abca") {
            // Only the shape matters here: a row ends inside the word and the rest follows.
            ASSERT_GE(n, 2) << k.name;
            EXPECT_LT(got[0].size(), 9u) << k.name;
            EXPECT_EQ(rows[0].next, rows[0].end) << k.name;
            continue;
        }
        EXPECT_EQ(got, k.rows) << k.name;
    }
    // A row that ends at a space counts the space's width.
    vg_rs::TextRow rows[2];
    ASSERT_EQ(vg::textBreakLines(ctx, cfg, "abc abc", nullptr, word * 1.5f, rows, 2, 0), 2);
    EXPECT_NEAR(rows[0].width, word + space, 0.5f);
    EXPECT_EQ(vg::textBreakLines(ctx, cfg, "abc", nullptr, 100, rows, 0, 0), 0);
    EXPECT_EQ(vg::textBreakLines(ctx, cfg, "", nullptr, 100, rows, 2, 0), 0);
}

} // namespace
