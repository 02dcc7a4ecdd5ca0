// Scenes drawn headless through the vector context, the adapter and the render system (EGL, llvmpipe),
// compared with stored goldens and with the same scenes drawn by Cairo, an independent rasteriser.
// KV_UPDATE_GOLDENS=1 writes the goldens (tests/data/goldens/vg_*.png) instead of comparing with them.

#include "gfx/render_system.h"
#include "io/png.h"
#include "support/cairo_pixels.h"
#include "support/vg_render_fixture.h"
#include "vg/vg.h"
#include "vg/vg_math.h"
#include "vg_rs/adapter.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 96;

using testing_support::Pixels;

std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return vg::color4ub(r, g, b, a);
}

class VectorRenderTest : public testing_support::VgRenderTest {
protected:
    Pixels render(const std::function<void(vg::Context*)>& scene, vg::FrameCounts* counts = nullptr) {
        return renderSized(kSize, kSize, 1.0f, scene, counts);
    }

    static const std::uint8_t* at(const Pixels& p, std::uint32_t x, std::uint32_t y) {
        return p.data() + (static_cast<std::size_t>(y) * kSize + x) * 4;
    }
};

// --- the scenes, once for the vector context and once for Cairo ---

void vgFills(vg::Context* c) {
    vg::beginPath(c);
    vg::roundedRect(c, 8, 8, 40, 30, 8);
    vg::fillPath(c, rgba(200, 30, 30), vg::FillFlags::ConvexAA);
    vg::beginPath(c);
    vg::circle(c, 70, 24, 16);
    vg::fillPath(c, rgba(30, 160, 40), vg::FillFlags::ConvexAA);
    vg::beginPath(c);
    const float star[] = {48, 50, 56, 70, 78, 72, 62, 84, 68, 94, 48, 82, 28, 94, 34, 84, 18, 72, 40, 70};
    vg::moveTo(c, star[0], star[1]);
    vg::polyline(c, star + 2, 9);
    vg::closePath(c);
    vg::fillPath(c, rgba(30, 60, 200), vg::FillFlags::ConcaveAA);
}

void cairoFills(cairo_t* cr) {
    cairo_new_path(cr);
    const double r = 8, x = 8, y = 8, w = 40, h = 30;
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 30 / 255.0);
    cairo_fill(cr);
    cairo_arc(cr, 70, 24, 16, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 30 / 255.0, 160 / 255.0, 40 / 255.0);
    cairo_fill(cr);
    const double star[] = {48, 50, 56, 70, 78, 72, 62, 84, 68, 94, 48, 82, 28, 94, 34, 84, 18, 72, 40, 70};
    cairo_move_to(cr, star[0], star[1]);
    for (int i = 1; i < 10; ++i) {
        cairo_line_to(cr, star[i * 2], star[i * 2 + 1]);
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 30 / 255.0, 60 / 255.0, 200 / 255.0);
    cairo_fill(cr);
}

const float kZigzag[] = {10, 20, 30, 8, 50, 24, 70, 8, 86, 20};

void vgStrokes(vg::Context* c) {
    const std::uint32_t joins[3] = {vg::StrokeFlags::JoinMiter, vg::StrokeFlags::JoinRound,
                                    vg::StrokeFlags::JoinBevel};
    const std::uint32_t caps[3] = {vg::StrokeFlags::CapButt, vg::StrokeFlags::CapRound,
                                   vg::StrokeFlags::CapSquare};
    for (int i = 0; i < 3; ++i) {
        vg::pushState(c);
        vg::transformTranslate(c, 0, static_cast<float>(i) * 26);
        vg::beginPath(c);
        vg::moveTo(c, kZigzag[0], kZigzag[1]);
        vg::polyline(c, kZigzag + 2, 4);
        vg::strokePath(c, rgba(20, 20, 120), 6.0f, joins[i] | caps[i] | vg::StrokeFlags::AntiAlias);
        vg::popState(c);
    }
    vg::beginPath(c);
    vg::moveTo(c, 8, 88);
    vg::lineTo(c, 88, 80);
    vg::strokePath(c, rgba(0, 0, 0), 1.0f, vg::StrokeFlags::AntiAlias); // thin
}

