// The window's share of the process-wide services: text services and the on-screen keyboard, screenshots,
// scale and metrics, and the hit test that lets SDL move and resize the borderless window.

#include "app/platform/ui_window_sdl.h"

#include "app/rendering/vector-renderer/view_screenshot.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/clipboard.h"
#include "ui/drop_down_list.h"
#include "ui/on_screen_keyboard.h"
#include "ui/slider.h"
#include "ui/text_field.h"
#include "ui/text_services.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Pixels from the window's edge that resize it in windowed mode.
constexpr int kSdlWindowResizeBorder = 5;

// Whether a control the user can press (a button, text field, drop-down list, checkbox or slider) is shown
// at the window point, topmost first: such a control in the caption band takes the press instead of the
// window moving.
bool sdlWindowControlAt(const UIView& view, math::vec2 point) {
    if (view.isHidden() || !(view.getAlpha() > 0) || view.getUserInteractionMode() == 0) {
        return false;
    }
    const auto& children = view.getChildren();
    for (std::size_t i = children.size(); i-- > 0;) {
        if (children[i].view && sdlWindowControlAt(*children[i].view, point)) {
            return true;
        }
    }
    const bool control = dynamic_cast<const ui::UIButton*>(&view) != nullptr ||
                         dynamic_cast<const ui::UITextField*>(&view) != nullptr ||
                         dynamic_cast<const ui::UIDropDownList*>(&view) != nullptr ||
                         dynamic_cast<const ui::UICheckbox*>(&view) != nullptr ||
                         dynamic_cast<const ui::UISlider*>(&view) != nullptr;
    return control && view.isEnabled() && view.containsWindowPoint(point);
}

} // namespace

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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!drawContext_) {
        return {};
    }
    // This window draws no frame line of its own, so the root view needs no margin around it.
    return app::createViewScreenshot(renderer_, *drawContext_, view != nullptr ? *view : *root_, flags,
                                     scale_);
}

math::vec2 UIWindowSDL::convertToScreen(math::vec2 point) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return {static_cast<float>(x) + point.x * scale_, static_cast<float>(y) + point.y * scale_};
}

