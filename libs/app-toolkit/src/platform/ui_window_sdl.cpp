#include "app/platform/ui_window_sdl.h"

#include "app/platform/caption_container.h"
#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "platform/x11_window_size.h"
#include "rendering/vector-renderer/pipeline_priming.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/on_screen_keyboard.h"
#include "ui/on_screen_keyboard_view.h"
#include "ui/style.h"
#include "ui/text_context_provider.h"
#include "ui/text_services.h"
#include "utils/profiler.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

namespace {

SDL_HitTestResult sdlWindowHitTest(SDL_Window*, const SDL_Point* area, void* data) {
    return static_cast<SDL_HitTestResult>(static_cast<UIWindowSDL*>(data)->hitTest(area->x, area->y));
}

// The caption container and its three buttons (points).
constexpr float kSdlWindowCaptionWidth = 138;
constexpr float kSdlWindowCaptionButtonWidth = 46;
constexpr float kSdlWindowCaptionButtonHeight = 32;
constexpr std::uint32_t kSdlWindowIconMinimise = 96;
constexpr std::uint32_t kSdlWindowIconRestore = 97;
constexpr std::uint32_t kSdlWindowIconMaximise = 98;
constexpr std::uint32_t kSdlWindowIconClose = 99;
constexpr UIColor kSdlWindowCaptionGlyph{0.749f, 0.753f, 0.761f, 1.0f};
constexpr UIColor kSdlWindowCloseHover{0.918f, 0.0f, 0.086f, 1.0f};
constexpr UIColor kSdlWindowFocusFrame{0.635f, 0.729f, 0.824f, 1.0f};
constexpr std::uint32_t kSdlWindowActiveFrameStyle = 5;
constexpr std::uint32_t kSdlWindowInactiveFrameStyle = 2;
constexpr float kSdlWindowFrameLine = 1.0f;

} // namespace

