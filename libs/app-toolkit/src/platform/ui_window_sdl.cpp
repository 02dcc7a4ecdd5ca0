#include "platform/ui_window_sdl.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "platform/caption_container.h"
#include "rendering/vector-renderer/drawcontext_vg.h"
#include "rendering/vector-renderer/view_screenshot.h"
#include "sys/clock.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/clipboard.h"
#include "ui/drag_and_drop.h"
#include "ui/icon_glyphs.h"
#include "ui/on_screen_keyboard.h"
#include "ui/on_screen_keyboard_view.h"
#include "ui/style.h"
#include "ui/text_context_provider.h"
#include "ui/text_services.h"
#include "utils/profiler.h"
#include "vg_rs/adapter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// Pixels from the window's edge that resize it in windowed mode.
constexpr int kSdlWindowResizeBorder = 6;
constexpr UIKeyCode kSdlWindowKeyF11 = static_cast<UIKeyCode>(static_cast<int>(UIKeyCode::F1) + 10);

UIKeyCode sdlWindowKeyCode(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
        return UIKeyCode::Backspace;
    case SDLK_SPACE:
        return UIKeyCode::Space;
    case SDLK_LEFT:
        return UIKeyCode::Left;
    case SDLK_RIGHT:
        return UIKeyCode::Right;
    case SDLK_UP:
        return UIKeyCode::Up;
    case SDLK_DOWN:
        return UIKeyCode::Down;
    case SDLK_DELETE:
        return UIKeyCode::Delete;
    case SDLK_HOME:
        return UIKeyCode::Home;
    case SDLK_END:
        return UIKeyCode::End;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return UIKeyCode::Enter;
    case SDLK_TAB:
        return UIKeyCode::Tab;
    case SDLK_ESCAPE:
        return UIKeyCode::Escape;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return UIKeyCode::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return UIKeyCode::Control;
    case SDLK_LALT:
    case SDLK_RALT:
        return UIKeyCode::Alt;
    case SDLK_a:
        return UIKeyCode::A;
    case SDLK_v:
        return UIKeyCode::V;
    case SDLK_x:
        return UIKeyCode::X;
    case SDLK_c:
        return UIKeyCode::C;
    case SDLK_y:
        return UIKeyCode::Y;
    case SDLK_z:
        return UIKeyCode::Z;
    default:
        if (key >= SDLK_F1 && key <= SDLK_F12) {
            return static_cast<UIKeyCode>(static_cast<int>(UIKeyCode::F1) + (key - SDLK_F1));
        }
        return UIKeyCode::None;
    }
}

std::uint32_t sdlWindowModifiers(std::uint16_t mod) {
    std::uint32_t modifiers = 0;
    if ((mod & KMOD_ALT) != 0) {
        modifiers |= kModifierAlt;
    }
    if ((mod & KMOD_SHIFT) != 0) {
        modifiers |= kModifierShift;
    }
    if ((mod & KMOD_CTRL) != 0) {
        modifiers |= kModifierControl;
    }
    return modifiers;
}

std::uint32_t sdlWindowCurrentModifiers() {
    return sdlWindowModifiers(static_cast<std::uint16_t>(SDL_GetModState()));
}

std::uint32_t sdlWindowButtons(std::uint32_t state) {
    std::uint32_t buttons = 0;
    if ((state & SDL_BUTTON_LMASK) != 0) {
        buttons |= kPointerButtonPrimary;
    }
    if ((state & SDL_BUTTON_RMASK) != 0) {
        buttons |= kPointerButtonSecondary;
    }
    if ((state & SDL_BUTTON_MMASK) != 0) {
        buttons |= kPointerButtonThird;
    }
    return buttons;
}

