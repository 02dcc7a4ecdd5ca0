// A full window frame of a typical screen, from an input event to the presented frame, in a real window on
// an X server of the benchmark's own (Xvfb). The screen is the widget gallery (every widget kind, labels
// with the application's fonts) in a 1000 x 600 window. One iteration pushes a pointer move into SDL's
// queue, lets the window take it (event translation and routing through the view manager), runs the
// frame's update (run loop, layout pass) and draws the whole frame (forced) into the swap chain, presents it
// and waits until the GPU finished it (glFinish).
//
// The baseline is the least a window can do for the same event and the same pixels: the same window and
// render system showing one image view with the gallery's frame as the X server showed it (read back once),
// so the difference is the cost of the view tree itself. The baseline's frame is read back too and must be
// the same pixels. Most of a frame's time is llvmpipe rasterising and Xvfb taking the picture, on both sides;
// the CPU column is the main thread's share.
//
// /VideoPicture: the same window showing a video picture (1280 x 720, drawn into its image by image
// processing as a video view's conversion draws it) in a 640 x 360 view, beside a small view that changes in
// every frame (as a status or an overlay does), and a new picture in every second frame (a 30 frames a
// second video on a 60 Hz display). The window draws each frame only where it changed. /Reported is the
// picture as it is shown now, its image reporting each change; /Unreported the same picture with its content
// unknown to the window (as every picture was before), so that every frame draws it again. Both must show
// the same pixels; damage_px is the area drawn a frame.
//
// Without Xvfb, or without a GL 4.5 context on it, the benchmark says so and skips.

#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/font_table.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/processing_target_image.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "io/io_manager_linux.h"
#include "support/peer_compare.h"
#include "support/sdl_video_on_xvfb.h"
#include "ui/animation.h"
#include "ui/draw_context.h"
#include "ui/image_view.h"
#include "ui/text_context_provider.h"
#include "utils/memory.h"
#include "vg/vg.h"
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

KV_BENCH_BASELINE("/Gallery", "/ShownPixels");
KV_BENCH_BASELINE("/VideoPicture/Reported", "/VideoPicture/Unreported");

constexpr int kWindowBenchWidth = 1000;
constexpr int kWindowBenchHeight = 600;
// The pointer moves between two points of the screen's bottom margin, where no widget changes its look
// under it (so that every frame shows the same pixels), hit-testing the whole tree on its way.
constexpr int kWindowBenchPointerA = 300;
constexpr int kWindowBenchPointerB = 700;
constexpr int kWindowBenchPointerY = 596;
// The window draws its one-point frame line along the edges and its resize grip in the bottom-right corner
// over whatever the content shows, so over the image of the frame they are drawn a second time (their
// anti-aliased pixels blend twice): the comparison of shown pixels leaves that band and that corner out.
constexpr int kWindowBenchFrameBand = 2;
constexpr int kWindowBenchGripCorner = 16;
// The video scene: the picture's pixels, the view it is shown in and the small view that changes.
constexpr int kWindowBenchPictureWidth = 1280;
constexpr int kWindowBenchPictureHeight = 720;
constexpr float kWindowBenchVideoRect[4] = {40, 40, 640, 360}; // x, y, width, height
constexpr float kWindowBenchBlinkRect[4] = {720, 40, 24, 24};

// A view showing a render-system image, as a video view shows its converted picture.
class WindowBenchPictureView final : public ui::UIView {
public:
    WindowBenchPictureView()
        : ui::UIView(math::vec2{kWindowBenchVideoRect[0], kWindowBenchVideoRect[1]},
                     UISize{kWindowBenchVideoRect[2], kWindowBenchVideoRect[3]}) {}
    void setPicture(std::uint32_t image) {
        image_ = image;
        setNeedsDisplay(false);
    }
    void onDraw(UIDrawContext& context) override {
        const UISize size = getSize();
        context.drawBitmap(int(image_), kWindowBenchPictureWidth, kWindowBenchPictureHeight,
                           UIRect{0, 0, size.height, size.width}, UIRect{0, 0, 1, 1}, 1.0f, 0.0f);
    }

private:
    std::uint32_t image_ = 0;
};

