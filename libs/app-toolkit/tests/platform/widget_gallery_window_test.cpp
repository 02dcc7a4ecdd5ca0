// The widget gallery in a real window on an X server started by the test (Xvfb): one frame drawn with the
// application's fonts and read back from the server shows every cell's widget and title.

#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "gfx/render_system.h"
#include "support/app_text_context.h"
#include "support/sdl_video_on_xvfb.h"
#include "ui/animation.h"
#include "ui/text_context_provider.h"
#include "vg_rs/adapter.h"
#include "widget_gallery/widget_gallery.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Bool) that it uses as names.
#include "support/x11_window_pixels.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kGalleryTestWidth = 1000;
constexpr int kGalleryTestHeight = 600;
constexpr std::uint32_t kGalleryTestWhite = 0xFFFFFF;

testing_support::XvfbServer gGalleryTestServer;

class WidgetGalleryWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        std::string error;
        ASSERT_TRUE(testing_support::startSdlVideoOnXvfb(gGalleryTestServer, "1024x768x24", &error)) << error;
    }
    static void TearDownTestSuite() { testing_support::stopSdlVideoOnXvfb(gGalleryTestServer); }

    void SetUp() override {
        ui::UIWindowSDL::Options options;
        options.width = kGalleryTestWidth;
        options.height = kGalleryTestHeight;
        std::string error;
        window = ui::UIWindowSDL::create(options, &error);
        ASSERT_NE(window, nullptr) << error;
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = KV_RENDER_SHADER_DIR;
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        ASSERT_NE(rs, nullptr);
        renderer = vg_rs::createRenderer();
        vg_rs::initialize(renderer);
        target = std::make_unique<VectorContextTextTarget>(renderer->context);
        text = std::make_unique<testing_support::AppTextContext>(target.get());
        ASSERT_TRUE(window->attachGraphics(renderer, nullptr, &text->context()));
        ui::setUITextContext(&text->context());
        window->pumpEvents();
    }
    void TearDown() override {
        ui::UIAnimation::manager().stopAllAnimations();
        // The window holds the views; its labels give their text layouts back to the text context.
        if (window) {
            window->detachGraphics();
        }
        window.reset();
        ui::setUITextContext(nullptr);
        text.reset();
        target.reset();
        if (renderer != nullptr) {
            vg_rs::shutdown(renderer);
            vg_rs::destroyRenderer(renderer);
        }
        if (rs != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs);
        }
    }

    // Pixels of a rectangle that are not the gallery's white background.
    int inkIn(const std::vector<std::uint32_t>& pixels, const UIRect& rect) const {
        int ink = 0;
        for (int y = int(rect.top); y < int(rect.bottom); ++y) {
            for (int x = int(rect.left); x < int(rect.right); ++x) {
                if (x >= 0 && y >= 0 && x < kGalleryTestWidth && y < kGalleryTestHeight &&
                    pixels[std::size_t(y) * kGalleryTestWidth + std::size_t(x)] != kGalleryTestWhite) {
                    ++ink;
                }
            }
        }
        return ink;
    }

    std::unique_ptr<ui::UIWindowSDL> window;
    gfx::RenderSystem* rs = nullptr;
    vg_rs::Renderer* renderer = nullptr;
    std::unique_ptr<VectorContextTextTarget> target;
    std::unique_ptr<testing_support::AppTextContext> text;
};

TEST_F(WidgetGalleryWindowTest, AFrameShowsEveryWidgetKindWithItsTitle) {
    gallery::Gallery shown =
        gallery::buildWidgetGallery({float(kGalleryTestWidth), float(kGalleryTestHeight)});
    // Every widget kind of the toolkit, each once, in a cell of its own.
    std::set<std::string> names;
    for (const gallery::GalleryCell& cell : shown.cells) {
        names.insert(cell.name);
    }
    ASSERT_EQ(names.size(), shown.cells.size());
    for (const char* kind :
         {"Label", "Image view", "Button", "Icon button", "Batched icon button", "Activity indicator",
          "Toggle button", "Legacy toggle", "Checkbox", "Progress bar", "Page indicator", "Slider",
          "Stack view", "Callout", "Sheet view", "On-screen keyboard"}) {
        EXPECT_EQ(names.count(kind), 1u) << kind;
    }
    window->getViewManager().getContentViewShared()->addChild(shown.root);
    window->update(16, 16);
    window->render();
    ASSERT_GE(window->framesDrawn(), 1u);
    const std::vector<std::uint32_t> pixels =
        testing_support::x11WindowPixels(window->getSdlWindow(), kGalleryTestWidth, kGalleryTestHeight);

    // Not blank: much of the window is white, the rest drawn in many colours.
    std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 20u);
    EXPECT_GT(inkIn(pixels, UIRect{0, 0, float(kGalleryTestHeight), float(kGalleryTestWidth)}), 0);

    for (const gallery::GalleryCell& cell : shown.cells) {
        SCOPED_TRACE(cell.name);
        // The widget stays inside its cell and below its title.
        EXPECT_GE(cell.widget.left, cell.frame.left);
        EXPECT_LE(cell.widget.right, cell.frame.right);
        EXPECT_GE(cell.widget.top, cell.frame.top + gallery::kGalleryTitleHeight);
        EXPECT_LE(cell.widget.bottom, cell.frame.bottom);
        // The title's text and the widget both reached the screen.
        const UIRect title{cell.frame.top, cell.frame.left, cell.frame.top + gallery::kGalleryTitleHeight,
                           cell.frame.right};
        EXPECT_GT(inkIn(pixels, title), 20);
        EXPECT_GT(inkIn(pixels, cell.widget), 20);
    }

    // The keyboard's keys carry dark titles on their white faces.
    const auto keyboard =
        std::find_if(shown.cells.begin(), shown.cells.end(),
                     [](const gallery::GalleryCell& c) { return c.name == "On-screen keyboard"; });
    ASSERT_NE(keyboard, shown.cells.end());
    int dark = 0;
    for (int y = int(keyboard->widget.top); y < int(keyboard->widget.bottom); ++y) {
        for (int x = int(keyboard->widget.left); x < int(keyboard->widget.right); ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * kGalleryTestWidth + std::size_t(x)];
            dark += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 0x60 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 200);
}

} // namespace