std::int16_t sdlWindowCoordinate(float value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

SDL_HitTestResult sdlWindowHitTest(SDL_Window*, const SDL_Point* area, void* data) {
    return static_cast<SDL_HitTestResult>(
        static_cast<const UIWindowSDL*>(data)->hitTestPoint(area->x, area->y));
}

// The caption container and its three buttons (points).
constexpr float kSdlWindowCaptionWidth = 138;
constexpr float kSdlWindowCaptionButtonWidth = 46;
constexpr float kSdlWindowCaptionButtonHeight = 32;
constexpr std::int32_t kSdlWindowCaptionFont = 17;
constexpr std::uint32_t kSdlWindowIconMinimise = 96;
constexpr std::uint32_t kSdlWindowIconRestore = 97;
constexpr std::uint32_t kSdlWindowIconMaximise = 98;
constexpr std::uint32_t kSdlWindowIconClose = 99;
constexpr UIColor kSdlWindowCaptionGlyph{0.749f, 0.753f, 0.761f, 1.0f};
constexpr UIColor kSdlWindowCloseHover{0.918f, 0.0f, 0.086f, 1.0f};

// SDL's system cursors for the kinds a view asks for; the last kind hides the cursor.
constexpr SDL_SystemCursor kSdlWindowCursors[UIWindowSDL::kCursorKinds - 1] = {
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_SIZEALL};
constexpr std::uint32_t kSdlWindowNoCursor = UIWindowSDL::kCursorKinds - 1;

// The mouse's pointer id; fingers use SDL's finger ids offset past it.
constexpr std::uint64_t kSdlWindowMousePointer = 1;
constexpr std::uint64_t kSdlWindowFingerBase = 0x100;

} // namespace

std::unique_ptr<UIWindowSDL> UIWindowSDL::create(const Options& options, std::string* error) {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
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
    root_ = makeSharedUIView("uiwind0-1#UIView", {0, 0}, {0, 0});
    layoutRootToClient();
    viewManager_ = std::make_unique<UIViewManagerImpl>(root_, UIRect{0, 0, 0, 0});
    viewManager_->attach(nullptr, &runLoop_, this);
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
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    const gfx::ResourceHandle swapChain = gfx::rsCreateSwapChain({window_, width, height});
    if (!swapChain.valid()) {
        return false;
    }
    swapChain_ = swapChain.id;
    renderer_ = renderer;
    drawContext_ = std::make_unique<UIDrawContextImpl>(renderer, graphicsContext, textContext);
    viewManager_->attach(graphicsContext, &runLoop_, this);
    textContext_ = textContext;
    setUITextContext(textContext);
    createCaptionButtons();
    forceRedraw_ = true;
    return true;
}

void UIWindowSDL::detachGraphics() {
    // What the views made on the drawing context (bitmaps, polygons) goes before it does.
    if (root_ && drawContext_) {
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
        gfx::rsDestroySwapChain(gfx::ResourceHandle{swapChain_});
        gfx::rsExecute();
        swapChain_ = 0;
    }
    drawContext_.reset();
    renderer_ = nullptr;
}

// ---- frame

void UIWindowSDL::update(std::uint32_t elapsedMs, std::uint64_t msSinceStart) {
    frameSeconds_ = static_cast<float>(elapsedMs) / 1000.0f;
    {
        KV_PROFILE_ZONE("Runloop update");
        runLoop_.update(elapsedMs, msSinceStart);
    }
    checkInputIdle(msSinceStart);
    KV_PROFILE_ZONE("UIView update layout");
    root_->updateLayout(false);
}