std::unique_ptr<UIWindowSDL> UIWindowSDL::create(const Options& options, std::string* error) {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Frames are drawn into the swap chain's own colour and depth-stencil targets and only their colour is
    // copied to the window, so the window's framebuffer needs neither a depth nor a stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    std::uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    SDL_Window* window = SDL_CreateWindow(options.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height, flags);
    if (window == nullptr) {
        if (error != nullptr) {
            *error = SDL_GetError();
        }
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
        if (error != nullptr) {
            *error = SDL_GetError();
        }
        if (context != nullptr) {
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
        return nullptr;
    }
    return std::unique_ptr<UIWindowSDL>(new UIWindowSDL(window, context, options));
}

UIWindowSDL::UIWindowSDL(SDL_Window* window, void* context, const Options& options)
    : window_(window), glContext_(context), captionHeight_(options.captionHeight),
      captionBand_(options.captionHeight), textInput_(TSFManager::getInstance()) {
    scalesOfDisplay_ = options.displayScales ? options.displayScales : &app::sdlDisplayScales;
    clock_ = options.clock ? options.clock : &SDL_GetTicks;
    displayScales_ = scalesOfDisplay_(std::max(0, SDL_GetWindowDisplayIndex(window)));
    minimumWidth_ = options.minimumWidth > 0 ? options.minimumWidth : options.width;
    minimumHeight_ = options.minimumHeight > 0 ? options.minimumHeight : options.height;
    SDL_SetWindowMinimumSize(window, minimumWidth_, minimumHeight_);
    root_ = makeSharedUIView("uiwind0-1#UIView", {0, 0}, {0, 0});
    layoutRootToClient();
    viewManager_ = std::make_unique<UIViewManagerImpl>(root_, UIRect{0, 0, 0, 0});
    viewManager_->attach(nullptr, &runLoop_, this);
    // A desktop window starts with mouse and keyboard: the on-screen keyboard waits for a touch.
    noteInteractionMode(tabletPresentation() ? 0 : 1);
    updateMetrics();
    createCursors();
    createCaption();
    startTextServices();
    SDL_SetWindowHitTest(window_, &sdlWindowHitTest, this);
}

UIWindowSDL::~UIWindowSDL() {
    stopTextServices();
    UIEvent closing;
    closing.type = UET_WindowClosing;
    closing.handled = 0;
    closing.windowClosing = {this, nullptr};
    viewManager_->broadcastEvent(closing);
    viewManager_->shutdown();
    viewManager_->teardown();
    viewManager_.reset();
    caption_.reset();
    for (std::shared_ptr<UIButton>& button : captionButtons_) {
        button.reset();
    }
    root_.reset();
    SDL_SetWindowHitTest(window_, nullptr, nullptr);
    detachGraphics();
    if (SDL_GetCursor() != SDL_GetDefaultCursor()) {
        SDL_SetCursor(SDL_GetDefaultCursor());
    }
    SDL_ShowCursor(SDL_ENABLE);
    for (void*& cursor : cursors_) {
        if (cursor != nullptr) {
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
            cursor = nullptr;
        }
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
    SDL_DestroyWindow(window_);
}

bool UIWindowSDL::attachGraphics(vg_rs::Renderer* renderer, UIGraphicsContext* graphicsContext,
                                 UITextContext* textContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    // The back buffer keeps its pixels between frames: a frame draws again only where it differs from the
    // last one (the vector context's damage of its retained target).
    gfx::RHISwapChainRequest request{window_, width, height};
    request.keepsContents = true;
    const gfx::ResourceHandle swapChain = gfx::rsCreateSwapChain(request);
    if (!swapChain.valid()) {
        return false;
    }
    swapChain_ = swapChain.id;
    renderer_ = renderer;
    vg::setRetainedTarget(renderer_->context, gfx::rsGetSwapChainFrameBuffer(swapChain).id);
    drawContext_ = std::make_unique<UIDrawContextImpl>(renderer, graphicsContext, textContext);
    viewManager_->attach(graphicsContext, &runLoop_, this);
    textContext_ = textContext;
    setUITextContext(textContext);
    createCaptionButtons();
    forceRedraw_ = true;
    presentWhole_ = true;
    return true;
}

void UIWindowSDL::detachGraphics() {
    KV_ASSERT_OWNER_THREAD(thread_);
    // What the views made on the drawing context (bitmaps, polygons, a drag's picture) goes before it does.
    if (viewManager_ && drawContext_) {
        viewManager_->releaseGraphicsResources();
    } else if (root_ && drawContext_) {
        root_->releaseSurfaceCache(true);
    }
    if (OnScreenKeyboard::getInstance().getKeyboardView() != nullptr && drawContext_) {
        OnScreenKeyboard::getInstance().getKeyboardView()->releaseSurfaceCache(true);
    }
    if (textContext_ != nullptr && getUITextContext() == textContext_) {
        setUITextContext(nullptr);
    }
    textContext_ = nullptr;
    if (swapChain_ != 0) {
        if (renderer_ != nullptr && renderer_->context != nullptr) {
            vg::setRetainedTarget(renderer_->context, 0);
        }
        gfx::rsDestroySwapChain(gfx::ResourceHandle{swapChain_});
        gfx::rsExecute();
        swapChain_ = 0;
    }
    drawContext_.reset();
    renderer_ = nullptr;
}

// ---- frame

void UIWindowSDL::setNeedsWholeRedraw() {
    KV_ASSERT_OWNER_THREAD(thread_);
    forceRedraw_ = true;
    presentWhole_ = true;
    if (renderer_ != nullptr && renderer_->context != nullptr) {
        vg::invalidateRetainedTarget(renderer_->context);
    }
}

void UIWindowSDL::update(std::uint32_t elapsedMs, std::uint64_t msSinceStart) {
    KV_ASSERT_OWNER_THREAD(thread_);
    frameSeconds_ = static_cast<float>(elapsedMs) / 1000.0f;
    {
        KV_PROFILE_ZONE("Window::updateInputIdleTiming");
        updateInputIdleTiming(elapsedMs);
    }
    {
        KV_PROFILE_ZONE("Runloop update");
        runLoop_.update(elapsedMs, msSinceStart);
    }
    KV_PROFILE_ZONE("UIView update layout");
    // A view that moved or changed its size shows only when the window draws again.
    if (root_->updateLayout(false)) {
        forceRedraw_ = true;
    }
}

void UIWindowSDL::render() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!drawContext_ || swapChain_ == 0) {
        return;
    }
    // The first frame builds only the pipelines the first screen draws; the frame after it, drawn at the
    // next pass, primes the others while the first screen is already shown.
    if (sizePending_) {
        noteServerSize();
    }
    const bool prime = !primed_ && framesDrawn_ >= 1;
    if (!forceRedraw_ && !root_->needsDisplay(true) && !UIAnimation::manager().needsUpdate() && !prime) {
        return;
    }
    forceRedraw_ = false;
    const gfx::ResourceHandle swapChain{swapChain_};
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    const gfx::RHISwapChainDesc desc = gfx::rsGetSwapChainDesc(swapChain);
    if (desc.width != std::uint32_t(width) || desc.height != std::uint32_t(height)) {
        gfx::rsResizeSwapChain(swapChain, std::uint32_t(width), std::uint32_t(height));
    }
    vg_rs::beginFrame(renderer_, scale_);
    drawContext_->prepareFrame(frameSeconds_, std::uint32_t(width), std::uint32_t(height), scale_);
    UIPipelinePriming priming;
    if (prime) {
        priming.draw(*drawContext_);
        primed_ = true;
    }
    root_->updateSurfaceCaches(*drawContext_);
    std::uint32_t clear[4];
    const float color[4] = {clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a};
    std::memcpy(clear, color, sizeof clear);
    drawContext_->beginDraw(gfx::rsGetSwapChainFrameBuffer(swapChain).id, 0, 0, std::uint32_t(width),
                            std::uint32_t(height), clear);
    root_->renderRoot(*drawContext_, {0, 0});
    drawFrame(static_cast<float>(width) / scale_, static_cast<float>(height) / scale_);
    drawContext_->endDraw();
    vg_rs::endFrame(renderer_);
    // A frame whose meshes all match the last frame's left the back buffer as the window shows it: a
    // present would copy the whole buffer to the window for nothing.
    const bool unchanged = showsNothingNew();
    const gfx::RHIPresentRegion region = presentRegion();
    presentWhole_ = false;
    if (!unchanged && gfx::rsQueuePresent(swapChain, region)) {
        gfx::rsExecute();
        gfx::rsPresent();
    } else {
        gfx::rsExecute();
    }
    priming.release();
    // The frame has been executed: the pictures it wrapped for drawing (video frames) give back their
    // descriptors, which would otherwise run out after about a thousand frames.
    drawContext_->purgeReleasedImages();
    ++framesDrawn_;
}

