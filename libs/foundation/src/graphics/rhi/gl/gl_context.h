#pragma once

// The native OpenGL context of an RHI device: either a headless EGL context (surfaceless platform, no
// display needed) or the current context of an SDL window, adopted from the application.

#include "graphics/rhi/gl/gl_api.h"

namespace gfx::gl {

class Context {
public:
    // A 4.5 core context through EGL with no surface, made current on the calling thread.
    bool createHeadless();
    // The SDL OpenGL context current on the calling thread, if there is one.
    bool adoptCurrentSdl();
    // Releases a headless context; an adopted one stays with the application.
    void release();

    bool isSdl() const { return sdlContext_ != nullptr; }
    ProcLoader loader() const;
    void* nativeHandle() const { return isSdl() ? sdlContext_ : eglContext_; }

    // Makes the context current with an SDL window's drawable (SDL contexts only); false otherwise.
    bool bindWindow(void* sdlWindow);
    // Width and height of an SDL window's drawable in pixels.
    static void windowDrawableSize(void* sdlWindow, int* width, int* height);
    static bool windowSupportsGL(void* sdlWindow);
    // Shows the window's back buffer, waiting for `interval` vertical blanks.
    void swapWindow(void* sdlWindow, int interval);
    // Shows one rectangle of the window's back buffer (y counted from the bottom row) and leaves the back
    // buffer as it was. False, with nothing done, when the window system offers no such copy (it needs
    // GLX_MESA_copy_sub_buffer on the window's GLX context).
    bool showWindowRegion(void* sdlWindow, int x, int yFromBottom, int width, int height);
    bool showsWindowRegions(void* sdlWindow);

private:
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int width,
                                   int height);
    void lookUpCopySubBuffer();

    void* eglDisplay_ = nullptr;
    void* eglContext_ = nullptr;
    void* sdlContext_ = nullptr;
    void* sdlWindow_ = nullptr; // the window the context is current with
    int swapInterval_ = -1;
    bool copySubBufferLookedUp_ = false;
    CopySubBuffer copySubBuffer_ = nullptr;
};

} // namespace gfx::gl
