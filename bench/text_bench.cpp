// Text drawing costs.
//
// Glyph cache: looking up 95 ASCII glyphs that are already in the atlas (hit) against rasterising them into
// a fresh atlas (miss); both must give the same sum of advances.
//
// Kerning: the kerning of every glyph pair of a page of text through the text stash's pair table (each pair
// searched in the face's kerning table once) against FreeType's FT_Get_Kerning for every pair (which the
// layout called before: a binary search of the face's kern subtables per pair); both sum the same values.
//
// Layout and drawing: 200 mixed strings (Latin, accented, icons, CJK) per frame with a warm layout cache,
// drawn as glyph quads into an 8-bit CPU bitmap, against Pango + Cairo laying out the same strings once
// (kept PangoLayouts, so both sides reuse their layouts) and drawing them per frame into an A8 image surface
// at the same em size in pixels. Both count the lines they draw and the strings that left ink in their
// 20-pixel band of the picture.

#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "support/app_text_context.h"
#include "support/cpu_text_target.h"
#include "support/font_files.h"
#include "support/peer_compare.h"
#include "vg/text_stash.h"

#include "support/recording_draw_context.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("_Hit", "_Miss");
KV_BENCH_PEERS("_Kelvara", "_PangoCairo");
KV_BENCH_PEERS("/PairTable", "/FreeType");

constexpr int kStrings = 200;

// ---- glyph cache

struct GlyphFixture {
    GlyphFixture() : sans(testing_support::readAppFont("VarnethSans-Regular.ttf")) {
        stash = vg::TextStash::create(vg::TextStashParams{});
        stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false);
    }
    std::uint64_t lookUpAll() {
        std::uint64_t advances = 0;
        for (std::uint32_t c = 32; c < 127; ++c) {
            const vg::StashGlyph* glyph =
                stash->getGlyphForCodePoint(stash->font(0), c, 200, 0, vg::GlyphMode::Rasterize);
            advances += static_cast<std::uint64_t>(glyph->advance);
        }
        return advances;
    }
    std::vector<std::uint8_t> sans;
    std::unique_ptr<vg::TextStash> stash;
};

void BM_GlyphCache_Hit(benchmark::State& state) {
    GlyphFixture fixture;
    fixture.lookUpAll();
    std::uint64_t result = 0;
    for (auto _ : state) {
        result = fixture.lookUpAll();
        benchmark::DoNotOptimize(result);
    }
    bench_support::checkSameResult(state, "glyphs/95", result);
}
BENCHMARK(BM_GlyphCache_Hit);

void BM_GlyphCache_Miss(benchmark::State& state) {
    GlyphFixture fixture;
    std::uint64_t result = 0;
    for (auto _ : state) {
        fixture.stash->resetAtlas(512, 512);
        result = fixture.lookUpAll();
        benchmark::DoNotOptimize(result);
    }
    bench_support::checkSameResult(state, "glyphs/95", result);
}
BENCHMARK(BM_GlyphCache_Miss);

// ---- kerning

// The glyph indices of a page of commissioning text in the sans face (its kern table holds the pairs the
// application's fonts are built with).
struct KerningFixture {
    KerningFixture() : sans(testing_support::readAppFont("VarnethSans-Regular.ttf")) {
        stash = vg::TextStash::create(vg::TextStashParams{});
        stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false);
        font = stash->font(0);
        const std::string page =
            "LTE camera AV-12 \"P.O. Box\", Tower WAVE, Yard: To Vault; Table 7, Type LT, "
            "Parking lot (AVT), We'll try \"Fy\" and \"Te\" Pay, Way, Toy, Vow. ";
        for (int repeat = 0; repeat < 40; ++repeat) {
            for (const char c : page) {
                glyphs.push_back(FT_Get_Char_Index(font->face, static_cast<FT_ULong>(c)));
            }
        }
    }
    std::vector<std::uint8_t> sans;
    std::unique_ptr<vg::TextStash> stash;
    vg::StashFont* font = nullptr;
    std::vector<std::uint32_t> glyphs;
};

void BM_Kerning_PairTable(benchmark::State& state) {
    KerningFixture fixture;
    std::int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (std::size_t i = 1; i < fixture.glyphs.size(); ++i) {
            sum += vg::TextStash::pairKerning(fixture.font, fixture.glyphs[i - 1], fixture.glyphs[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture.glyphs.size() - 1));
    bench_support::checkSameResult(state, "kerning/page", static_cast<std::uint64_t>(sum));
}
BENCHMARK(BM_Kerning_PairTable)->Name("BM_Kerning/PairTable");

void BM_Kerning_FreeType(benchmark::State& state) {
    KerningFixture fixture;
    std::int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (std::size_t i = 1; i < fixture.glyphs.size(); ++i) {
            FT_Vector kerning{};
            FT_Get_Kerning(fixture.font->face, fixture.glyphs[i - 1], fixture.glyphs[i], FT_KERNING_UNSCALED,
                           &kerning);
            sum += kerning.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture.glyphs.size() - 1));
    bench_support::checkSameResult(state, "kerning/page", static_cast<std::uint64_t>(sum));
}
BENCHMARK(BM_Kerning_FreeType)->Name("BM_Kerning/FreeType");

