// SDL's events turned into the toolkit's: window changes, pointers (mouse, fingers, wheel), keys and text,
// with the idle-pointer wait and the cursor the handling view asks for.

#include "app/platform/ui_window_sdl.h"

#include "platform/ui_window_sdl_input.h"
#include "sys/clock.h"
#include "ui/button.h"
#include "ui/icon_glyphs.h"
#include "ui/on_screen_keyboard.h"
#include "ui/text_services.h"

#include <SDL.h>

#include <algorithm>

namespace ui {

namespace {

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

// SDL's system cursors for the kinds a view asks for; the last kind hides the cursor.
constexpr SDL_SystemCursor kSdlWindowCursors[UIWindowSDL::kCursorKinds - 1] = {
    SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_SIZEALL};
constexpr std::uint32_t kSdlWindowNoCursor = UIWindowSDL::kCursorKinds - 1;

} // namespace

// ---- events

void UIWindowSDL::processTextServiceFrameworkEvents() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (textServicesProcessing_) {
        int exitCode = 0;
        TSFManager::getInstance().pumpMessage(&exitCode);
    }
}

int UIWindowSDL::pumpEvents() {
    KV_ASSERT_OWNER_THREAD(thread_);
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
    noteInputForIdle(event);
    if (event.type == UET_KeyDown && !tabletPresentation()) {
        noteInteractionMode(1); // typed on a keyboard
    }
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
    KV_ASSERT_OWNER_THREAD(thread_);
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
    case SDL_WINDOWEVENT_HIT_TEST:
        // A press that SDL turned into moving the window: the views never see it.
        captionPressed_ = true;
        captionPressMs_ = event.window.timestamp;
        captionPressX_ = lastHitX_;
        captionPressY_ = lastHitY_;
        return true;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        active_ = true;
        forceRedraw_ = true;
        return true;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        onDisplayChanged(event.window.data1);
        return true;
#endif
    case SDL_WINDOWEVENT_FOCUS_LOST:
        active_ = false;
        forceRedraw_ = true;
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
        presentWhole_ = true;
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        forceRedraw_ = true;
        presentWhole_ = true;
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        closeRequested_ = true;
        return true;
    default:
        return false;
    }
}

void UIWindowSDL::handleMouseButton(const SDL_Event& event) {
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const std::uint32_t button = SDL_BUTTON(event.button.button);
    mouseButtonsDown_ = down ? (mouseButtonsDown_ | button) : (mouseButtonsDown_ & ~button);
    if (anotherKindIsDown(UIPointerDevice::Mouse)) {
        return;
    }
    if (down && captionPressed_) {
        // The second press of a double click on the caption band toggles maximise instead of reaching views.
        const bool doubleTap = isCaptionDoubleTap(event.button.x, event.button.y, event.button.timestamp) &&
                               hitTestPoint(event.button.x, event.button.y) == SDL_HITTEST_DRAGGABLE;
        captionPressed_ = false;
        if (doubleTap) {
            swallowRelease_ = true;
            toggleMaximized(false);
            return;
        }
    }
    if (!down && swallowRelease_) {
        swallowRelease_ = false;
        return;
    }
    const UIPointerPhase phase = down ? UIPointerPhase::Down : UIPointerPhase::Up;
    const UIPointerEntry entry =
        trackPointer(sdl_window::kMousePointer, phase, static_cast<float>(event.button.x),
                     static_cast<float>(event.button.y), event.button.timestamp, UIPointerDevice::Mouse, 1);
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Mouse, &entry, 1);
    const std::uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    record.pointer.buttons = sdlWindowButtons(state) | sdlWindowButtons(SDL_BUTTON(event.button.button));
    record.pointer.modifiers = sdlWindowCurrentModifiers();
    dispatch(record);
}

void UIWindowSDL::handleMouseMotion(const SDL_Event& event) {
    if (anotherKindIsDown(UIPointerDevice::Mouse)) {
        return;
    }
    const bool contact = (event.motion.state & SDL_BUTTON_LMASK) != 0;
    const UIPointerPhase phase =
        contact ? UIPointerPhase::MovedInContact : UIPointerPhase::MovedWithoutContact;
    const UIPointerEntry entry =
        trackPointer(sdl_window::kMousePointer, phase, static_cast<float>(event.motion.x),
                     static_cast<float>(event.motion.y), event.motion.timestamp, UIPointerDevice::Mouse, 1);
    // A move without movement (in points) is no event.
    if (entry.x == entry.prevX && entry.y == entry.prevY) {
        return;
    }
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Mouse, &entry, 1);
    record.pointer.buttons = sdlWindowButtons(event.motion.state);
    record.pointer.modifiers = sdlWindowCurrentModifiers();
    dispatch(record);
}

void UIWindowSDL::handleFinger(const SDL_Event& event) {
    // One kind of pointer at a time: touches while a mouse button is held are swallowed.
    if (mouseButtonsDown_ != 0 || anotherKindIsDown(UIPointerDevice::Touch)) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    const UIPointerPhase phase = event.type == SDL_FINGERDOWN ? UIPointerPhase::Down
                                 : event.type == SDL_FINGERUP ? UIPointerPhase::Up
                                                              : UIPointerPhase::MovedInContact;
    const std::uint64_t id = sdl_window::kFingerBase + static_cast<std::uint64_t>(event.tfinger.fingerId);
    // SDL tells no contact area: the touch gets the smallest contact size.
    const UIPointerEntry entry = trackPointer(
        id, phase, event.tfinger.x * static_cast<float>(width), event.tfinger.y * static_cast<float>(height),
        event.tfinger.timestamp, UIPointerDevice::Touch, sdl_window::touchContactSize(0, scale_));
    if (phase == UIPointerPhase::MovedInContact && entry.x == entry.prevX && entry.y == entry.prevY) {
        return;
    }
    UIEvent record = UIEvent::makePointer(translatedPointerType(phase), UIPointerDevice::Touch, &entry, 1);
    record.pointer.buttons = kPointerButtonPrimary;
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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (captionButtons_[1] && !captionButtons_[1]->isEnabled()) {
        return false;
    }
    if (getWindowMode().mode != 0) {
        setWindowMode(0);
    } else {
        setWindowMode(forceFullScreen || tabletPresentation() ? 2 : 1);
    }
    return true;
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

} // namespace ui