// One of the two pictures the video alternates between: a gradient, its direction by `variant`.
gfx::ResourceHandle windowBenchPictureSource(int variant) {
    std::vector<std::uint8_t> pixels(std::size_t(kWindowBenchPictureWidth) * kWindowBenchPictureHeight * 4);
    for (int y = 0; y < kWindowBenchPictureHeight; ++y) {
        for (int x = 0; x < kWindowBenchPictureWidth; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t(y) * kWindowBenchPictureWidth + x) * 4;
            const int a = x * 255 / kWindowBenchPictureWidth;
            const int b = y * 255 / kWindowBenchPictureHeight;
            p[0] = std::uint8_t(variant == 0 ? a : b);
            p[1] = std::uint8_t(variant == 0 ? b : a);
            p[2] = std::uint8_t((a + b) / 2);
            p[3] = 255;
        }
    }
    gfx::ImageDescriptor desc;
    desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
    desc.desc.width = kWindowBenchPictureWidth;
    desc.desc.height = kWindowBenchPictureHeight;
    desc.desc.usage = gfx::kRHITextureUsageSampled;
    gfx::RHISubresourceData data;
    data.data = pixels.data();
    data.byteSize = pixels.size();
    data.rowPitch = kWindowBenchPictureWidth * 4;
    data.slicePitch = pixels.size();
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    const gfx::ResourceHandle image = gfx::rsCreateImage(resources, desc, &data, 1);
    if (!gfx::rsCommitResourceContext(resources)) {
        return gfx::RENDER_RESOURCE_INVALID;
    }
    return image;
}

// Everything the frames need, made once for the process and kept to its end (the X server ends with its
// last client): the X server, the window with its render system,
// vector renderer, text and graphics contexts, the gallery and the image view showing its frame.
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
        video_->setHidden(true);
        gallery_.root->setHidden(!gallery);
        image_->setHidden(gallery);
    }
    // Shows the video scene from its first state (the first picture), drawn whole.
    void showVideo(bool reported) {
        gallery_.root->setHidden(true);
        image_->setHidden(true);
        video_->setHidden(false);
        reported_ = reported;
        videoFrames_ = 0;
        drawnArea_ = 0;
        drawPicture(0);
        blink_->setBackgroundColor(UIColor{1, 0, 0, 1});
        window_->setNeedsWholeRedraw();
        elapsed_ += 16;
        window_->update(16, elapsed_);
        window_->render();
        finish_();
    }
    // One frame of the video scene: the small view changes, every second frame a new picture arrives.
    void videoFrame() {
        ++videoFrames_;
        blink_->setBackgroundColor((videoFrames_ & 1) != 0 ? UIColor{0, 0, 1, 1} : UIColor{1, 0, 0, 1});
        if ((videoFrames_ & 1) == 0) {
            drawPicture((videoFrames_ / 2) & 1);
        }
        elapsed_ += 16;
        window_->update(16, elapsed_);
        window_->render();
        finish_();
        const vg::DamageStats damage = vg::getDamageStats(renderer_->context);
        drawnArea_ += damage.limited ? std::uint64_t(damage.damage.width) * damage.damage.height
                                     : std::uint64_t(kWindowBenchWidth) * kWindowBenchHeight;
    }
    // The area drawn per video frame so far, in pixels.
    double drawnAreaPerFrame() const {
        return videoFrames_ > 0 ? double(drawnArea_) / double(videoFrames_) : 0.0;
    }
    std::uint64_t videoHash() const { return pixelsHash(shownPixels()); }
    // The hash of what the X server showed for the gallery's frame and for the image of it, taken right
    // after each other at start (the gallery animates: its activity indicator turns from frame to frame).
    std::uint64_t shownHash(bool gallery) const { return gallery ? galleryHash_ : imageHash_; }

    // One input event through to a finished frame on the screen.
    void frame() {
        pointerX_ = pointerX_ == kWindowBenchPointerA ? kWindowBenchPointerB : kWindowBenchPointerA;
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(window_->getSdlWindow());
        motion.motion.x = pointerX_;
        motion.motion.y = kWindowBenchPointerY;
        SDL_PushEvent(&motion);
        window_->pumpEvents();
        elapsed_ += 16;
        window_->update(16, elapsed_);
        window_->setNeedsRedraw();
        window_->render();
        finish_();
    }