bool UIWindowSDL::setScale(float scale, bool snap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (snap) {
        scale = app::snapScale(scale);
    }
    if (!(scale > 0) || scale == scale_) {
        return false;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const auto scaled = [](float extent, float by) { return static_cast<int>(extent * by); };
    int newWidth =
        std::max(scaled(std::floor(float(width) / scale_), scale), scaled(float(minimumWidth_), scale));
    int newHeight =
        std::max(scaled(std::floor(float(height) / scale_), scale), scaled(float(minimumHeight_), scale));
    SDL_Rect area{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0 &&
        (area.w < newWidth || area.h < newHeight)) {
        const float fits =
            std::max(float(minimumWidth_) / float(area.w), float(minimumHeight_) / float(area.h));
        scale = app::snapScale(std::min(displayScales_.system, fits));
        newWidth = area.w;
        newHeight = area.h;
    }
    scale_ = scale;
    SDL_SetWindowMinimumSize(window_, std::min(scaled(float(minimumWidth_), scale), newWidth),
                             std::min(scaled(float(minimumHeight_), scale), newHeight));
    if (getWindowMode().mode == 0 && (newWidth != width || newHeight != height)) {
        SDL_SetWindowSize(window_, newWidth, newHeight);
        sizePending_ = true;
    }
    OnScreenKeyboard::getInstance().setScale(scale);
    OnScreenKeyboard::getInstance().resetLocation();
    UIAnimation::manager().stopAllAnimations();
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

// A window moved to a display of another density takes that display's scale.
void UIWindowSDL::onDisplayChanged(int display) {
    displayScales_ = scalesOfDisplay_(display);
    setScale(tabletPresentation() ? displayScales_.physical : displayScales_.system, false);
}

// ---- presentation

bool UIWindowSDL::tabletPresentation() const {
    return presentation_ == 2 || (presentation_ == 0 && tabletMode_);
}

void UIWindowSDL::leaveFullScreen() {
    if (getWindowMode().mode == 2) {
        setWindowMode(returnMode_);
    }
}

void UIWindowSDL::setPresentation(std::int32_t presentation) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool minimised = getWindowMode().minimised;
    if (presentation == 2 || (presentation == 0 && tabletMode_)) {
        setScale(displayScales_.physical, false);
        if (!minimised) {
            setWindowMode(2);
        }
    } else if (!minimised) {
        leaveFullScreen();
    }
    if (captionButtons_[1]) {
        captionButtons_[1]->setEnabled(!tabletMode_);
    }
    presentation_ = presentation;
    noteInteractionMode(tabletPresentation() ? 0 : 1);
}

void UIWindowSDL::setPresentationMode(std::int32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setPresentation(kind == 1 ? 2 : (kind == 2 ? 1 : 0));
}

void UIWindowSDL::setTabletMode(bool isMouse) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIEvent changed;
    changed.type = UET_InputDeviceChanged;
    changed.handled = 0;
    changed.inputMode.mouseMode = isMouse ? 1 : 0;
    viewManager_->broadcastEvent(changed);
    tabletMode_ = !isMouse;
    const bool minimised = getWindowMode().minimised;
    if (tabletMode_) {
        setScale(displayScales_.physical, false);
        if (!minimised) {
            setWindowMode(2);
        }
    } else if (!minimised) {
        leaveFullScreen();
    }
    if (captionButtons_[1]) {
        captionButtons_[1]->setEnabled(!tabletMode_);
    }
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

int UIWindowSDL::hitTest(int x, int y) {
    KV_ASSERT_OWNER_THREAD(thread_);
    lastHitX_ = x;
    lastHitY_ = y;
    const int result = hitTestPoint(x, y);
    if (result == SDL_HITTEST_DRAGGABLE && isCaptionDoubleTap(x, y, clock_())) {
        return SDL_HITTEST_NORMAL;
    }
    return result;
}

// Within the double-click time of the press that began moving the window and within 31 points of it, in a
// presentation that lets a double tap maximise.
bool UIWindowSDL::isCaptionDoubleTap(int x, int y, std::uint32_t ms) const {
    if (!captionPressed_ || tabletPresentation() ||
        ms - captionPressMs_ >= UIPlatformMetrics::systemDoubleClickTime()) {
        return false;
    }
    const float dx = static_cast<float>(x - captionPressX_) / scale_;
    const float dy = static_cast<float>(y - captionPressY_) / scale_;
    constexpr float kRadius = 31.0f;
    return dx * dx + dy * dy < kRadius * kRadius;
}

int UIWindowSDL::hitTestPoint(int px, int py) const {
    KV_ASSERT_OWNER_THREAD(thread_);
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
        if (top && left) {
            return SDL_HITTEST_RESIZE_TOPLEFT;
        }
        if (top && right) {
            return SDL_HITTEST_RESIZE_TOPRIGHT;
        }
        if (bottom && left) {
            return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        }
        if (bottom && right) {
            return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        }
        if (top) {
            return SDL_HITTEST_RESIZE_TOP;
        }
        if (bottom) {
            return SDL_HITTEST_RESIZE_BOTTOM;
        }
        if (left) {
            return SDL_HITTEST_RESIZE_LEFT;
        }
        if (right) {
            return SDL_HITTEST_RESIZE_RIGHT;
        }
    }
    const float x = static_cast<float>(point->x) / scale_;
    const float y = static_cast<float>(point->y) / scale_;
    if (!captionVisible_ || y >= captionBand_) {
        return SDL_HITTEST_NORMAL;
    }
    // The caption buttons and the controls of the screens stay clickable.
    const UIRect buttons = viewManager_->getCaptionRect();
    if (x >= buttons.left && x < buttons.right && y >= buttons.top && y < buttons.bottom) {
        return SDL_HITTEST_NORMAL;
    }
    if (root_ && sdlWindowControlAt(*root_, {x, y})) {
        return SDL_HITTEST_NORMAL;
    }
    return SDL_HITTEST_DRAGGABLE;
}

} // namespace ui