void UIWindowSDL::render() {
    if (!drawContext_ || swapChain_ == 0) {
        return;
    }
    if (!forceRedraw_ && !root_->needsDisplay(true) && !UIAnimation::manager().needsUpdate()) {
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
    root_->updateSurfaceCaches(*drawContext_);
    std::uint32_t clear[4];
    const float color[4] = {clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a};
    std::memcpy(clear, color, sizeof clear);
    drawContext_->beginDraw(gfx::rsGetSwapChainFrameBuffer(swapChain).id, 0, 0, std::uint32_t(width),
                            std::uint32_t(height), clear);
    root_->renderRoot(*drawContext_, {0, 0});
    drawContext_->endDraw();
    vg_rs::endFrame(renderer_);
    if (gfx::rsQueuePresent(swapChain)) {
        gfx::rsExecute();
        gfx::rsPresent();
    } else {
        gfx::rsExecute();
    }
    ++framesDrawn_;
}

// ---- platform window

void* UIWindowSDL::getNativeHandle() const {
    return window_;
}

bool UIWindowSDL::setFrame(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    SDL_SetWindowPosition(window_, x, y);
    SDL_SetWindowSize(window_, width, height);
    return true;
}

UIWindowFrame UIWindowSDL::getFrame() const {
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
    return isWindowed() || normalFrame_.width <= 0 ? getFrame() : normalFrame_;
}

UIWindowSize UIWindowSDL::getScreenSize() const {
    SDL_Rect bounds{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        return {};
    }
    return {bounds.w, bounds.h};
}

bool UIWindowSDL::setWindowMode(std::int32_t mode) {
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
    const std::uint32_t flags = SDL_GetWindowFlags(window_);
    UIWindowModeState state;
    state.mode = (flags & SDL_WINDOW_FULLSCREEN) != 0 ? 2 : ((flags & SDL_WINDOW_MAXIMIZED) != 0 ? 1 : 0);
    state.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return state;
}

void UIWindowSDL::resize(std::int32_t, std::int32_t) {
    OnScreenKeyboard::getInstance().resetLocation();
    layoutRootToClient();
    updateMetrics();
    forceRedraw_ = true;
}

bool UIWindowSDL::setCaptionVisible(bool visible) {
    captionVisible_ = visible;
    if (UIView* caption = viewManager_ ? viewManager_->getCaptionView() : nullptr) {
        caption->setHidden(!visible);
    }
    return true;
}

bool UIWindowSDL::setCaptionStyle(const UICaptionStyle& style) {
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
    const float offset = y + viewManager_->getContentView()->getPosition().y;
    if (caption_->setOffset(offset)) {
        caption_->fitToContent();
    }
}

UIButton* UIWindowSDL::getCaptionButton(int index) const {
    return index >= 0 && index < 3 ? captionButtons_[index].get() : nullptr;
}

void UIWindowSDL::createCaption() {
    const float width = root_->getSize().width;
    caption_ = makeSharedView<UICaptionContainer>(
        "uiwind0-3#UICaptionContainer", math::vec2{width - kSdlWindowCaptionWidth, 0},
        UISize{kSdlWindowCaptionWidth, kSdlWindowCaptionButtonHeight});
    caption_->setAutoresizingMask(2);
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
    button->setAutoresizingMask(13);
    button->setTakesKeyboardFocus(false); // window chrome, not a Tab stop
    button->setFont(kSdlWindowCaptionFont, 0, 63);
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

// ---- process-wide services

void UIWindowSDL::startTextServices() {
    setClipboardOwner(&clipboard_);
    TSFManager& textServices = TSFManager::getInstance();
    textServices.release();
    textServices.initialize(&textInput_);
    textServices.activate();
    OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
    keyboard.attach(root_, scale_);
    // Client pixels times the scale: the view manager divides by the scale again.
    keyboard.showing = [this](const UIRect& rect) {
        const float scale = getScale();
        const UIRect scaled{rect.top * scale, rect.left * scale, rect.bottom * scale, rect.right * scale};
        viewManager_->notifyOSKVisiblityChanged(true, &scaled);
    };
    keyboard.hiding = [this] { viewManager_->notifyOSKVisiblityChanged(false, nullptr); };
}

// The text services and the keyboard outlive the window: nothing of it may stay reachable from them.
void UIWindowSDL::stopTextServices() {
    TSFManager& textServices = TSFManager::getInstance();
    textServices.deactivate();
    if (textServices.platform() == &textInput_) {
        textServices.release();
    }
    OnScreenKeyboard& keyboard = OnScreenKeyboard::getInstance();
    keyboard.showing = {};
    keyboard.hiding = {};
    keyboard.attach(nullptr, 1);
    if (getClipboardOwner() == &clipboard_) {
        setClipboardOwner(nullptr);
    }
}

std::shared_ptr<UIBitmap> UIWindowSDL::createScreenshot(UIView* view, std::uint32_t flags) {
    if (!drawContext_) {
        return {};
    }
    // This window draws no frame line of its own, so the root view needs no margin around it.
    return app::createViewScreenshot(renderer_, *drawContext_, view != nullptr ? *view : *root_, flags,
                                     scale_);
}

math::vec2 UIWindowSDL::convertToScreen(math::vec2 point) const {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return {static_cast<float>(x) + point.x * scale_, static_cast<float>(y) + point.y * scale_};
}

bool UIWindowSDL::setScale(float scale) {
    if (!(scale > 0) || scale == scale_) {
        return false;
    }
    scale_ = scale;
    OnScreenKeyboard::getInstance().setScale(scale);
    OnScreenKeyboard::getInstance().resetLocation();
    layoutRootToClient();
    updateMetrics();
    UIEvent changed;
    changed.type = UET_ScaleChanged;
    changed.handled = 0;
    changed.scale.scale = scale;
    viewManager_->broadcastEvent(changed);
    forceRedraw_ = true;
    return true;
}

void UIWindowSDL::layoutRootToClient() {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    root_->setSize({static_cast<float>(width) / scale_, static_cast<float>(height) / scale_});
    root_->notifyWindowResized();
}

void UIWindowSDL::updateMetrics() {
    const UIWindowMetrics metrics = metricsForWidth(root_->getSize().width, getMetrics()->layoutMode);
    if (setMetrics(metrics)) {
        root_->setNeedsLayout(false);
    }
}

int UIWindowSDL::hitTestPoint(int px, int py) const {
    const SDL_Point at{px, py};
    const SDL_Point* point = &at;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const std::uint32_t flags = SDL_GetWindowFlags(window_);
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
        const bool left = point->x < kSdlWindowResizeBorder;
        const bool right = point->x >= width - kSdlWindowResizeBorder;
        const bool top = point->y < kSdlWindowResizeBorder;
        const bool bottom = point->y >= height - kSdlWindowResizeBorder;
        if (top && left)
            return SDL_HITTEST_RESIZE_TOPLEFT;
        if (top && right)
            return SDL_HITTEST_RESIZE_TOPRIGHT;
        if (bottom && left)
            return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        if (bottom && right)
            return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        if (top)
            return SDL_HITTEST_RESIZE_TOP;
        if (bottom)
            return SDL_HITTEST_RESIZE_BOTTOM;
        if (left)
            return SDL_HITTEST_RESIZE_LEFT;
        if (right)
            return SDL_HITTEST_RESIZE_RIGHT;
    }
    const float x = static_cast<float>(point->x) / scale_;
    const float y = static_cast<float>(point->y) / scale_;
    if (!captionVisible_ || y >= captionBand_) {
        return SDL_HITTEST_NORMAL;
    }
    // The caption buttons stay clickable.
    const UIRect buttons = viewManager_->getCaptionRect();
    if (x >= buttons.left && x < buttons.right && y >= buttons.top && y < buttons.bottom) {
        return SDL_HITTEST_NORMAL;
    }
    return SDL_HITTEST_DRAGGABLE;
}

// ---- events

void UIWindowSDL::processTextServiceFrameworkEvents() {
    if (textServicesProcessing_) {
        int exitCode = 0;
        TSFManager::getInstance().pumpMessage(&exitCode);
    }
}

int UIWindowSDL::pumpEvents() {
    processTextServiceFrameworkEvents();
    int handled = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (processEvent(event)) {
            ++handled;
        }
    }
    return handled;
}