private:
    // A new picture drawn into the picture's image by image processing; unreported, its content is then
    // made unknown again.
    void drawPicture(int source) {
        gfx::BlitInput input;
        input.image = sources_[source];
        input.source = {0, 0, kWindowBenchPictureWidth, kWindowBenchPictureHeight};
        gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
        blit_->createBlitJob(job, input);
        processing_->queueJob(job, picture_.target,
                              {0, 0, kWindowBenchPictureWidth, kWindowBenchPictureHeight}, 0);
        processing_->processInputs();
        if (!reported_) {
            gfx::rsSetImageContent(gfx::ResourceHandle{picture_.image}, 0);
        }
        pictureView_->setPicture(picture_.image);
    }

    bool startVideo(ui::UIView& content) {
        processing_ = gfx::createImageProcessingRHI(nullptr, nullptr);
        blit_ = processing_ != nullptr ? gfx::createImageProcessingBlitRHI(nullptr, processing_) : nullptr;
        sources_[0] = windowBenchPictureSource(0);
        sources_[1] = windowBenchPictureSource(1);
        if (blit_ == nullptr || !sources_[0].valid() || !sources_[1].valid() ||
            !picture_.ensure(*processing_, kWindowBenchPictureWidth, kWindowBenchPictureHeight,
                             gfx::ERHIFormat::RGBA8_UNORM,
                             gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget)) {
            error_ = "the video picture could not be made";
            return false;
        }
        video_ = ui::makeSharedView<ui::UIView>("benchw-2#UIView", math::vec2{0, 0},
                                                UISize{float(kWindowBenchWidth), float(kWindowBenchHeight)});
        video_->setBackgroundColor(UIColor{0.9f, 0.9f, 0.9f, 1});
        pictureView_ = std::make_shared<WindowBenchPictureView>();
        video_->addChild(pictureView_);
        blink_ = ui::makeSharedView<ui::UIView>(
            "benchw-3#UIView", math::vec2{kWindowBenchBlinkRect[0], kWindowBenchBlinkRect[1]},
            UISize{kWindowBenchBlinkRect[2], kWindowBenchBlinkRect[3]});
        video_->addChild(blink_);
        video_->setHidden(true);
        content.addChild(video_);
        return true;
    }

    std::vector<std::uint32_t> shownPixels() const {
        return testing_support::x11WindowPixels(window_->getSdlWindow(), kWindowBenchWidth,
                                                kWindowBenchHeight);
    }
    // The hash of the pixels inside the window's frame line, without the resize grip's corner.
    static std::uint64_t pixelsHash(const std::vector<std::uint32_t>& pixels) {
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = kWindowBenchFrameBand; y < kWindowBenchHeight - kWindowBenchFrameBand; ++y) {
            for (int x = kWindowBenchFrameBand; x < kWindowBenchWidth - kWindowBenchFrameBand; ++x) {
                const bool grip = x >= kWindowBenchWidth - kWindowBenchGripCorner &&
                                  y >= kWindowBenchHeight - kWindowBenchGripCorner;
                if (!grip) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * kWindowBenchWidth + x];
                    hash = (hash ^ (p & 0xFFFFFF)) * 1099511628211ull;
                }
            }
        }
        return hash;
    }

    // An opaque bitmap of the X server's pixels (0x00RRGGBB) at one pixel per point.
    std::shared_ptr<UIBitmap> bitmapOf(const std::vector<std::uint32_t>& shown) {
        std::vector<std::uint32_t> rgba(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::uint32_t p = shown[i];
            rgba[i] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | 0xFF000000u;
        }
        return graphics_->makeUIBitmap(graphics_->createBitmapFromPixels(
            kWindowBenchWidth, kWindowBenchHeight, kWindowBenchWidth * 4, rgba.data(), 96, 96));
    }

    bool start() {
        if (!testing_support::startSdlVideoOnXvfb(server_, "1024x768x24", &error_)) {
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
        // The caption's buttons are views over the content: hidden on both sides, so that the image of the
        // frame does not get them drawn over it a second time.
        window_->setCaptionVisible(false);
        window_->setBackgroundColor(UIColor{1, 1, 1, 1});
        gallery_ = gallery::buildWidgetGallery({float(kWindowBenchWidth), float(kWindowBenchHeight)});
        const std::shared_ptr<ui::UIView>& content = window_->getViewManager().getContentViewShared();
        content->addChild(gallery_.root);
        frame();
        frame();
        const std::vector<std::uint32_t> shown = shownPixels();
        galleryHash_ = pixelsHash(shown);
        image_ =
            ui::makeSharedView<ui::UIImageView>("benchw-1#UIImageView", math::vec2{0, 0},
                                                UISize{float(kWindowBenchWidth), float(kWindowBenchHeight)});
        image_->setContentMode(ui::UIImageView::kModeStretch);
        image_->setBitmap(bitmapOf(shown));
        image_->setHidden(true);
        content->addChild(image_);
        if (!image_->getImage().isValid()) {
            error_ = "the bitmap of the gallery's frame could not be made";
            return false;
        }
        if (!startVideo(*content)) {
            return false;
        }
        show(false);
        frame();
        imageHash_ = pixelsHash(shownPixels());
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
    gfx::ImageProcessing* processing_ = nullptr;
    gfx::ImageProcessingBlit* blit_ = nullptr;
    gfx::ResourceHandle sources_[2];
    gfx::ProcessingTargetImage picture_;
    std::shared_ptr<ui::UIView> video_;
    std::shared_ptr<WindowBenchPictureView> pictureView_;
    std::shared_ptr<ui::UIView> blink_;
    bool reported_ = true;
    std::uint64_t videoFrames_ = 0;
    std::uint64_t drawnArea_ = 0;
    void (*finish_)() = nullptr;
    std::uint64_t elapsed_ = 0;
    std::uint64_t galleryHash_ = 0;
    std::uint64_t imageHash_ = 0;
    int pointerX_ = kWindowBenchPointerA;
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
    if (!bench_support::checkSameResult(state, "window-frame/1000x600", bench->shownHash(gallery))) {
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

void BM_WindowFrame_ShownPixels(benchmark::State& state) {
    runWindowFrames(state, false);
}
BENCHMARK(BM_WindowFrame_ShownPixels)
    ->Name("BM_WindowFrame/ShownPixels")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void runVideoFrames(benchmark::State& state, bool reported) {
    WindowBench* bench = WindowBench::get();
    if (bench == nullptr) {
        state.SkipWithError("Xvfb or a GL 4.5 context is not available (see the message above)");
        return;
    }
    // Both sides show the same pixels after the same frames (two pictures, the small view back as it was).
    bench->showVideo(reported);
    for (int i = 0; i < 4; ++i) {
        bench->videoFrame();
    }
    if (!bench_support::checkSameResult(state, "video-picture/1000x600", bench->videoHash())) {
        return;
    }
    bench->showVideo(reported);
    for (auto _ : state) {
        bench->videoFrame();
    }
    state.counters["damage_px"] = bench->drawnAreaPerFrame();
    state.SetItemsProcessed(state.iterations());
}

void BM_WindowFrame_VideoPictureReported(benchmark::State& state) {
    runVideoFrames(state, true);
}
BENCHMARK(BM_WindowFrame_VideoPictureReported)
    ->Name("BM_WindowFrame/VideoPicture/Reported")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WindowFrame_VideoPictureUnreported(benchmark::State& state) {
    runVideoFrames(state, false);
}
BENCHMARK(BM_WindowFrame_VideoPictureUnreported)
    ->Name("BM_WindowFrame/VideoPicture/Unreported")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
