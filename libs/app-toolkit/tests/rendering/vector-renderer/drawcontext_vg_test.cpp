// The drawing context on the vector context, drawn headless (EGL, llvmpipe): the lazy scissor of the clip
// stack (shapes and text), the fast rectangle paths and their snapping, and a screen pass resumed after an
// interruption.

#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "gfx/resource_context.h"
#include "gfx/rhi/rhi_framebuffer.h"
#include "support/app_text_context.h"
#include "support/draw_frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kDrawSize = 64;

class DrawContextTest : public testing_support::DrawFrameTest {
protected:
    // One frame into a white surface at scale 1, drawn through the drawing context.
    testing_support::Pixels frame(const std::function<void(UIDrawContextImpl&)>& scene) {
        return DrawFrameTest::frame(kDrawSize, kDrawSize, 1.0f, scene);
    }
    static const std::uint8_t* at(const testing_support::Pixels& p, int x, int y) {
        return pixelAt(p, kDrawSize, x, y);
    }
};

const UIColor kRed{1, 0, 0, 1};
const UIColor kBlue{0, 0, 1, 1};

TEST(DrawContextColorTest, PackColorPremultipliesAndClamps) {
    struct Case {
        float r, g, b, a, factor;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 1, 0xff0000ffu},  {1, 1, 1, 0.5f, 1, 0x7f7f7f7fu}, {1, 1, 1, 1, 0.5f, 0x7f7f7f7fu},
        {2, -1, 0, 1, 1, 0xff0000ffu}, {1, 1, 1, 2, 1, 0xffffffffu},    {0.5f, 0.5f, 0.5f, 1, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(UIDrawContextImpl::packColor(k.r, k.g, k.b, k.a, k.factor), k.expected)
            << k.r << " " << k.g << " " << k.b << " " << k.a << " x " << k.factor;
    }
}

TEST_F(DrawContextTest, ScissorIsSetOnlyForDrawingsThatCrossTheClip) {
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        d.pushClipRect(UIRect{10, 10, 40, 40});
        d.fillRect(UIRect{12, 12, 20, 20}, kRed); // inside: no scissor
        vg::CanvasRect s = vg::getScissorRect(ctx);
        EXPECT_EQ(s.width, kDrawSize);
        d.fillRect(UIRect{30, 30, 60, 60}, kBlue); // crosses: scissor of the clip
        s = vg::getScissorRect(ctx);
        // The clip's 30 units and the half unit added before truncation.
        EXPECT_EQ(s.x, 10);
        EXPECT_EQ(s.width, 30);
        EXPECT_FALSE(d.isRectVisible(UIRect{50, 50, 60, 60}));
        // A clip wholly outside the previous one hides everything under it.
        d.pushClipRect(UIRect{45, 45, 60, 60});
        d.fillRect(UIRect{0, 0, 64, 64}, kRed);
        d.popClip();
        d.popClip();
        d.fillRect(UIRect{60, 0, 64, 4}, kBlue); // no clip left: the scissor is reset
        s = vg::getScissorRect(ctx);
        EXPECT_EQ(s.width, kDrawSize);
    });
    EXPECT_EQ(at(pixels, 15, 15)[0], 255); // red inside
    EXPECT_EQ(at(pixels, 15, 15)[2], 0);
    EXPECT_EQ(at(pixels, 35, 35)[2], 255); // blue inside the clip
    EXPECT_EQ(at(pixels, 35, 35)[0], 0);
    EXPECT_EQ(at(pixels, 45, 45)[0], 255); // blue clipped away: white
    EXPECT_EQ(at(pixels, 2, 62)[2], 255);  // blue after the clips were popped
    EXPECT_EQ(at(pixels, 2, 62)[0], 0);
}

TEST_F(DrawContextTest, FastRectanglesGradientsAndFrames) {
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        d.setPaint(UIPaint::makeLinearGradient(kRed, {0, 0}, kBlue, {0, 20}, 1.0f));
        d.fillRect(UIRect{0, 0, 20, 20}); // vertical gradient of the rectangle's height: a quad
        d.strokeRect(UIRect{30, 30, 50, 50}, kRed, 2.0f);
        d.strokeRectEdges(UIRect{4, 30, 24, 50}, kBlue, 2.0f, 1 | 4);
    });
    EXPECT_GT(at(pixels, 10, 1)[0], 200); // red at the top
    EXPECT_LT(at(pixels, 10, 1)[2], 50);
    EXPECT_GT(at(pixels, 10, 18)[2], 200); // blue at the bottom
    EXPECT_EQ(at(pixels, 30, 40)[0], 255); // the frame's left edge, red
    EXPECT_EQ(at(pixels, 30, 40)[1], 0);
    EXPECT_EQ(at(pixels, 40, 40)[1], 255); // inside the frame: white
    EXPECT_EQ(at(pixels, 30, 10)[2], 255); // left and top edges only
    EXPECT_EQ(at(pixels, 40, 4)[2], 255);
    EXPECT_EQ(at(pixels, 49, 15)[1], 255); // no right edge
}

