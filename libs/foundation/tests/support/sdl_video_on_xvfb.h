#pragma once

// SDL's video on an X server of the caller's own (Xvfb), for tests and benchmarks that open real windows.

#include "support/xvfb_server.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace testing_support {

// Starts the server with one screen of the given size ("WIDTHxHEIGHTxDEPTH"), points SDL at it and
// initialises SDL's video. SDL installs no signal handlers, so a time-out's SIGTERM still ends the process.
// False, with the reason in error, when the server or SDL does not come up.
inline bool startSdlVideoOnXvfb(XvfbServer& server, const std::string& screen, std::string* error) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!server.start(screen)) {
        *error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

inline void stopSdlVideoOnXvfb(XvfbServer& server) {
    SDL_Quit();
    server.stop();
}

} // namespace testing_support
