#include "sys/crash.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sys {

namespace {

constexpr char kTitle[] = "Vistrel - Error";

// The same rule as the fatal-check box: no box without a display, or when tests switch boxes off.
bool mayShowBox() {
    const char* dialog = std::getenv("KV_ASSERT_DIALOG");
    if (dialog != nullptr && std::strcmp(dialog, "0") == 0) {
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

void fatalErrorBox(const char* format, ...) {
    char message[1024] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    std::fprintf(stderr, "%s: %s\n", kTitle, message);
    std::fflush(stderr);
    if (mayShowBox()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, message, nullptr);
    }
    // The program cannot go on: no destructors of other threads' objects may run now.
    std::_Exit(-1);
}

} // namespace sys