void UIWindowSDL::dispatch(UIEvent& event) {
    event.handled = 0;
    noteInput();
    if (isPointerClassEvent(event.type)) {
        noteInteractionMode(event.pointer.deviceKind != UIPointerDevice::Touch ? 1 : 0);
        // The on-screen keyboard stands for a keyboard outside the window: its keys never reach the views.
        if (OnScreenKeyboard::getInstance().handlePointerEvent(event)) {
            return;
        }
    }
    UIEventDispatch record(&event);
    viewManager_->handleEvent(record);
    if (record.handlerView && isPointerClassEvent(event.type)) {
        applyCursor(record.handlerView->getCursor());
    }
}

// ---- idle pointer

void UIWindowSDL::checkInputIdle(std::uint64_t msSinceStart) {
    frameMs_ = msSinceStart;
    if (!inputIdle_ && pointerSeen_ && frameMs_ - lastInputMs_ >= idleDelayMs_) {
        notifyInputIdle(true);
    }
}

// Any input (hovering too) restarts the wait and ends a resting pointer's tooltip.
void UIWindowSDL::noteInput() {
    lastInputMs_ = frameMs_;
    if (inputIdle_) {
        notifyInputIdle(false);
    }
}

void UIWindowSDL::notifyInputIdle(bool idle) {
    inputIdle_ = idle;
    if (idle) {
        viewManager_->updateToolTip(lastPointer_);
    } else {
        viewManager_->hideToolTip();
    }
}

