#pragma once

struct SDL_Window;

namespace app {

// The size the X server gives the window now, in pixels. SDL takes a requested size as the window's at once
// and drops the server's later notice of the same size, so only the server tells when the window really has
// it. False when the window is not an X11 one or the server does not answer.
bool x11WindowSize(SDL_Window* window, int* width, int* height);

} // namespace app