void cairoStrokes(cairo_t* cr) {
    const cairo_line_join_t joins[3] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    const cairo_line_cap_t caps[3] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    cairo_set_miter_limit(cr, 100);
    for (int i = 0; i < 3; ++i) {
        cairo_move_to(cr, kZigzag[0], kZigzag[1] + i * 26);
        for (int k = 1; k < 5; ++k) {
            cairo_line_to(cr, kZigzag[k * 2], kZigzag[k * 2 + 1] + i * 26);
        }
        cairo_set_line_width(cr, 6);
        cairo_set_line_join(cr, joins[i]);
        cairo_set_line_cap(cr, caps[i]);
        cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 120 / 255.0);
        cairo_stroke(cr);
    }
    cairo_move_to(cr, 8, 88);
    cairo_line_to(cr, 88, 80);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
}

void vgGradients(vg::Context* c) {
    vg::beginPath(c);
    vg::rect(c, 8, 8, 80, 30);
    vg::fillPath(c, vg::createLinearGradient(c, 8, 0, 88, 0, rgba(255, 0, 0), rgba(0, 0, 255)),
                 vg::FillFlags::ConvexAA);
    vg::beginPath(c);
    vg::circle(c, 48, 66, 26);
    vg::fillPath(c, vg::createRadialGradient(c, 48, 66, 4, 26, rgba(255, 255, 0), rgba(0, 128, 0)),
                 vg::FillFlags::ConvexAA);
}