gfx::RHISwapChainDesc UIWindowSDL::swapChainDesc() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return swapChain_ != 0 ? gfx::rsGetSwapChainDesc(gfx::ResourceHandle{swapChain_})
                           : gfx::RHISwapChainDesc{};
}

bool UIWindowSDL::showsNothingNew() const {
    const vg::DamageStats stats = vg::getDamageStats(renderer_->context);
    return !presentWhole_ && stats.limited && stats.damage.empty();
}

// The frame's damage in pixels when only it needs showing; the whole buffer (width 0) otherwise.
gfx::RHIPresentRegion UIWindowSDL::presentRegion() const {
    const vg::DamageStats stats = vg::getDamageStats(renderer_->context);
    if (presentWhole_ || !stats.limited || stats.damage.empty()) {
        return {};
    }
    const auto ratio = static_cast<std::uint32_t>(std::lround(scale_));
    return gfx::RHIPresentRegion{stats.damage.x * ratio, stats.damage.y * ratio, stats.damage.width * ratio,
                                 stats.damage.height * ratio};
}

// ---- platform window

void* UIWindowSDL::getNativeHandle() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return window_;
}

bool UIWindowSDL::setFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (width <= 0 || height <= 0) {
        return false;
    }
    SDL_SetWindowPosition(window_, x, y);
    SDL_SetWindowSize(window_, width, height);
    return true;
}

UIWindowFrame UIWindowSDL::getFrame() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIWindowFrame frame;
    SDL_GetWindowPosition(window_, &frame.x, &frame.y);
    SDL_GetWindowSize(window_, &frame.width, &frame.height);
    return frame;
}

