// Image handles of the adapter drawn headless (EGL, llvmpipe): a surface rendered in one frame is wrapped
// and drawn by the vector context in the next, filters switch between nearest and linear sampling, and
// stale or invalid handles are refused without harm.

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "support/vg_render_fixture.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kHandlesSize = 64;

class ImageHandlesTest : public testing_support::VgRenderTest {
protected:
    Pixels render(const std::function<void(vg::Context*)>& scene) {
        return renderSized(kHandlesSize, kHandlesSize, 1.0f, scene);
    }

    // A 32 x 32 surface: red left half, blue right half, a green bar across the top quarter.
    vg_rs::Surface renderSurface() {
        vg_rs::beginFrame(renderer, 1.0f);
        vg_rs::Surface surface = vg_rs::createSurface(32, 32, 1);
        const float clear[4] = {0, 0, 0, 1};
        std::uint32_t clearBits[4];
        std::memcpy(clearBits, clear, sizeof clearBits);
        vg_rs::beginPass(renderer, surface.renderPass, 32, 32, 1.0f, clearBits, false);
        const std::uint32_t red = vg::color4ub(255, 0, 0, 255);
        const std::uint32_t blue = vg::color4ub(0, 0, 255, 255);
        const std::uint32_t green = vg::color4ub(0, 255, 0, 255);
        vg_rs::drawImageQuad(ctx, 0, 0, 16, 32, &red, 1);
        vg_rs::drawImageQuad(ctx, 16, 0, 16, 32, &blue, 1);
        vg_rs::drawImageQuad(ctx, 0, 0, 32, 8, &green, 1);
        vg_rs::endPass(renderer);
        vg_rs::endFrame(renderer);
        gfx::rsExecute();
        return surface;
    }

    static const std::uint8_t* at(const Pixels& p, std::uint32_t x, std::uint32_t y) {
        return p.data() + (static_cast<std::size_t>(y) * kHandlesSize + x) * 4;
    }
};

TEST_F(ImageHandlesTest, SurfaceImageIsWrappedDrawnAndUnwrappedWithoutDestroyingIt) {
    vg_rs::Surface surface = renderSurface();
    const vg_rs::ImageHandle wrapped = vg_rs::createImageFromRenderImage(ctx, surface.targetTex);
    ASSERT_TRUE(wrapped.isValid());
    EXPECT_EQ(wrapped.src, vg_rs::ImageHandle::S_RSImage);
    EXPECT_EQ(vg_rs::getRenderImage(ctx, wrapped).id, surface.targetTex.id);
    const vg::ImageHandle drawn{vg_rs::getVGHandle(wrapped)};
    ASSERT_TRUE(vg::isImageValid(ctx, drawn));

    const Pixels pixels = render([&](vg::Context* c) {
        vg_rs::drawImageQuad(c, 0, 0, 32, 32, 1.0f, drawn, nullptr);
        // The same image as a pattern, twice as large.
        vg::beginPath(c);
        vg::rect(c, 32, 0, 32, 64);
        vg::fillPath(c, vg::createImagePattern(c, 32, 0, 32, 64, 0.0f, drawn), 0xffffffffu,
                     vg::FillFlags::Convex);
    });
    EXPECT_EQ(at(pixels, 4, 20)[0], 255);  // red
    EXPECT_EQ(at(pixels, 28, 20)[2], 255); // blue
    EXPECT_EQ(at(pixels, 10, 2)[1], 255);  // green bar at the top: the surface is not drawn upside down
    EXPECT_EQ(at(pixels, 10, 40)[0], 255); // below the quad: the white background
    EXPECT_EQ(at(pixels, 10, 40)[1], 255);
    EXPECT_EQ(at(pixels, 40, 40)[0], 255); // the pattern: red left
    EXPECT_EQ(at(pixels, 40, 40)[1], 0);
    EXPECT_EQ(at(pixels, 60, 40)[2], 255); // blue right
    EXPECT_EQ(at(pixels, 40, 4)[1], 255);  // green top
    testing_support::expectGolden(pixels, kHandlesSize, kHandlesSize, "vg_render_image");

    EXPECT_TRUE(vg_rs::destroyImage(ctx, wrapped));
    EXPECT_FALSE(vg::isImageValid(ctx, drawn));
    EXPECT_FALSE(vg_rs::destroyImage(ctx, wrapped)) << "stale handle";
    EXPECT_EQ(vg_rs::getVGHandle(wrapped), vg::kInvalidHandle);
    EXPECT_FALSE(vg_rs::getRenderImage(ctx, wrapped).valid());
    vg_rs::beginFrame(nullptr, 1.0f);
    vg_rs::endFrame(nullptr);
    gfx::rsExecute();
    gfx::ImageDescriptor desc;
    EXPECT_TRUE(gfx::rsGetImageDescriptor(surface.targetTex, &desc)) << "the surface still owns its image";
    vg_rs::destroySurface(surface);
}