void cairoGradients(cairo_t* cr) {
    cairo_pattern_t* lin = cairo_pattern_create_linear(8, 0, 88, 0);
    cairo_pattern_add_color_stop_rgb(lin, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(lin, 1, 0, 0, 1);
    cairo_rectangle(cr, 8, 8, 80, 30);
    cairo_set_source(cr, lin);
    cairo_fill(cr);
    cairo_pattern_destroy(lin);
    cairo_pattern_t* rad = cairo_pattern_create_radial(48, 66, 4, 48, 66, 26);
    cairo_pattern_add_color_stop_rgb(rad, 0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(rad, 1, 0, 128 / 255.0, 0);
    cairo_arc(cr, 48, 66, 26, 0, 2 * M_PI);
    cairo_set_source(cr, rad);
    cairo_fill(cr);
    cairo_pattern_destroy(rad);
}

// A clip circle under a rotation and a scale; the rectangle drawn under it shows only inside the circle;
// a second rectangle drawn with the Out rule shows only outside a smaller circle.
void vgClipTransform(vg::Context* c) {
    vg::pushState(c);
    vg::transformTranslate(c, 48, 48);
    vg::transformRotate(c, 0.5f);
    vg::transformScale(c, 1.5f, 1.0f);
    vg::beginClip(c, vg::ClipRule::In);
    vg::beginPath(c);
    vg::circle(c, 0, 0, 24);
    vg::fillPath(c, rgba(0, 0, 0), vg::FillFlags::Convex);
    vg::endClip(c);
    vg::beginPath(c);
    vg::rect(c, -40, -10, 80, 40);
    vg::fillPath(c, rgba(220, 120, 0), vg::FillFlags::Convex);
    vg::resetClip(c);
    vg::popState(c);
    vg::beginClip(c, vg::ClipRule::Out);
    vg::beginPath(c);
    vg::circle(c, 20, 76, 8);
    vg::fillPath(c, rgba(0, 0, 0), vg::FillFlags::Convex);
    vg::endClip(c);
    vg::beginPath(c);
    vg::rect(c, 4, 60, 32, 32);
    vg::fillPath(c, rgba(0, 120, 200), vg::FillFlags::Convex);
    vg::resetClip(c);
}

void cairoClipTransform(cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, 48, 48);
    cairo_rotate(cr, 0.5);
    cairo_scale(cr, 1.5, 1.0);
    cairo_arc(cr, 0, 0, 24, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_rectangle(cr, -40, -10, 80, 40);
    cairo_set_source_rgb(cr, 220 / 255.0, 120 / 255.0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rectangle(cr, 4, 60, 32, 32);
    cairo_arc_negative(cr, 20, 76, 8, 0, -2 * M_PI);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_rectangle(cr, 4, 60, 32, 32);
    cairo_set_source_rgb(cr, 0, 120 / 255.0, 200 / 255.0);
    cairo_fill(cr);
    cairo_restore(cr);
}

Pixels drawWithCairo(void (*scene)(cairo_t*)) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    scene(cr);
    Pixels out = testing_support::cairoPixels(surface, kSize, kSize);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

using testing_support::compare;
using testing_support::Difference;

void expectGolden(const Pixels& pixels, const char* name) {
    testing_support::expectGolden(pixels, kSize, kSize, name);
}

struct SceneCase {
    const char* name;
    void (*vgScene)(vg::Context*);
    void (*cairoScene)(cairo_t*);
};

const SceneCase kScenes[] = {
    {"vg_fills", vgFills, cairoFills},
    {"vg_strokes", vgStrokes, cairoStrokes},
    {"vg_gradients", vgGradients, cairoGradients},
    {"vg_clip_transform", vgClipTransform, cairoClipTransform},
};

TEST_F(VectorRenderTest, ScenesMatchGoldensAndCairo) {
    for (const SceneCase& s : kScenes) {
        const Pixels pixels = render(s.vgScene);
        expectGolden(pixels, s.name);
        const Difference d = compare(pixels, drawWithCairo(s.cairoScene));
        // Both rasterisers anti-alias differently: edges may differ strongly, areas may not.
        std::printf("[ cairo    ] %s: largest difference %d, mean %.2f, pixels over 64: %d\n", s.name,
                    d.largest, d.mean, d.pixelsOver64);
        EXPECT_LT(d.mean, 6.0) << s.name;
        EXPECT_LE(d.pixelsOver64, int(kSize * kSize / 25)) << s.name;
    }
}

TEST_F(VectorRenderTest, ImagePatternAndTriangles) {
    // A 2 x 2 checker pattern repeated by the pattern matrix over a 32-unit square, nearest sampling.
    const std::uint8_t checker[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    vg::ImageHandle image;
    const Pixels pixels = render([&](vg::Context* c) {
        image = vg::createImage(c, 2, 2, vg::ImageFlags::Filter_Nearest, checker);
        ASSERT_TRUE(vg::isValid(image));
        vg::beginPath(c);
        vg::rect(c, 8, 8, 32, 32);
        vg::fillPath(c, vg::createImagePattern(c, 8, 8, 32, 32, 0.0f, image), rgba(255, 255, 255),
                     vg::FillFlags::Convex);
        const float tri[] = {50, 50, 90, 50, 70, 90};
        const std::uint16_t idx[] = {0, 1, 2};
        const std::uint32_t col = rgba(0, 200, 0);
        vg::drawIndexedTriangles(c, tri, nullptr, 3, &col, 1, idx, 3, vg::ImageHandle{});
    });
    EXPECT_EQ(at(pixels, 12, 12)[0], 255); // top-left cell red
    EXPECT_EQ(at(pixels, 12, 12)[2], 0);
    EXPECT_EQ(at(pixels, 30, 12)[2], 255); // top-right cell blue
    EXPECT_EQ(at(pixels, 70, 70)[1], 200); // the triangle
    EXPECT_EQ(at(pixels, 4, 4)[0], 255);   // background white
    EXPECT_EQ(at(pixels, 4, 4)[1], 255);
    expectGolden(pixels, "vg_image_pattern");
    vg::destroyImage(ctx, image);
}

// The adapter's quad and frame draws: a negative width draws the same quad from the other corner, the
// alpha form stretches a whole image, a frame leaves its inside untouched and maps its bands onto the
// matching share of the image.
TEST_F(VectorRenderTest, AdapterQuadsAndFrames) {
    const std::uint8_t checker[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    vg::ImageHandle image;
    const Pixels pixels = render([&](vg::Context* c) {
        image = vg::createImage(c, 2, 2, vg::ImageFlags::Filter_Nearest, checker);
        ASSERT_TRUE(vg::isValid(image));
        const std::uint32_t red = rgba(220, 20, 20);
        vg_rs::drawImageQuad(c, 38, 8, -30, 30, &red, 1);
        const std::uint32_t corners[4] = {rgba(255, 0, 0), rgba(0, 0, 255), rgba(0, 255, 0), rgba(0, 0, 0)};
        vg_rs::drawImageQuad(c, 50, 50, 20, 40, corners, 4);
        vg_rs::drawImageQuad(c, 50, 8, 32, 32, 1.0f, image, nullptr);
        const std::uint32_t green = rgba(20, 160, 20);
        vg_rs::drawRectFrame(c, 8, 50, 36, 36, 6, &green, 1);
        vg_rs::drawRectFrame(c, 72, 50, 22, 22, 6, 1.0f, image, nullptr);
    });
    EXPECT_EQ(at(pixels, 20, 20)[0], 220); // the quad drawn leftwards from x = 38
    EXPECT_EQ(at(pixels, 40, 20)[1], 255); // and nothing right of it
    EXPECT_EQ(at(pixels, 54, 12)[0], 255); // top-left checker cell red
    EXPECT_EQ(at(pixels, 78, 12)[2], 255); // top-right cell blue
    EXPECT_GT(at(pixels, 51, 51)[0], 230); // the first corner colour at the top left
    EXPECT_GT(at(pixels, 69, 88)[2], 200); // the second at the bottom right
    EXPECT_EQ(at(pixels, 10, 70)[1], 160); // left band of the frame
    EXPECT_EQ(at(pixels, 26, 52)[1], 160); // top band
    EXPECT_EQ(at(pixels, 26, 68)[0], 255); // its inside stays white
    EXPECT_EQ(at(pixels, 26, 68)[1], 255);
    EXPECT_EQ(at(pixels, 73, 51)[0], 255); // image frame: top-left band from the red cell
    EXPECT_EQ(at(pixels, 92, 70)[0], 255); // bottom-right band from the red cell too
    EXPECT_EQ(at(pixels, 83, 61)[1], 255); // inside white
    expectGolden(pixels, "vg_adapter_quads");
    vg::destroyImage(ctx, image);
}

// A frame whose bands would meet covers its rectangle once: a translucent one blends each pixel a single
// time, like a quad of the same colour, and leaves no hole.
TEST_F(VectorRenderTest, FrameThickerThanHalfTheRectangleCoversItOnce) {
    const std::uint32_t tint = rgba(0, 0, 128, 128);
    const Pixels pixels = render([&](vg::Context* c) {
        vg_rs::drawImageQuad(c, 4, 4, 20, 12, &tint, 1);
        vg_rs::drawRectFrame(c, 30, 4, 20, 12, 6, &tint, 1);   // bands meet in the middle
        vg_rs::drawRectFrame(c, 56, 4, 12, 30, 9, &tint, 1);   // left and right bands cross
        vg_rs::drawRectFrame(c, 24, 40, -20, 12, 7, &tint, 1); // from the other corner
    });
    const std::uint8_t* quad = at(pixels, 14, 10);
    ASSERT_LT(quad[0], 255); // the tint reached the target
    const std::pair<std::uint32_t, std::uint32_t> covered[] = {{31, 5},  {40, 10}, {49, 15}, {57, 10},
                                                               {62, 20}, {67, 33}, {5, 41},  {14, 46}};
    for (const auto& [x, y] : covered) {
        const std::uint8_t* p = at(pixels, x, y);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(p[ch], quad[ch]) << x << "," << y << " channel " << ch;
        }
    }
}

TEST_F(VectorRenderTest, BatchingMergesSolidPaintsAndSplitsOnChanges) {
    vg::FrameCounts counts{};
    render(
        [](vg::Context* c) {
            for (int i = 0; i < 3; ++i) {
                vg::beginPath(c);
                vg::rect(c, float(i) * 10, 0, 8, 8);
                vg::fillPath(c, rgba(10 * i, 0, 0), vg::FillFlags::ConvexAA);
            }
            vg::beginPath(c);
            vg::rect(c, 0, 20, 8, 8);
            vg::fillPath(c, vg::createLinearGradient(c, 0, 0, 8, 0, rgba(0, 0, 0), rgba(255, 255, 255)),
                         vg::FillFlags::Convex);
            vg::setScissor(c, 0, 0, 50, 50);
            vg::beginPath(c);
            vg::rect(c, 0, 30, 8, 8);
            vg::fillPath(c, rgba(0, 0, 255), vg::FillFlags::Convex);
        },
        &counts);
    // Begin pass, three merged fills, the gradient, the scissored fill, end pass.
    EXPECT_EQ(counts.drawCommands, 5u);
}

// More clip states than the stencil has values: every clip must still mask exactly its own rectangle.
// The first clip's fill is red, all later ones blue: a reference that came round again to the first
// clip's value would paint its rectangle blue, one that wrapped to 0 the whole target.
TEST_F(VectorRenderTest, StencilReferenceNeverWrapsIntoAWrongClip) {
    const Pixels pixels = render([](vg::Context* c) {
        for (int i = 0; i < 300; ++i) {
            vg::beginClip(c, vg::ClipRule::In);
            vg::beginPath(c);
            vg::rect(c, float(i % 90), float(i / 90) * 20, 4, 4);
            vg::fillPath(c, rgba(0, 0, 0), vg::FillFlags::Convex);
            vg::endClip(c);
            vg::beginPath(c);
            vg::rect(c, 0, 0, kSize, kSize);
            vg::fillPath(c, i == 0 ? rgba(255, 0, 0) : rgba(0, 0, 255), vg::FillFlags::Convex);
        }
        vg::resetClip(c);
    });
    EXPECT_EQ(at(pixels, 0, 2)[0], 255); // the first clip's rectangle keeps its red
    EXPECT_EQ(at(pixels, 0, 2)[2], 0);
    EXPECT_EQ(at(pixels, 50, 22)[2], 255); // a later clip's rectangle is blue
    EXPECT_EQ(at(pixels, 50, 90)[1], 255); // no clip covered this: white
    EXPECT_EQ(at(pixels, 93, 10)[1], 255);
}

TEST_F(VectorRenderTest, DrawingOutsideAFrameIsRefused) {
    // Between frames no buffers are mapped: paint calls draw nothing and leave the context usable.
    vg::beginPath(ctx);
    vg::rect(ctx, 0, 0, 10, 10);
    vg::fillPath(ctx, rgba(255, 0, 0), vg::FillFlags::Convex);
    EXPECT_FALSE(vg::isValid(vg::createLinearGradient(ctx, 0, 0, 1, 1, 0, 0)));
    const Pixels pixels = render([](vg::Context*) {});
    EXPECT_EQ(at(pixels, 5, 5)[1], 255);
}

// Image flags: Filter_Nearest samples nearest from creation, Filter_Mode2 (and no filter bit) linearly; the
// adapter's filter set between two draws of one image applies to the later draw only; a format bit makes a
// one-channel image.
TEST_F(VectorRenderTest, ImageFlagsChooseTheFilterAndDrawsKeepTheirs) {
    const std::uint8_t redBlue[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::uint16_t lastRowTexture = 0;
    const Pixels pixels = render([&](vg::Context* c) {
        const vg::ImageHandle nearest = vg::createImage(c, 2, 1, vg::ImageFlags::Filter_Nearest, redBlue);
        const vg::ImageHandle mode2 = vg::createImage(c, 2, 1, vg::ImageFlags::Filter_Mode2, redBlue);
        const vg::ImageHandle plain = vg::createImage(c, 2, 1, 0, redBlue);
        ASSERT_TRUE(vg::isValid(nearest) && vg::isValid(mode2) && vg::isValid(plain));
        EXPECT_TRUE(vg::isValid(vg::createImage(c, 8, 8, vg::ImageFlags::TextureFormat_R8, nullptr)));
        vg_rs::drawImageQuad(c, 0, 0, 96, 10, 1.0f, nearest, nullptr);
        vg_rs::drawImageQuad(c, 0, 20, 96, 10, 1.0f, mode2, nullptr);
        vg_rs::drawImageQuad(c, 0, 40, 96, 10, 1.0f, plain, nullptr);
        // The same image linear, then nearest after the filter changed.
        vg_rs::drawImageQuad(c, 0, 60, 96, 10, 1.0f, plain, nullptr);
        lastRowTexture = vg::getImageTextureIdx(c, plain);
        vg_rs::setTextureFilter(lastRowTexture, 1);
        vg_rs::drawImageQuad(c, 0, 80, 96, 10, 1.0f, plain, nullptr);
    });
    EXPECT_EQ(vg_rs::getTextureFilter(lastRowTexture), 1u);
    struct Row {
        std::uint32_t y;
        bool linear;
    };
    for (const Row row : {Row{5, false}, Row{25, true}, Row{45, true}, Row{65, true}, Row{85, false}}) {
        SCOPED_TRACE(row.y);
        int blended = 0; // neither mostly red nor mostly blue
        for (std::uint32_t x = 0; x < kSize; ++x) {
            blended += at(pixels, x, row.y)[0] > 48 && at(pixels, x, row.y)[2] > 48;
        }
        if (row.linear) {
            EXPECT_GE(blended, 24);
        } else {
            EXPECT_EQ(blended, 0);
        }
        EXPECT_GT(at(pixels, 2, row.y)[0], 240);
        EXPECT_GT(at(pixels, 93, row.y)[2], 240);
    }
}

TEST_F(VectorRenderTest, ImagesWithBothFilterBitsAreRefused) {
    render([](vg::Context* c) {
        const std::uint8_t px[4] = {1, 2, 3, 4};
        EXPECT_FALSE(vg::isValid(
            vg::createImage(c, 1, 1, vg::ImageFlags::Filter_Nearest | vg::ImageFlags::Filter_Mode2, px)));
        // An invalid pattern handle draws nothing instead of ending the program.
        vg::beginPath(c);
        vg::rect(c, 0, 0, 4, 4);
        vg::fillPath(c, vg::ImagePatternHandle{}, rgba(1, 2, 3), vg::FillFlags::Convex);
        vg::fillPath(c, vg::GradientHandle{}, vg::FillFlags::Convex);
    });
}

} // namespace

namespace {

TEST_F(VectorRenderTest, ScissorAndStateStack) {
    render([](vg::Context* c) {
        vg::setScissor(c, 200, 200, 10, 10); // outside the 96 x 96 canvas
        vg::CanvasRect r = vg::getScissorRect(c);
        EXPECT_TRUE(r.empty());
        vg::resetScissor(c);
        EXPECT_TRUE(vg::intersectScissor(c, 10, 10, 20, 20));
        EXPECT_FALSE(vg::intersectScissor(c, 10, 10, 0.5f, 20)); // thinner than one unit
        EXPECT_EQ(vg::getScissorRect(c), (vg::CanvasRect{10, 10, 0, 20}));
        vg::resetScissor(c);
        EXPECT_EQ(vg::getScissorRect(c), (vg::CanvasRect{0, 0, 96, 96}));
        // The state keeps the exact extent: two fractional intersections truncate once, in the draw's
        // rectangle.
        vg::intersectScissor(c, 10.5f, 10.5f, 20.25f, 20.25f);
        EXPECT_TRUE(vg::intersectScissor(c, 12.75f, 0, 40, 40));
        EXPECT_EQ(vg::getScissorRect(c), (vg::CanvasRect{12, 10, 18, 20}));
        vg::resetScissor(c);
        // Only the two transformed corners count: under a quarter turn the rectangle is spanned by them.
        vg::pushState(c);
        vg::transformTranslate(c, 50.25f, 10.25f);
        vg::transformRotate(c, vg::kHalfPi);
        // Spanned by (50.25, 10.25) and (39.75, 30.75): a quarter unit off whole units, out of reach of the
        // rotation's rounding.
        vg::setScissor(c, 0, 0, 20.5f, 10.5f);
        EXPECT_EQ(vg::getScissorRect(c), (vg::CanvasRect{39, 10, 10, 20}));
        vg::popState(c);
        for (int i = 0; i < 31; ++i) { // the default stack of 32 takes 31 pushes
            vg::pushState(c);
        }
        for (int i = 0; i < 31; ++i) {
            vg::popState(c);
        }
        // A path is transformed once: filled and then stroked with the same vertices.
        vg::beginPath(c);
        vg::rect(c, 10, 10, 20, 20);
        vg::fillPath(c, rgba(255, 0, 0), vg::FillFlags::Convex);
        vg::transformTranslate(c, 30, 0);
        vg::strokePath(c, rgba(0, 0, 0), 2.0f, vg::StrokeFlags::AntiAlias);
        const float m[6] = {2, 0, 0, 2, 0, 0};
        vg::transformIdentity(c);
        vg::transformMult(c, m, vg::TransformOrder::Post);
        EXPECT_EQ(vg::getTransform(c)[0], 2.0f);
    });
}

} // namespace