bool UIWindowSDL::isWindowed() const {
    constexpr std::uint32_t kEnlargedOrHidden =
        SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED;
    return (SDL_GetWindowFlags(window_) & kEnlargedOrHidden) == 0;
}

void UIWindowSDL::noteNormalFrame() {
    if (isWindowed()) {
        normalFrame_ = getFrame();
    }
}

UIWindowFrame UIWindowSDL::getNormalFrame() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return isWindowed() || normalFrame_.width <= 0 ? getFrame() : normalFrame_;
}

UIWindowSize UIWindowSDL::getScreenSize() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_Rect bounds{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        return {};
    }
    return {bounds.w, bounds.h};
}

// The frame around the first responder while Tab moves the focus; in windowed mode the window's one-point
// frame line and the resize grip in the bottom-right corner, in the active or inactive colour.
void UIWindowSDL::drawFrame(float width, float height) {
    if (focusHighlight_) {
        if (const UIView* focused = viewManager_->getFirstResponder()) {
            const UIRect frame = focused->getWindowFrame();
            drawContext_->strokeRect(UIRect{frame.top - 1, frame.left - 1, frame.bottom + 1, frame.right + 1},
                                     kSdlWindowFocusFrame, 1.0f);
        }
    }
    if (getWindowMode().mode != 0) {
        return;
    }
    KV_PROFILE_ZONE("Window Border");
    const UIColor colour =
        UIStyle::getColor(active_ ? kSdlWindowActiveFrameStyle : kSdlWindowInactiveFrameStyle);
    drawContext_->strokeRect(UIRect{0, 0, height, width}, colour, kSdlWindowFrameLine);
    const float inset = kSdlWindowFrameLine / scale_ + 2;
    for (int i = 1; i <= 3; ++i) {
        const float step = 3.0f * static_cast<float>(i);
        drawContext_->drawLine({width - inset, height - inset - step}, {width - inset - step, height - inset},
                               colour, 0.5f);
    }
}

bool UIWindowSDL::setWindowMode(std::int32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    // Full screen returns to maximised; while the presentation is the tablet's, the mode to return to stays.
    if ((presentation_ == 0 && !tabletMode_) || presentation_ == 1) {
        returnMode_ = mode == 2 ? 1 : mode;
    }
    noteNormalFrame();
    switch (mode) {
    case 0:
        SDL_SetWindowFullscreen(window_, 0);
        SDL_RestoreWindow(window_);
        return true;
    case 1:
        SDL_SetWindowFullscreen(window_, 0);
        SDL_MaximizeWindow(window_);
        return true;
    case 2:
        return SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    default:
        return false;
    }
}

UIWindowModeState UIWindowSDL::getWindowMode() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t flags = SDL_GetWindowFlags(window_);
    UIWindowModeState state;
    state.mode = (flags & SDL_WINDOW_FULLSCREEN) != 0 ? 2 : ((flags & SDL_WINDOW_MAXIMIZED) != 0 ? 1 : 0);
    state.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return state;
}

void UIWindowSDL::resize(std::int32_t, std::int32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    OnScreenKeyboard::getInstance().resetLocation();
    layoutRootToClient();
    updateMetrics();
    forceRedraw_ = true;
    presentWhole_ = true;
    sizePending_ = true;
}

