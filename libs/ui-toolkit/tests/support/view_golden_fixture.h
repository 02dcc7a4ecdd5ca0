#pragma once

// A view tree drawn headless (EGL, llvmpipe) the way the window draws it each frame: layout pass, surface
// caches, then the tree on the vector drawing context with the application's text context, so that views
// drawing text show real glyphs. The pixels are read back as RGBA8 and compared with the goldens in
// tests/data/goldens/<name>.png (KV_UPDATE_GOLDENS=1 writes them instead). Render-system images (a
// render view's colour image) are drawn through a graphics context bound to the drawing context.
//
// Sizes are in points; the surface is size x scale device pixels.

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "support/app_text_context.h"
#include "support/memory_io_manager.h"
#include "support/render_image_graphics_context.h"
#include "support/vg_render_fixture.h"
#include "ui/animation.h"
#include "ui/image.h"
#include "ui/text_context_provider.h"
#include "ui/view.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ViewGoldenTest : public VgRenderTest {
protected:
    void SetUp() override {
        VgRenderTest::SetUp();
        textTarget_ = std::make_unique<VectorContextTextTarget>(ctx);
        text_ = std::make_unique<AppTextContext>(textTarget_.get());
        graphics_ = std::make_unique<RenderImageGraphicsContext>(ctx);
        UIGraphicsContext* bound = graphics_.get();
        if (loadsBitmaps()) {
            bitmaps_ = std::make_unique<UIGraphicsContextImpl>(renderer, &text_->context(), &resources_);
            bitmaps_->initialize();
            ui::UIImage::setGraphicsContext(bitmaps_.get());
            bound = bitmaps_.get();
        }
        draw_ = std::make_unique<UIDrawContextImpl>(renderer, bound, &text_->context());
    }
    void TearDown() override {
        draw_.reset();
        if (bitmaps_ != nullptr) {
            ui::UIImage::setGraphicsContext(nullptr);
            bitmaps_->uninitialize();
            bitmaps_.reset();
        }
        graphics_.reset();
        text_.reset();
        textTarget_.reset();
        VgRenderTest::TearDown();
    }

    // Whether the tree shows bitmaps: then images load and draw through the application's graphics context.
    virtual bool loadsBitmaps() const { return false; }

    // Places the file tests/data/<file> in the data folder as `name`; false when it cannot be read.
    bool addResource(const std::string& name, const std::string& file) {
        std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/" + file, std::ios::binary);
        if (!in) {
            return false;
        }
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) {
            return false;
        }
        resources_.resources[name] = std::move(bytes);
        return true;
    }

    static std::uint32_t pixelExtent(float points, float scale) {
        return static_cast<std::uint32_t>(std::lround(points * scale));
    }

    // One frame of the tree into a fresh surface cleared to `clear`: the root is laid out, its out-of-date
    // bitmaps re-rendered, and the tree drawn at the window's origin.
    Pixels renderViewTree(ui::UIView& root, UISize size, float scale, const UIColor& clear = {1, 1, 1, 1},
                          float frameTime = 0) {
        const std::uint32_t width = pixelExtent(size.width, scale);
        const std::uint32_t height = pixelExtent(size.height, scale);
        root.updateLayout(false);
        vg_rs::beginFrame(renderer, scale);
        vg_rs::Surface surface = vg_rs::createSurface(width, height, 0);
        draw_->prepareFrame(frameTime, width, height, scale);
        root.updateSurfaceCaches(*draw_);
        const float clearColor[4] = {clear.r, clear.g, clear.b, clear.a};
        std::uint32_t clearWords[4];
        std::memcpy(clearWords, clearColor, sizeof clearWords);
        draw_->beginDraw(surface.renderPass.id, 0, 0, width, height, clearWords);
        draw_->setOrigin({0, 0});
        root.renderRoot(*draw_, {0, 0});
        draw_->endDraw();
        draw_->purgeReleasedImages();
        return endFrameAndRead(surface, width, height, scale);
    }

    // Draws the tree and compares it with the golden `name`; answers the pixels for further checks.
    Pixels expectViewGolden(ui::UIView& root, UISize size, float scale, const char* name) {
        Pixels pixels = renderViewTree(root, size, scale);
        expectGolden(pixels, pixelExtent(size.width, scale), pixelExtent(size.height, scale), name);
        return pixels;
    }

    // The rectangle (x, y, width, height in device pixels) of an image `fullWidth` pixels wide.
    static Pixels cropPixels(const Pixels& pixels, std::uint32_t fullWidth, std::uint32_t x, std::uint32_t y,
                             std::uint32_t width, std::uint32_t height) {
        Pixels out;
        out.reserve(std::size_t(width) * height * 4);
        for (std::uint32_t row = y; row < y + height; ++row) {
            const auto* begin = pixels.data() + (std::size_t(row) * fullWidth + x) * 4;
            out.insert(out.end(), begin, begin + std::size_t(width) * 4);
        }
        return out;
    }

    // Two drawings of the same thing: no pixel off by more than 64 in a channel, and on average (of each
    // pixel's largest channel difference) less than meanLimit.
    static void expectSamePixels(const Pixels& expected, const Pixels& actual, double meanLimit = 0.5) {
        ASSERT_EQ(expected.size(), actual.size());
        const Difference d = compare(expected, actual);
        EXPECT_EQ(d.pixelsOver64, 0);
        EXPECT_LT(d.mean, meanLimit);
    }

    // The RGBA of device pixel (x, y) of an image `width` pixels wide.
    static const std::uint8_t* pixelAt(const Pixels& pixels, std::uint32_t width, int x, int y) {
        return pixels.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }

    UIDrawContextImpl& drawContext() { return *draw_; }
    UITextContextImpl& textContext() { return text_->context(); }
    RenderImageGraphicsContext& graphicsContext() { return *graphics_; }

private:
    std::unique_ptr<VectorContextTextTarget> textTarget_;
    std::unique_ptr<AppTextContext> text_;
    std::unique_ptr<RenderImageGraphicsContext> graphics_;
    MemoryIOManager resources_;
    std::unique_ptr<UIGraphicsContextImpl> bitmaps_;
    std::unique_ptr<UIDrawContextImpl> draw_;
};

// Widgets drawn at rest: while the test runs they measure and draw their text with the fixture's text
// context, and no animation is running when it starts or ends.
class WidgetViewGoldenTest : public ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
    }
    void TearDown() override {
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ViewGoldenTest::TearDown();
    }
};

} // namespace testing_support
