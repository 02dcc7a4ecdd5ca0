#pragma once
// The window's text input on SDL2: the platform side of the text services (ui/text_services.h). It turns
// SDL's composition events (SDL_TEXTEDITING and SDL_TEXTEDITING_EXT) into composition of the focused text
// field's document and, while a composition runs, SDL_TEXTINPUT into its commit; it starts and stops SDL's
// text input as fields gain and lose the focus and tells SDL where the caret is (SDL_SetTextInputRect) so
// that input methods open their candidate window next to it.
//
// Plain typing without an input method is not taken here: handleEvent answers false for SDL_TEXTINPUT
// outside a composition, and the window turns that text into character events for the first responder.
//
// Thread: the thread that owns the SDL window (the main thread).

#include "sys/thread_checker.h"
#include "ui/text_services.h"

union SDL_Event;

namespace app {

class SdlTextInput final : public ui::ITextInputPlatform {
public:
    explicit SdlTextInput(ui::TSFManager& manager) : manager_(manager) {}

    // True when the event was a composition event or committed a composition.
    bool handleEvent(const SDL_Event& event);

    void startTextInput() override;
    void stopTextInput() override;
    void setTextInputRect(const ui::UIScreenRect& rect) override;
    // Gathers pending input (the input method's as well) into SDL's queue; true when composition or
    // committed text waits there.
    bool pumpMessages() override;

    bool isActive() const { return active_; }

private:
    void compose(const char* utf8, int cursor, int length);

    ui::TSFManager& manager_;
    bool active_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Converts UTF-8 to UTF-16 and a count of code points from the text's start into UTF-16 units; code points
// beyond the text count as its end. Answers the units written.
int utf8ToUtf16WithOffsets(const char* utf8, char16_t* out, int capacity, int* cursor, int* length);

} // namespace app
