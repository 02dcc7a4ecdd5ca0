#include "graphics/rhi/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstdio>

namespace gfx::gl {
namespace {

void* eglLoader(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
void* sdlLoader(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

EGLDisplay surfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return EGL_NO_DISPLAY;
    }
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

bool Context::createHeadless() {
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "RHI: no EGL surfaceless display\n");
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "RHI: OpenGL 4.5 core context not available (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        return false;
    }
    eglDisplay_ = display;
    eglContext_ = context;
    return true;
}

bool Context::adoptCurrentSdl() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return false;
    }
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    if (context == nullptr) {
        return false;
    }
    sdlContext_ = context;
    sdlWindow_ = SDL_GL_GetCurrentWindow();
    return true;
}

void Context::release() {
    if (eglContext_ != nullptr) {
        // The display stays initialised: other devices of the process may still use it.
        if (eglGetCurrentContext() == eglContext_) {
            eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(eglDisplay_, eglContext_);
    }
    eglDisplay_ = nullptr;
    eglContext_ = nullptr;
    sdlContext_ = nullptr;
    sdlWindow_ = nullptr;
}

ProcLoader Context::loader() const {
    return isSdl() ? sdlLoader : eglLoader;
}

bool Context::bindWindow(void* sdlWindow) {
    if (!isSdl() || sdlWindow == nullptr) {
        return false;
    }
    if (sdlWindow_ == sdlWindow && SDL_GL_GetCurrentContext() == sdlContext_) {
        return true;
    }
    if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), sdlContext_) != 0) {
        return false;
    }
    sdlWindow_ = sdlWindow;
    swapInterval_ = -1;
    return true;
}

void Context::windowDrawableSize(void* sdlWindow, int* width, int* height) {
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow), width, height);
}

bool Context::windowSupportsGL(void* sdlWindow) {
    return sdlWindow != nullptr &&
           (SDL_GetWindowFlags(static_cast<SDL_Window*>(sdlWindow)) & SDL_WINDOW_OPENGL);
}

void Context::swapWindow(void* sdlWindow, int interval) {
    if (swapInterval_ != interval) {
        SDL_GL_SetSwapInterval(interval);
        swapInterval_ = interval;
    }
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow));
}

} // namespace gfx::gl