// An interrupted screen pass resumes with what it had drawn (on a target that keeps its contents between
// passes, as the window's does).
TEST_F(DrawContextTest, ResumingTheScreenPassKeepsWhatWasDrawn) {
    const gfx::ResourceHandle target = createTargetImage(kDrawSize, kDrawSize);
    const gfx::ResourceHandle frameBuffer = keepingFrameBuffer(target);

    vg_rs::beginFrame(renderer, 1.0f);
    draw->prepareFrame(0, kDrawSize, kDrawSize, 1.0f);
    beginWhiteScreen(frameBuffer, kDrawSize, kDrawSize);
    draw->fillRect(UIRect{0, 0, 20, 20}, kRed);
    vg_rs::endPass(renderer);
    draw->resumeScreenPass();
    draw->fillRect(UIRect{40, 40, 60, 60}, kBlue);
    draw->endDraw();
    EXPECT_FALSE(draw->isScreenPassOpen());
    vg_rs::endFrame(renderer);
    gfx::rsExecute();
    const testing_support::Pixels pixels = readRGBA(target, kDrawSize, kDrawSize);
    EXPECT_EQ(at(pixels, 10, 10)[0], 255);
    EXPECT_EQ(at(pixels, 10, 10)[1], 0);
    EXPECT_EQ(at(pixels, 50, 50)[2], 255);
    EXPECT_EQ(at(pixels, 30, 30)[1], 255);
    destroy(frameBuffer);
    destroy(target);
}

TEST_F(DrawContextTest, PolygonsAreCountedAndDrawn) {
    const math::vec2 triangle[3] = {{0, 0}, {20, 0}, {0, 20}};
    UIPolygonHandle polygon = draw->createPolygon(triangle, 3, 0);
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(draw->livePolygons(), 1);
    EXPECT_EQ(draw->createPolygon(triangle, 1, 0), nullptr);
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        d.setPaint(UIPaint::makeSolidColor(kBlue, 1.0f));
        d.fillPolygon(polygon, {10, 10}, 1.0f);
    });
    EXPECT_EQ(at(pixels, 14, 14)[2], 255);
    EXPECT_EQ(at(pixels, 14, 14)[0], 0);
    EXPECT_EQ(at(pixels, 28, 28)[0], 255); // beyond the hypotenuse: white
    draw->releasePolygon(polygon);
    EXPECT_EQ(draw->livePolygons(), 0);
}

// A two-colour gradient as wide (or high) as its rectangle is drawn as a quad, its first colour at the
// gradient's start, whichever way it runs.
TEST_F(DrawContextTest, FastGradientsStartWhereTheGradientStarts) {
    struct Case {
        const char* name;
        math::vec2 start, end;
        UIRect rect;
        int startX, startY, endX, endY; // pixels near the start and the end
    };
    const Case cases[] = {
        {"rightwards", {4, 0}, {24, 0}, UIRect{4, 4, 14, 24}, 5, 8, 22, 8},
        {"leftwards", {24, 0}, {4, 0}, UIRect{18, 4, 28, 24}, 22, 22, 5, 22},
        {"downwards", {0, 34}, {0, 60}, UIRect{34, 30, 60, 40}, 35, 35, 35, 58},
        {"upwards", {0, 60}, {0, 34}, UIRect{34, 44, 60, 54}, 49, 58, 49, 35},
    };
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        for (const Case& k : cases) {
            d.setPaint(UIPaint::makeLinearGradient(kRed, k.start, kBlue, k.end, 1.0f));
            d.fillRect(k.rect);
        }
    });
    for (const Case& k : cases) {
        EXPECT_GT(at(pixels, k.startX, k.startY)[0], 200) << k.name;
        EXPECT_LT(at(pixels, k.startX, k.startY)[2], 50) << k.name;
        EXPECT_GT(at(pixels, k.endX, k.endY)[2], 200) << k.name;
        EXPECT_LT(at(pixels, k.endX, k.endY)[0], 50) << k.name;
    }
}