// ---- layout and drawing

const std::vector<std::u16string>& strings() {
    static const std::vector<std::u16string> all = [] {
        const std::u16string phrases[] = {
            u"Kamera Eingang Nord",           u"caméra d'entrée",   u"\ue212 Verbunden",
            u"\u5009\u5eab \u5165\u53e3",     u"Büro 2.OG",         u"IP 192.168.0.",
            u"Status: \ue203 synchronisiert", u"\uac00\ub098 Lobby"};
        std::vector<std::u16string> out;
        for (int i = 0; i < kStrings; ++i) {
            std::string number = std::to_string(i);
            out.push_back(phrases[i % std::size(phrases)] + std::u16string(number.begin(), number.end()));
        }
        return out;
    }();
    return all;
}

struct ContextFixture {
    testing_support::CpuTextTarget target{1024, 4096, 1.0f};
    testing_support::AppTextContext context{&target};
};

constexpr int kTextWidth = 1024;
constexpr int kTextHeight = 4096;
constexpr int kTextBand = 20;

std::uint64_t drawFrame(ContextFixture& fixture) {
    const float black[4] = {0, 0, 0, 1};
    testing_support::RecordingDrawContext visible;
    const UIFont* font = fixture.context->getFont(1, 0);
    std::uint64_t lines = 0;
    float y = 0;
    fixture.target.clear();
    for (const std::u16string& text : strings()) {
        TextLayout* layout =
            fixture.context->createTextLayout(text.data(), static_cast<std::uint32_t>(text.size()), font, {});
        fixture.context->drawTextLayout(layout, 4, y, black, &visible);
        lines += fixture.context->getTextLayoutMetrics(layout).rows;
        fixture.context->destroyTextLayout(layout);
        y += kTextBand;
    }
    fixture.context->purgeTextLayouts();
    return lines;
}

// Lines drawn and the bands of the picture with ink in them, as one result for both sides.
template<class Covered>
std::string textResult(std::uint64_t lines, Covered covered) {
    int inked = 0;
    for (int band = 0; band < kStrings; ++band) {
        inked += covered(band * kTextBand, band * kTextBand + kTextBand) ? 1 : 0;
    }
    return std::to_string(lines) + " lines, " + std::to_string(inked) + " bands with ink";
}

void BM_TextFrame_Kelvara(benchmark::State& state) {
    ContextFixture fixture;
    drawFrame(fixture);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        lines = drawFrame(fixture);
    }
    bench_support::checkSameResult(state, "text/200", textResult(lines, [&](int y0, int y1) {
                                       return fixture.target.coveredPixels(0, y0, kTextWidth, y1) > 0;
                                   }));
}
BENCHMARK(BM_TextFrame_Kelvara)->Unit(benchmark::kMicrosecond);

void BM_TextFrame_PangoCairo(benchmark::State& state) {
    float emPixels = 0;
    {
        ContextFixture ours;
        emPixels = ours.context->getFont(1, 0)->size;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kTextWidth, kTextHeight);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* description = pango_font_description_from_string("Roboto");
    pango_font_description_set_absolute_size(description, double(emPixels) * PANGO_SCALE);
    std::vector<PangoLayout*> layouts;
    for (const std::u16string& text : strings()) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, description);
        glong written = 0;
        gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                      static_cast<glong>(text.size()), nullptr, &written, nullptr);
        pango_layout_set_text(layout, utf8, static_cast<int>(written));
        g_free(utf8);
        layouts.push_back(layout);
    }
    // Fonts load and the layouts are shaped on their first drawing, as ours are in its first frame.
    for (PangoLayout* layout : layouts) {
        cairo_move_to(cr, 4, 0);
        pango_cairo_show_layout(cr, layout);
    }
    std::uint64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        double y = 0;
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        for (PangoLayout* layout : layouts) {
            cairo_move_to(cr, 4, y);
            pango_cairo_show_layout(cr, layout);
            lines += static_cast<std::uint64_t>(pango_layout_get_line_count(layout));
            y += kTextBand;
        }
        cairo_surface_flush(surface);
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    bench_support::checkSameResult(state, "text/200", textResult(lines, [&](int y0, int y1) {
                                       for (int y = y0; y < y1; ++y) {
                                           for (int x = 0; x < kTextWidth; ++x) {
                                               if (data[std::size_t(y) * stride + x] != 0) {
                                                   return true;
                                               }
                                           }
                                       }
                                       return false;
                                   }));
    for (PangoLayout* layout : layouts) {
        g_object_unref(layout);
    }
    pango_font_description_free(description);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_TextFrame_PangoCairo)->Unit(benchmark::kMicrosecond);

} // namespace