TEST_F(ImageHandlesTest, FiltersSwitchSamplingOfVectorAndWrappedImages) {
    // A 2 x 2 checker stretched over 32 x 32 units: nearest sampling keeps the cells pure at their
    // border, linear sampling blends across it.
    const std::uint8_t checker[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    vg_rs::ImageHandle image;
    const auto draw = [&](vg::Context* c) {
        vg_rs::drawImageQuad(c, 0, 0, 32, 32, 1.0f, {getVGHandle(image)}, nullptr);
    };
    render([&](vg::Context* c) { image = vg_rs::fromVGImage(vg::createImage(c, 2, 2, 0, checker)); });
    ASSERT_TRUE(image.isValid());
    EXPECT_TRUE(vg_rs::getRenderImage(ctx, image).valid());

    ASSERT_TRUE(vg_rs::setImageFilter(ctx, image, 1));
    ASSERT_TRUE(vg_rs::setImageFilter(ctx, image, 1));
    const Pixels nearest = render(draw);
    ASSERT_TRUE(vg_rs::setImageFilter(ctx, image, 0));
    const Pixels linear = render(draw);
    EXPECT_EQ(at(nearest, 15, 4)[0], 255);
    EXPECT_EQ(at(nearest, 15, 4)[2], 0);
    EXPECT_LT(at(linear, 15, 4)[0], 250);
    EXPECT_GT(at(linear, 15, 4)[2], 5);

    EXPECT_TRUE(vg_rs::destroyImage(ctx, image));
    EXPECT_FALSE(vg_rs::destroyImage(ctx, image));
    EXPECT_FALSE(vg_rs::setImageFilter(ctx, image, 1));
    EXPECT_FALSE(vg_rs::getRenderImage(ctx, image).valid());

    const vg_rs::ImageHandle none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(vg_rs::destroyImage(ctx, none));
    EXPECT_FALSE(vg_rs::setImageFilter(ctx, none, 0));
    EXPECT_EQ(vg_rs::getVGHandle(none), vg::kInvalidHandle);
    EXPECT_FALSE(vg_rs::getRenderImage(ctx, none).valid());
    EXPECT_FALSE(vg_rs::destroyImage(ctx, vg_rs::ImageHandle{7, vg_rs::ImageHandle::S_RSImage}));
}

// A wrapped render image has a content value only while its writer reports one that runs before the
// frame's own commands: the same report gives the same value in every frame, a new report a new one.
TEST_F(ImageHandlesTest, AWrappedImageHasAContentWhileItsReportedChangeRunsBeforeTheFrame) {
    vg_rs::Surface surface = renderSurface();
    const vg_rs::ImageHandle wrapped = vg_rs::createImageFromRenderImage(ctx, surface.targetTex);
    ASSERT_TRUE(wrapped.isValid());
    const auto contentInFrame = [&](const std::function<void()>& inFrame) {
        vg_rs::beginFrame(renderer, 1.0f);
        inFrame();
        const std::uint64_t content = vg_rs::textureContent(wrapped.idx);
        vg_rs::endFrame(renderer);
        gfx::rsExecute();
        return content;
    };
    EXPECT_EQ(contentInFrame([] {}), 0u) << "nobody reports it";

    gfx::rsSetImageContent(surface.targetTex, gfx::rsNextSubmitKey(0));
    const std::uint64_t first = contentInFrame([] {});
    EXPECT_NE(first, 0u);
    EXPECT_EQ(contentInFrame([] {}), first);

    // Reported by a context whose key was drawn after this frame's: it runs after the frame's draws.
    EXPECT_EQ(contentInFrame([&] { gfx::rsSetImageContent(surface.targetTex, gfx::rsNextSubmitKey(0)); }),
              0u);
    const std::uint64_t second = contentInFrame([] {});
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    // The slot of a destroyed image starts over unreported.
    EXPECT_TRUE(vg_rs::destroyImage(ctx, wrapped));
    const gfx::ResourceHandle image = surface.targetTex;
    vg_rs::destroySurface(surface);
    EXPECT_EQ(contentInFrame([] {}), 0u); // the frame's end destroys the image
    EXPECT_EQ(gfx::rsGetImageContent(image), 0u);
    vg_rs::Surface next = renderSurface();
    EXPECT_EQ(gfx::rsGetImageContent(next.targetTex), 0u);
    vg_rs::destroySurface(next);
}

} // namespace