// Switching between touch and mouse (or pen) is broadcast before the event that caused it.
void UIWindowSDL::noteInteractionMode(std::int32_t mouseMode) {
    if (mouseMode == interactionMode_) {
        return;
    }
    interactionMode_ = mouseMode;
    UIEvent changed;
    changed.type = UET_InputDeviceChanged;
    changed.handled = 0;
    changed.inputMode.mouseMode = mouseMode;
    viewManager_->broadcastEvent(changed);
}

// The cursor the handling view asks for; unknown kinds show the arrow.
void UIWindowSDL::applyCursor(std::uint32_t cursor) {
    const std::uint32_t kind = cursor < kCursorKinds ? cursor : 0;
    if (kind == kSdlWindowNoCursor) {
        SDL_ShowCursor(SDL_DISABLE);
        cursorKind_ = kind;
        return;
    }
    if (cursors_[kind] != nullptr && SDL_GetCursor() != cursors_[kind]) {
        SDL_SetCursor(static_cast<SDL_Cursor*>(cursors_[kind]));
    }
    if (cursorKind_ == kSdlWindowNoCursor) {
        SDL_ShowCursor(SDL_ENABLE);
    }
    cursorKind_ = kind;
}

void UIWindowSDL::createCursors() {
    for (std::uint32_t kind = 0; kind < kSdlWindowNoCursor; ++kind) {
        cursors_[kind] = SDL_CreateSystemCursor(kSdlWindowCursors[kind]);
    }
}

void UIWindowSDL::dispatchWithRepeat(UIEvent event, EventType unhandledType) {
    dispatch(event);
    if (event.handled == 0) {
        event.type = unhandledType;
        dispatch(event);
    }
}

bool UIWindowSDL::processEvent(SDL_Event& event) {
    const std::uint32_t id = SDL_GetWindowID(window_);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID == id && handleWindowEvent(event);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.windowID != id || event.button.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        handleMouseButton(event);
        return true;
    case SDL_MOUSEMOTION:
        if (event.motion.windowID != id || event.motion.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        handleMouseMotion(event);
        return true;
    case SDL_MOUSEWHEEL:
        if (event.wheel.windowID != id || event.wheel.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        handleWheel(event);
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        if (event.tfinger.windowID != 0 && event.tfinger.windowID != id) {
            return false;
        }
        handleFinger(event);
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event.key.windowID != id) {
            return false;
        }
        handleKey(event);
        return true;
    case SDL_TEXTINPUT:
        if (event.text.windowID != id) {
            return false;
        }
        if (!textInput_.handleEvent(event)) {
            handleText(event);
        }
        return true;
    case SDL_TEXTEDITING:
        return event.edit.windowID == id && textInput_.handleEvent(event);
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT:
        return event.editExt.windowID == id && textInput_.handleEvent(event);
#endif
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        if (event.drop.windowID != 0 && event.drop.windowID != id) {
            return false;
        }
        handleDrop(event);
        return true;
    case SDL_QUIT:
        closeRequested_ = true;
        return true;
    default:
        return false;
    }
}

bool UIWindowSDL::handleWindowEvent(const SDL_Event& event) {
    UIEvent record;
    record.handled = 0;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_ENTER:
        record.type = UET_PointerEnter;
        dispatch(record);
        return true;
    case SDL_WINDOWEVENT_LEAVE:
        record.type = UET_PointerLeave;
        dispatch(record);
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        record.type = UET_FocusLost;
        dispatch(record);
        record = UIEvent();
        record.type = UET_WindowDeactivated;
        dispatch(record);
        return true;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        noteNormalFrame();
        resize(event.window.data1, event.window.data2);
        return true;
    case SDL_WINDOWEVENT_MOVED:
        noteNormalFrame();
        return true;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_SHOWN:
        OnScreenKeyboard::getInstance().resetLocation();
        updateMaximiseGlyph();
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        forceRedraw_ = true;
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        closeRequested_ = true;
        return true;
    default:
        return false;
    }
}

UIPointerEntry UIWindowSDL::trackPointer(std::uint64_t id, UIPointerPhase phase, float x, float y,
                                         std::uint32_t ms, std::int16_t clicks) {
    const std::int16_t px = sdlWindowCoordinate(x / scale_);
    const std::int16_t py = sdlWindowCoordinate(y / scale_);
    const std::uint64_t now = sys::millisecondsToTicks(ms);
    auto found =
        std::find_if(pointers_.begin(), pointers_.end(), [id](const PointerTrack& p) { return p.id == id; });
    if (found == pointers_.end()) {
        pointers_.push_back(PointerTrack{id, px, py, now});
        found = pointers_.end() - 1;
    }
    const UIPointerEntry entry{id, phase, px, py, found->x, found->y, clicks, 1, now, found->timestamp};
    *found = PointerTrack{id, px, py, now};
    lastPointer_ = {static_cast<float>(px), static_cast<float>(py)};
    pointerSeen_ = true;
    return entry;
}

