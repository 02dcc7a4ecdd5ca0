#include "app/sdl_clipboard.h"

#include <SDL.h>

#include <vector>

namespace app {

bool SdlClipboard::readText(utils::WString& text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (SDL_HasClipboardText() != SDL_TRUE) {
        return false;
    }
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) {
        return false;
    }
    const int bytes = static_cast<int>(SDL_strlen(utf8));
    // UTF-16 never needs more units than UTF-8 has bytes.
    std::vector<char16_t> units(static_cast<std::size_t>(bytes) + 1);
    const int count = utils::utf8ToUtf16N(utf8, bytes, units.data(), bytes + 1);
    SDL_free(utf8);
    text.assign(units.data(), count);
    return count > 0;
}

bool SdlClipboard::writeText(const char16_t* text, std::int32_t units) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<char> utf8(static_cast<std::size_t>(units) * 3 + 1);
    const int bytes =
        units > 0 ? utils::utf16ToUtf8N(text, units, utf8.data(), static_cast<int>(utf8.size())) : 0;
    if (units > 0 && bytes <= 0) {
        return false;
    }
    utf8[static_cast<std::size_t>(bytes)] = '\0';
    return SDL_SetClipboardText(utf8.data()) == 0;
}

} // namespace app