// Rectangles snap their top-left corner to the pixel grid and round their size to whole device pixels, half
// away from zero, so a fill keeps the size it was given to the nearest pixel.
TEST_F(DrawContextTest, FilledRectanglesRoundTheirSizeToWholePixels) {
    struct Case {
        const char* name;
        float scale;
        UIRect rect;
        int expectedWidth, expectedHeight; // device pixels
    };
    const Case cases[] = {
        {"under half a pixel more", 1.0f, UIRect{2, 2, 12.4f, 12.4f}, 10, 10},
        {"half a pixel more", 1.0f, UIRect{2, 2, 12.5f, 12.5f}, 11, 11},
        {"most of a pixel more", 1.0f, UIRect{2, 2, 12.8f, 12.7f}, 11, 11},
        {"fractional origin", 1.0f, UIRect{2.3f, 2.6f, 12.2f, 12.9f}, 10, 10},
        {"scale 2", 2.0f, UIRect{1, 1, 6.8f, 5.3f}, 9, 12},
    };
    for (const Case& k : cases) {
        const testing_support::Pixels pixels = DrawFrameTest::frame(
            kDrawSize, kDrawSize, k.scale, [&](UIDrawContextImpl& d) { d.fillRect(k.rect, kBlue); });
        int width = 0;
        int height = 0;
        for (int i = 0; i < static_cast<int>(kDrawSize); ++i) {
            width += at(pixels, i, 8)[0] == 0 ? 1 : 0; // blue: no red
            height += at(pixels, 8, i)[0] == 0 ? 1 : 0;
        }
        EXPECT_EQ(width, k.expectedWidth) << k.name;
        EXPECT_EQ(height, k.expectedHeight) << k.name;
    }
}

// Colours reach the renderer premultiplied and blend once over what is drawn: 50 % red over white is
// (255, 128, 128) whichever way it is drawn, and a translucent bitmap pixel likewise.
TEST_F(DrawContextTest, TranslucentColoursBlendOnceOverTheBackground) {
    const UIColor halfRed{1, 0, 0, 0.5f};
    std::vector<std::uint32_t> texels(16, 0x800000FFu); // red at alpha 128, straight
    UIBitmapHandle bitmap = graphics->createBitmapFromPixels(4, 4, 16, texels.data(), 96, 96);
    ASSERT_NE(bitmap, nullptr);
    struct Case {
        const char* name;
        int x, y;
        int green; // the expected green and blue; red stays 255
    };
    const Case cases[] = {
        {"fast rectangle", 5, 5, 128},   {"path ellipse", 25, 5, 128}, {"context alpha", 45, 5, 128},
        {"radial gradient", 5, 25, 128}, {"stroke", 25, 25, 128},      {"bitmap", 45, 25, 127},
    };
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        d.fillRect(UIRect{0, 0, 10, 10}, halfRed);
        d.fillEllipse(UIRect{0, 20, 10, 30}, halfRed);
        d.setAlpha(0.5f);
        d.fillRect(UIRect{0, 40, 10, 50}, kRed);
        d.setAlpha(1.0f);
        d.setPaint(UIPaint::makeRadialGradient(halfRed, halfRed, {5, 25}, 0, 5, 1.0f));
        d.fillEllipse(UIRect{20, 0, 30, 10});
        d.drawLine({20, 20}, {30, 30}, halfRed, 6.0f);
        d.drawImageInRect(bitmap, UIRect{20, 40, 30, 50}, UIRect{0, 0, 1, 1}, 1.0f, 0);
    });
    graphics->releaseBitmap(bitmap);
    for (const Case& k : cases) {
        const std::uint8_t* p = at(pixels, k.x, k.y);
        EXPECT_NEAR(p[0], 255, 2) << k.name;
        EXPECT_NEAR(p[1], k.green, 2) << k.name;
        EXPECT_NEAR(p[2], k.green, 2) << k.name;
    }
}