void UIWindowSDL::handleMouseButton(const SDL_Event& event) {
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const std::uint32_t button = SDL_BUTTON(event.button.button);
    mouseButtonsDown_ = down ? (mouseButtonsDown_ | button) : (mouseButtonsDown_ & ~button);
    const UIPointerPhase phase = down ? UIPointerPhase::Down : UIPointerPhase::Up;
    const UIPointerEntry entry = trackPointer(
        kSdlWindowMousePointer, phase, static_cast<float>(event.button.x), static_cast<float>(event.button.y),
        event.button.timestamp, static_cast<std::int16_t>(std::max<int>(1, event.button.clicks)));
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Mouse, &entry, 1);
    const std::uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    record.pointer.buttons = sdlWindowButtons(state) | sdlWindowButtons(SDL_BUTTON(event.button.button));
    record.pointer.modifiers = sdlWindowCurrentModifiers();
    dispatch(record);
}

void UIWindowSDL::handleMouseMotion(const SDL_Event& event) {
    const bool contact = (event.motion.state & SDL_BUTTON_LMASK) != 0;
    const UIPointerPhase phase =
        contact ? UIPointerPhase::MovedInContact : UIPointerPhase::MovedWithoutContact;
    const UIPointerEntry entry =
        trackPointer(kSdlWindowMousePointer, phase, static_cast<float>(event.motion.x),
                     static_cast<float>(event.motion.y), event.motion.timestamp, 1);
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Mouse, &entry, 1);
    record.pointer.buttons = sdlWindowButtons(event.motion.state);
    record.pointer.modifiers = sdlWindowCurrentModifiers();
    dispatch(record);
}

void UIWindowSDL::handleFinger(const SDL_Event& event) {
    // One kind of pointer at a time: touches while a mouse button is held are swallowed.
    if (mouseButtonsDown_ != 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    const UIPointerPhase phase = event.type == SDL_FINGERDOWN ? UIPointerPhase::Down
                                 : event.type == SDL_FINGERUP ? UIPointerPhase::Up
                                                              : UIPointerPhase::MovedInContact;
    const std::uint64_t id = kSdlWindowFingerBase + static_cast<std::uint64_t>(event.tfinger.fingerId);
    UIPointerEntry entry =
        trackPointer(id, phase, event.tfinger.x * static_cast<float>(width),
                     event.tfinger.y * static_cast<float>(height), event.tfinger.timestamp, 1);
    entry.contactSize = 10;
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Touch, &entry, 1);
    record.pointer.buttons = kPointerButtonPrimary;
    if (phase == UIPointerPhase::Up) {
        pointers_.erase(std::remove_if(pointers_.begin(), pointers_.end(),
                                       [id](const PointerTrack& p) { return p.id == id; }),
                        pointers_.end());
    }
    dispatch(record);
}

void UIWindowSDL::handleWheel(const SDL_Event& event) {
    UIEvent record;
    record.type = UET_Wheel;
    record.handled = 0;
    record.wheel.reserved = 0;
    record.wheel.x = static_cast<std::int32_t>(lastPointer_.x);
    record.wheel.y = static_cast<std::int32_t>(lastPointer_.y);
    const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    const float notchesY = static_cast<float>(event.wheel.y) * sign / 3.0f;
    const float notchesX = static_cast<float>(event.wheel.x) * sign / 3.0f;
    record.wheel.deltaY = std::clamp(notchesY, -1.0f, 1.0f);
    record.wheel.deltaX = record.wheel.deltaY != 0 ? 0.0f : std::clamp(notchesX, -1.0f, 1.0f);
    record.wheel.modifiers = sdlWindowCurrentModifiers();
    dispatch(record);
}