// A frame drawn before the X window took its new size shows only in the region the old size covered, and the
// server's notice of the size SDL already has gives no event: once the server's size is SDL's, draw again.
void UIWindowSDL::noteServerSize() {
    int serverWidth = 0;
    int serverHeight = 0;
    if (!app::x11WindowSize(window_, &serverWidth, &serverHeight)) {
        sizePending_ = false;
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    if (serverWidth == width && serverHeight == height) {
        sizePending_ = false;
        forceRedraw_ = true;
        presentWhole_ = true;
    }
}

bool UIWindowSDL::setCaptionVisible(bool visible) {
    KV_ASSERT_OWNER_THREAD(thread_);
    captionVisible_ = visible;
    if (UIView* caption = viewManager_ ? viewManager_->getCaptionView() : nullptr) {
        caption->setHidden(!visible);
    }
    return true;
}

bool UIWindowSDL::setCaptionStyle(const UICaptionStyle& style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    constexpr std::uint32_t kStateMasks[4] = {1, 2, 8, 32};
    for (const std::shared_ptr<UIButton>& button : captionButtons_) {
        for (int i = 0; i < 4 && button; ++i) {
            button->setTextColor(style.colors[i], kStateMasks[i]);
        }
    }
    // The bar's height is also the band that moves the window.
    captionBand_ = style.barHeight > 0 ? style.barHeight : captionHeight_;
    caption_->setBandHeight(captionBand_);
    return true;
}

void UIWindowSDL::setCaptionTop(float y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const float offset = y + viewManager_->getContentView()->getPosition().y;
    if (caption_->setOffset(offset)) {
        caption_->fitToContent();
    }
}

UIButton* UIWindowSDL::getCaptionButton(int index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return index >= 0 && index < 3 ? captionButtons_[index].get() : nullptr;
}

void UIWindowSDL::createCaption() {
    const float width = root_->getSize().width;
    caption_ = makeSharedView<UICaptionContainer>(
        "uiwind0-3#UICaptionContainer", math::vec2{width - kSdlWindowCaptionWidth, 0},
        UISize{kSdlWindowCaptionWidth, kSdlWindowCaptionButtonHeight});
    caption_->setAutoresizingMask(ui::kResizeKeepRight);
    root_->addChild(caption_);
    viewManager_->setCaptionView(caption_);

    createCaptionButtons();
    updateMaximiseGlyph();
    caption_->fitToContent();
    caption_->setPosition({width - caption_->getSize().width, 0});
}

// Buttons lay out their text with the text context that exists when they are made; the window is made
// before the application's text context, so attachGraphics makes them again.
void UIWindowSDL::createCaptionButtons() {
    for (std::shared_ptr<UIButton>& button : captionButtons_) {
        if (button) {
            button->removeFromParent(true);
        }
    }
    captionButtons_[0] = makeCaptionButton(0, kSdlWindowIconMinimise);
    captionButtons_[0]->onClicked = [this](UIButton*, const UIEvent&) { SDL_MinimizeWindow(window_); };
    captionButtons_[1] = makeCaptionButton(kSdlWindowCaptionButtonWidth, kSdlWindowIconMaximise);
    captionButtons_[1]->onClicked = [this](UIButton*, const UIEvent&) { toggleMaximized(false); };
    captionButtons_[2] = makeCaptionButton(2 * kSdlWindowCaptionButtonWidth, kSdlWindowIconClose);
    captionButtons_[2]->setBackgroundColor(kSdlWindowCloseHover, 6);
    captionButtons_[2]->onClicked = [this](UIButton*, const UIEvent&) { closeRequested_ = true; };
    for (const std::shared_ptr<UIButton>& button : captionButtons_) {
        caption_->addChild(button);
    }
    updateMaximiseGlyph();
}

std::shared_ptr<UIButton> UIWindowSDL::makeCaptionButton(float x, std::uint32_t icon) {
    auto button = makeSharedView<UIButton>(
        "uiwind0-4#UIButton", math::vec2{x, 1},
        UISize{kSdlWindowCaptionButtonWidth, kSdlWindowCaptionButtonHeight}, getIconGlyph(icon));
    button->setTextAlignment(2);
    button->setVerticalAlignment(2);
    button->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    button->setTakesKeyboardFocus(false); // window chrome, not a Tab stop
    button->setFont(ui::kFontSymbol20, 0, 63);
    button->setTextColor(kSdlWindowCaptionGlyph, 63);
    button->setTextColor(UIColor{1, 1, 1, 1}, 6);
    button->setBackgroundColor(UIColor{0, 0, 0, 0}, 63);
    button->setBackgroundColor(shadeColor(kSdlWindowCaptionGlyph, 1), 6);
    button->setOpaqueBackground(true);
    return button;
}

// The maximise button offers to restore while the window is maximised or full screen.
void UIWindowSDL::updateMaximiseGlyph() {
    if (captionButtons_[1]) {
        const bool enlarged = getWindowMode().mode != 0;
        captionButtons_[1]->setText(getIconGlyph(enlarged ? kSdlWindowIconRestore : kSdlWindowIconMaximise));
    }
}

} // namespace ui
