// A full window frame of a typical screen, from an input event to the presented frame, in a real window on
// an X server of the benchmark's own (Xvfb). The screen is the widget gallery (every widget kind, labels
// with the application's fonts) in a 1000 x 600 window. One iteration pushes a pointer move into SDL's
// queue, lets the window take it (event translation and routing through the view manager), runs the
// frame's update (run loop, layout pass) and draws the whole frame (forced) into the swap chain, presents it
// and waits until the GPU finished it (glFinish).
//
// The peer is the least a window can do for the same event and the same pixels: the same window and render
// system showing one image view with a screenshot of the gallery's frame, so the difference is the cost of
// the view tree itself. Both frames are read back from the X server once and must be the same pixels.
//
// Without Xvfb, or without a GL 4.5 context on it, the benchmark says so and skips.

#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "platform/ui_window_sdl.h"
#include "rendering/vector-renderer/font_table.h"
#include "rendering/vector-renderer/graphicscontext_vg.h"
#include "rendering/vector-renderer/textcontext_vg.h"
#include "rendering/vector-renderer/vector_context_text_target.h"
#include "support/peer_compare.h"
#include "support/xvfb_server.h"
#include "ui/animation.h"
#include "ui/image_view.h"
#include "ui/text_context_provider.h"
#include "utils/memory.h"
#include "vg_rs/adapter.h"
#include "widget_gallery/widget_gallery.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
// After the others: the X11 headers define macros (None, Bool) that other headers use as names.
#include "support/x11_window_pixels.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Gallery", "/ScreenshotImage");

constexpr int kWindowBenchWidth = 1000;
constexpr int kWindowBenchHeight = 600;

// Everything the frames need, made once for the process and kept to its end (the X server ends with its
// last client): the X server, the window with its render system,
// vector renderer, text and graphics contexts, the gallery and the image view showing its screenshot.
class WindowBench {
public:
    static WindowBench* get() {
        static WindowBench* bench = [] {
            auto* made = new WindowBench();
            if (!made->start()) {
                std::fprintf(stderr, "window_frame_bench: skipped: %s\n", made->error_.c_str());
            }
            return made;
        }();
        return bench->ready_ ? bench : nullptr;
    }

    // Shows the gallery (true) or the image of its frame (false).
    void show(bool gallery) {
        gallery_.root->setHidden(!gallery);
        image_->setHidden(gallery);
        frame();
        frame();
    }

    // One input event through to a finished frame on the screen.
    void frame() {
        pointerX_ = pointerX_ == 300 ? 520 : 300; // across a button and back
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(window_->getSdlWindow());
        motion.motion.x = pointerX_;
        motion.motion.y = 200;
        SDL_PushEvent(&motion);
        window_->pumpEvents();
        elapsed_ += 16;
        window_->update(16, elapsed_);
        window_->setNeedsRedraw();
        window_->render();
        finish_();
    }

    std::uint64_t shownPixelsHash() const {
        const std::vector<std::uint32_t> pixels =
            testing_support::x11WindowPixels(window_->getSdlWindow(), kWindowBenchWidth, kWindowBenchHeight);
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint32_t p : pixels) {
            hash = (hash ^ (p & 0xFFFFFF)) * 1099511628211ull;
        }
        return hash;
    }

private:
    bool start() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!server_.start("1024x768x24")) {
            error_ = "Xvfb did not start (is the xvfb package installed?)";
            return false;
        }
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error_ = SDL_GetError();
            return false;
        }
        ui::UIWindowSDL::Options options;
        options.width = kWindowBenchWidth;
        options.height = kWindowBenchHeight;
        window_ = ui::UIWindowSDL::create(options, &error_);
        if (!window_) {
            return false;
        }
        SDL_GL_SetSwapInterval(0);
        finish_ = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = KV_RENDER_SHADER_DIR;
        rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
        if (rs_ == nullptr || finish_ == nullptr) {
            error_ = "the render system could not be made on the window's context";
            return false;
        }
        renderer_ = vg_rs::createRenderer();
        vg_rs::initialize(renderer_);
        io_ = std::make_unique<io::IOManagerLinux>(utils::defaultHeap(), "kelvara-bench", "Kelvara bench");
        fonts_ = std::make_unique<UIFontFolderOverrides>(KV_FONT_DIR);
        target_ = std::make_unique<VectorContextTextTarget>(renderer_->context);
        text_ =
            UITextContextImpl::create(nullptr, nullptr, nullptr, fonts_->overrides(), app::kFontFileCount);
        text_->initialize(target_.get(), io_.get());
        graphics_ = std::make_unique<UIGraphicsContextImpl>(renderer_, text_, io_.get());
        graphics_->initialize();
        if (!window_->attachGraphics(renderer_, graphics_.get(), text_)) {
            error_ = "the window's drawing context could not be made";
            return false;
        }
        ui::setUITextContext(text_);
        // An opaque root: the screenshot (cleared to it) and the frame start from the same white.
        window_->setBackgroundColor(UIColor{1, 1, 1, 1});
        window_->getRootView()->setBackgroundColor(UIColor{1, 1, 1, 1});
        gallery_ = gallery::buildWidgetGallery({float(kWindowBenchWidth), float(kWindowBenchHeight)});
        const std::shared_ptr<ui::UIView>& content = window_->getViewManager().getContentViewShared();
        content->addChild(gallery_.root);
        frame();
        frame();
        image_ =
            ui::makeSharedView<ui::UIImageView>("benchw-1#UIImageView", math::vec2{0, 0},
                                                UISize{float(kWindowBenchWidth), float(kWindowBenchHeight)});
        image_->setContentMode(ui::UIImageView::kModeStretch);
        image_->setBitmap(window_->createScreenshot(nullptr, 2));
        image_->setHidden(true);
        content->addChild(image_);
        if (!image_->getImage().isValid()) {
            error_ = "the window's screenshot failed";
            return false;
        }
        ready_ = true;
        return true;
    }

    testing_support::XvfbServer server_;
    std::unique_ptr<ui::UIWindowSDL> window_;
    gfx::RenderSystem* rs_ = nullptr;
    vg_rs::Renderer* renderer_ = nullptr;
    std::unique_ptr<io::IOManagerLinux> io_;
    std::unique_ptr<UIFontFolderOverrides> fonts_;
    std::unique_ptr<VectorContextTextTarget> target_;
    UITextContextImpl* text_ = nullptr;
    std::unique_ptr<UIGraphicsContextImpl> graphics_;
    gallery::Gallery gallery_;
    std::shared_ptr<ui::UIImageView> image_;
    void (*finish_)() = nullptr;
    std::uint64_t elapsed_ = 0;
    int pointerX_ = 300;
    bool ready_ = false;
    std::string error_;
};

void runWindowFrames(benchmark::State& state, bool gallery) {
    WindowBench* bench = WindowBench::get();
    if (bench == nullptr) {
        state.SkipWithError("Xvfb or a GL 4.5 context is not available (see the message above)");
        return;
    }
    bench->show(gallery);
    if (!bench_support::checkSameResult(state, "window-frame/1000x600", bench->shownPixelsHash())) {
        return;
    }
    for (auto _ : state) {
        bench->frame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WindowFrame_Gallery(benchmark::State& state) {
    runWindowFrames(state, true);
}
BENCHMARK(BM_WindowFrame_Gallery)
    ->Name("BM_WindowFrame/Gallery")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WindowFrame_ScreenshotImage(benchmark::State& state) {
    runWindowFrames(state, false);
}
BENCHMARK(BM_WindowFrame_ScreenshotImage)
    ->Name("BM_WindowFrame/ScreenshotImage")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
