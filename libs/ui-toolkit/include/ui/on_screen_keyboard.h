#pragma once
// The on-screen keyboard for touch users: one process-wide object that shows the toolkit's own keyboard
// view at the bottom of the window while a text field edits in touch interaction mode, reports where the
// keyboard is (so that the view manager can move the focused field above it), and hides it when the first
// responder is resigned. Keys are delivered to the view manager's first responder as key and character
// events, as a hardware keyboard's would be.
//
// The keyboard stands for the platform's touch keyboard, which lives outside the window's view tree: its
// keys never take the first responder. The window therefore offers every pointer event to
// handlePointerEvent first and hands it to the view manager only when the keyboard did not take it.
//
// Call flow: the window attaches its root view and installs `showing` and `hiding`; a text field calls
// pollOSKLocation when it starts editing in touch mode (or at the pointer release that follows); the view
// manager calls notifyFocusLost when it resigns a first responder; the window calls resetLocation when its
// size or scale changes.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"
#include "utils/fixed_function.h"

#include <memory>

namespace ui {

class OnScreenKeyboard {
public:
    static OnScreenKeyboard& getInstance();
    static void destroyInstance();

    OnScreenKeyboard(const OnScreenKeyboard&) = delete;
    OnScreenKeyboard& operator=(const OnScreenKeyboard&) = delete;
    ~OnScreenKeyboard();

    // The view the keyboard view is shown in (the window's root view) and the window's device pixels per
    // point; a null host keeps the keyboard from showing.
    void attach(const std::shared_ptr<UIView>& host, float scale);
    void pollOSKLocation();
    void notifyFocusLost();
    void resetLocation() { lastLocation_ = {0, 0, 0, 0}; }
    // The window's new device pixels per point, for the rectangles reported from now on.
    void setScale(float scale) { scale_ = scale > 0 ? scale : 1; }
    // A press on the shown keyboard, and every event of the pointer that made it, goes to the key under it.
    bool handlePointerEvent(const UIEvent& event);

    bool isFocused() const { return focused_; }
    bool isShown() const;
    UIOnScreenKeyboardView* getKeyboardView() const { return keyboardView_.get(); }

    // The keyboard's rectangle {top, left, bottom, right} in client pixels when it is shown or moves.
    utils::FixedFunction<void(const UIRect&)> showing;
    utils::FixedFunction<void()> hiding;

private:
    OnScreenKeyboard();

    UIRect currentLocation() const;
    void report(const UIRect& location);

    std::weak_ptr<UIView> host_;
    float scale_ = 1;
    std::shared_ptr<UIOnScreenKeyboardView> keyboardView_;
    UIRect lastLocation_{0, 0, 0, 0};
    std::weak_ptr<UIButton> pressedKey_;
    bool focused_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
