#pragma once
// The text services of the window: one process-wide TSFManager that knows which text field's document has
// the input focus and hands it what the platform's input methods produce (composition text with its
// cursor, committed text), and that tells the platform where the caret is so that candidate windows open
// next to it.
//
// Call flow: the window creates its platform text input (on SDL: SDL_StartTextInput, SDL_TEXTEDITING,
// SDL_TEXTINPUT, SDL_SetTextInputRect), then initialize and activate. A text field's storage takes the
// focus while the field edits (setFocus) and gives it back when editing ends. The platform layer calls
// onComposition and onCommit for the focused document; plain typing without an input method still reaches
// the field as character events.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/text_field_storage.h"

#include <cstdint>

namespace ui {

// The platform's side: what the manager asks of the window's text input.
class ITextInputPlatform {
public:
    virtual ~ITextInputPlatform() = default;
    virtual void startTextInput() = 0;
    virtual void stopTextInput() = 0;
    // Where the caret is, in window pixels, for the input method's candidate window.
    virtual void setTextInputRect(const UIScreenRect& rect) = 0;
    // 0 default, 1 URL, 29 number, 31 password.
    virtual void setInputScope(std::int32_t) {}
    // Collects what the input methods produced since the last call into the window's event queue; answers
    // whether text input is waiting there.
    virtual bool pumpMessages() { return false; }
};

// A document that can take the input focus (a text field's storage).
class ITSFDocument {
public:
    virtual ~ITSFDocument() = default;
    // Replaces the composition (or, when none runs, the selection) with the pre-edit text and places the
    // cursor and the input method's target inside it (UTF-16 units from the composition's start).
    virtual void applyComposition(const char16_t* text, std::int32_t count, std::int32_t cursor,
                                  std::int32_t targetLength) = 0;
    // Replaces the composition (or the selection) with the final text; the caret follows it.
    virtual void commitComposition(const char16_t* text, std::int32_t count) = 0;
    virtual bool hasComposition() const = 0;
    // Ends a running composition, keeping its text.
    virtual void terminateComposition() = 0;
    // The caret's rectangle in window pixels; false without a layout.
    virtual bool getCaretRect(UIScreenRect* rect) = 0;
};

class TSFManager {
public:
    static TSFManager& getInstance();

    TSFManager(const TSFManager&) = delete;
    TSFManager& operator=(const TSFManager&) = delete;

    // Binds the manager to the window's platform text input (null: none).
    void initialize(ITextInputPlatform* platform);
    void activate();
    void deactivate();
    // Forgets the platform and the focus.
    void release();
    bool isActivated() const { return activated_; }
    ITextInputPlatform* platform() const { return platform_; }

    // The focused document; null takes the focus away.
    void setFocus(ITSFDocument* document, std::int32_t inputScope);
    ITSFDocument* getFocus() const { return focus_; }
    // A document that dies while focused takes the focus away first.
    void forget(ITSFDocument* document);

    // From the platform: the composition changed (an empty text ends it), or the text was committed.
    void onComposition(const char16_t* text, std::int32_t count, std::int32_t cursor,
                       std::int32_t targetLength);
    // False when no document has the focus.
    bool onCommit(const char16_t* text, std::int32_t count);
    bool hasComposition() const { return focus_ != nullptr && focus_->hasComposition(); }
    // Tells the platform where the focused document's caret is.
    void updateCaretRect();
    // One step of the text services' message pump, run by the window once per main-loop pass: 1 when input
    // from the input methods is waiting in the window's queue, else 0. The exit code is always 0 here: the
    // window's own event handling sees a request to quit.
    int pumpMessage(int* exitCode);

private:
    TSFManager() = default;

    ITextInputPlatform* platform_ = nullptr;
    ITSFDocument* focus_ = nullptr;
    bool activated_ = false;
    sys::ThreadChecker thread_; // the thread of the first getInstance, asserted where calls arrive
};

} // namespace ui