void UIWindowSDL::handleKey(const SDL_Event& event) {
    const UIKeyCode code = sdlWindowKeyCode(event.key.keysym.sym);
    const std::uint32_t modifiers = sdlWindowModifiers(event.key.keysym.mod);
    if (event.type == SDL_KEYDOWN) {
        dispatchWithRepeat(UIEvent::makeKey(UET_KeyDown, code, modifiers), UET_KeyDownUnhandled);
        return;
    }
    UIEvent record = UIEvent::makeKey(UET_KeyUp, code, modifiers);
    dispatch(record);
    if (record.handled != 0) {
        return;
    }
    record.type = UET_KeyUpUnhandled;
    dispatch(record);
    if (record.handled != 0) {
        return;
    }
    // Keys no view took: F11 switches full screen, F1 opens the help for the current screen.
    if (code == kSdlWindowKeyF11) {
        toggleMaximized(true);
    } else if (code == UIKeyCode::F1) {
        viewManager_->showHelp(nullptr);
    }
}

bool UIWindowSDL::toggleMaximized(bool forceFullScreen) {
    const std::int32_t mode = getWindowMode().mode;
    if (mode != 0) {
        return setWindowMode(0);
    }
    return setWindowMode(forceFullScreen ? 2 : 1);
}

void UIWindowSDL::handleText(const SDL_Event& event) {
    // UTF-8 to UTF-16 units; control characters never become character events.
    const auto* text = reinterpret_cast<const unsigned char*>(event.text.text);
    for (std::size_t i = 0; text[i] != 0;) {
        std::uint32_t cp = text[i];
        int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
        cp = extra == 0 ? cp : extra == 1 ? (cp & 0x1F) : extra == 2 ? (cp & 0x0F) : (cp & 0x07);
        ++i;
        for (; extra > 0 && text[i] != 0; --extra, ++i) {
            cp = (cp << 6) | (text[i] & 0x3F);
        }
        char16_t units[2];
        int count = 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
            units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<char16_t>(cp);
        }
        for (int u = 0; u < count; ++u) {
            if (units[u] >= 32) {
                dispatchWithRepeat(UIEvent::makeCharacter(UET_Character, units[u]), UET_CharacterUnhandled);
            }
        }
    }
}

void UIWindowSDL::handleDrop(SDL_Event& event) {
    switch (event.type) {
    case SDL_DROPBEGIN:
        droppedFiles_.clear();
        dropping_ = true;
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            droppedFiles_.emplace_back(event.drop.file);
        }
        if (!dropping_) {
            deliverDroppedFiles(); // a drop without begin and complete: one file on its own
        }
        break;
    case SDL_DROPCOMPLETE:
        dropping_ = false;
        deliverDroppedFiles();
        break;
    default:
        break;
    }
    if (event.drop.file != nullptr) {
        SDL_free(event.drop.file); // SDL hands the string to the receiver
        event.drop.file = nullptr;
    }
}

// Files dropped from outside become one drag-and-drop operation that ends where the pointer was last seen:
// a pointer move there finds the drop target, the release delivers the paths.
void UIWindowSDL::deliverDroppedFiles() {
    if (droppedFiles_.empty()) {
        return;
    }
    auto payload = std::make_shared<UIDragAndDropDataURI>();
    payload->paths = std::move(droppedFiles_);
    droppedFiles_.clear();
    auto data = std::make_shared<UIDragAndDropData>();
    data->source = root_;
    data->payload = payload;
    data->image = makeSharedUIView("uiwind0-2#UIView", {0, 0}, {32, 32});
    data->image->setBackgroundColor(UIColor{0.2f, 0.4f, 0.8f, 0.5f});
    data->imageOffset = {-16, -16};
    if (!viewManager_->beginDragAndDrop(data, nullptr)) {
        return;
    }
    const std::int16_t x = sdlWindowCoordinate(lastPointer_.x);
    const std::int16_t y = sdlWindowCoordinate(lastPointer_.y);
    const std::uint64_t now = sys::ticksNow();
    UIPointerEntry entry{kSdlWindowMousePointer, UIPointerPhase::MovedInContact, x, y, x, y, 1, 1, now, now};
    UIEvent move = UIEvent::makePointer(UET_PointerMove, UIPointerDevice::Mouse, &entry, 1);
    dispatch(move);
    entry.phase = UIPointerPhase::Up;
    UIEvent up = UIEvent::makePointer(UET_PointerUp, UIPointerDevice::Mouse, &entry, 1);
    dispatch(up);
    viewManager_->endDragAndDrop(true);
}

} // namespace ui