// An arc from -pi/2 runs clockwise from 12 o'clock: a quarter arc inks the top right quarter of its circle
// and nothing at 10:30 or 9 o'clock.
TEST_F(DrawContextTest, ArcsStartAtTheAngleGiven) {
    constexpr float kHalfPi = 1.5707964f;
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        d.strokeArc(UIRect{12, 12, 52, 52}, -kHalfPi, 0.0f, kBlue, 3.0f);
    });
    struct Case {
        float degrees; // clockwise from 3 o'clock
        bool inked;
    };
    const Case cases[] = {{-85, true}, {-45, true}, {-5, true}, {-135, false}, {-180, false}, {45, false}};
    for (const Case& k : cases) {
        const double a = k.degrees * 3.14159265 / 180;
        const int x = static_cast<int>(std::lround(32 + 20 * std::cos(a)));
        const int y = static_cast<int>(std::lround(32 + 20 * std::sin(a)));
        EXPECT_EQ(at(pixels, x, y)[0] < 128, k.inked) << k.degrees;
    }
}

// Lines thinner than a pixel fade by their width: half a pixel draws half the ink of a one-pixel line and a
// quarter of a two-pixel one.
TEST_F(DrawContextTest, ThinLinesDrawInkInProportionToTheirWidth) {
    const UIColor black{0, 0, 0, 1};
    const float widths[] = {0.5f, 1.0f, 2.0f};
    const testing_support::Pixels pixels = frame([&](UIDrawContextImpl& d) {
        for (int i = 0; i < 3; ++i) {
            const float x = 4.0f + 20.0f * static_cast<float>(i);
            d.drawLine({x, 4}, {x + 12, 60}, black, widths[i]);
        }
    });
    // The ink across each line, summed over a few rows away from its ends.
    double ink[3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int y = 20; y < 44; ++y) {
            for (int x = 20 * i; x < 20 * i + 20; ++x) {
                ink[i] += (255.0 - at(pixels, x, y)[0]) / 255.0;
            }
        }
    }
    EXPECT_NEAR(ink[0] / ink[2], 0.25, 0.05);
    EXPECT_NEAR(ink[1] / ink[2], 0.5, 0.07);
}

// Text through the vector context's text target, clipped like every other drawing.
class DrawContextTextTest : public DrawContextTest {
protected:
    void SetUp() override {
        DrawContextTest::SetUp();
        target = std::make_unique<VectorContextTextTarget>(ctx);
        text = std::make_unique<testing_support::AppTextContext>(target.get());
        draw = std::make_unique<UIDrawContextImpl>(renderer, graphics.get(), &text->context());
    }
    void TearDown() override {
        draw.reset();
        text.reset();
        target.reset();
        DrawContextTest::TearDown();
    }

    // Pixels with ink (darker than mid grey) in rows [y0, y1).
    static int inkedRows(const testing_support::Pixels& p, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < static_cast<int>(kDrawSize); ++x) {
                n += at(p, x, y)[0] < 128 ? 1 : 0;
            }
        }
        return n;
    }

    std::unique_ptr<VectorContextTextTarget> target;
    std::unique_ptr<testing_support::AppTextContext> text;
};

// A clip through the middle of the text's rows leaves no ink below it, at scale 1 and 2.
TEST_F(DrawContextTextTest, ClippedTextLeavesNoInkOutsideTheClip) {
    const std::u16string sample = u"HHHH";
    const UIColor black{0, 0, 0, 1};
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const UIRect box{2, 2, 30, 30};
        auto drawSample = [&](UIDrawContextImpl& d) {
            d.drawText(sample.data(), static_cast<std::uint32_t>(sample.size()), box, 1, black, 0, 0, 0);
        };
        const testing_support::Pixels whole = DrawFrameTest::frame(kDrawSize, kDrawSize, scale, drawSample);
        int first = -1;
        int last = -1;
        for (int y = 0; y < static_cast<int>(kDrawSize); ++y) {
            if (inkedRows(whole, y, y + 1) > 0) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        ASSERT_GE(last - first, 6) << "the sample text draws too few rows";
        const int cut = (first + last) / 2; // device pixels
        const testing_support::Pixels clipped =
            DrawFrameTest::frame(kDrawSize, kDrawSize, scale, [&](UIDrawContextImpl& d) {
                d.pushClipRect(UIRect{0, 0, static_cast<float>(cut) / scale, float(kDrawSize)});
                drawSample(d);
                d.popClip();
            });
        EXPECT_GT(inkedRows(clipped, first, cut), 0);
        EXPECT_EQ(inkedRows(clipped, cut, static_cast<int>(kDrawSize)), 0);
    }
}

} // namespace
