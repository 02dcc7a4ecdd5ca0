#include "app/sdl_text_input.h"

#include "utils/string.h"

#include <SDL.h>

#include <vector>

namespace app {

namespace {

constexpr int kSdlComposeUnits = 256;

bool isUtf8Continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The UTF-16 units of the code points in [begin, end).
int utf16UnitsOf(const char* begin, const char* end) {
    int units = 0;
    for (const char* p = begin; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (!isUtf8Continuation(byte)) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

} // namespace

int utf8ToUtf16WithOffsets(const char* utf8, char16_t* out, int capacity, int* cursor, int* length) {
    const int written = utils::utf8ToUtf16N(utf8, static_cast<int>(SDL_strlen(utf8)), out, capacity);
    const int cursorPoints = *cursor < 0 ? 0 : *cursor;
    const int lengthPoints = *length < 0 ? 0 : *length;
    const char* start = utils::utf8Advance(utf8, cursorPoints);
    const char* end = utils::utf8Advance(start, lengthPoints);
    *cursor = utf16UnitsOf(utf8, start);
    *length = utf16UnitsOf(start, end);
    if (*cursor > written) {
        *cursor = written;
    }
    if (*cursor + *length > written) {
        *length = written - *cursor;
    }
    return written;
}

bool SdlTextInput::handleEvent(const SDL_Event& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (event.type) {
    case SDL_TEXTEDITING:
        compose(event.edit.text, event.edit.start, event.edit.length);
        return true;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT:
        compose(event.editExt.text != nullptr ? event.editExt.text : "", event.editExt.start,
                event.editExt.length);
        return true;
#endif
    case SDL_TEXTINPUT: {
        if (!manager_.hasComposition()) {
            return false;
        }
        std::vector<char16_t> units(kSdlComposeUnits);
        const int count = utils::utf8ToUtf16N(event.text.text, static_cast<int>(SDL_strlen(event.text.text)),
                                              units.data(), kSdlComposeUnits);
        manager_.onCommit(units.data(), count);
        return true;
    }
    default:
        return false;
    }
}

void SdlTextInput::compose(const char* utf8, int cursor, int length) {
    std::vector<char16_t> units(kSdlComposeUnits);
    const int count = utf8ToUtf16WithOffsets(utf8, units.data(), kSdlComposeUnits, &cursor, &length);
    manager_.onComposition(units.data(), count, cursor, length);
}

void SdlTextInput::startTextInput() {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_StartTextInput();
    active_ = true;
}

void SdlTextInput::stopTextInput() {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_StopTextInput();
    active_ = false;
}

bool SdlTextInput::pumpMessages() {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_PumpEvents();
#if SDL_VERSION_ATLEAST(2, 0, 22)
    return SDL_HasEvents(SDL_TEXTEDITING, SDL_TEXTEDITING_EXT) == SDL_TRUE;
#else
    return SDL_HasEvents(SDL_TEXTEDITING, SDL_TEXTINPUT) == SDL_TRUE;
#endif
}

void SdlTextInput::setTextInputRect(const ui::UIScreenRect& rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_SetTextInputRect(&area);
}

} // namespace app
