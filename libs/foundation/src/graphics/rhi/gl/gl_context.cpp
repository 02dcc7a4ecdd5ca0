#include "graphics/rhi/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>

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

// GLX entry points, taken through SDL so that no GLX library is linked.
using GlxGetCurrentContext = void* (*)();
using GlxGetCurrentDisplay = void* (*)();
using GlxGetCurrentDrawable = unsigned long (*)();
using GlxQueryContext = int (*)(void* display, void* context, int attribute, int* value);
using GlxQueryExtensionsString = const char* (*)(void* display, int screen);
constexpr int kGlxScreen = 0x800C;
constexpr const char* kGlxCopySubBufferExtension = "GLX_MESA_copy_sub_buffer";

template<typename Function>
Function glContextSdlProc(const char* name) {
    return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// Whether the space-separated `list` holds `name` as a whole word.
bool glContextListsExtension(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) {
            return true;
        }
    }
    return false;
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

// SDL makes the window's context with GLX or with EGL. Only a GLX context current with SDL's context is
// asked for the extension: GLX hands out an entry point for any name, offered or not.
void Context::lookUpCopySubBuffer() {
    copySubBufferLookedUp_ = true;
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        return;
    }
    auto currentContext = glContextSdlProc<GlxGetCurrentContext>("glXGetCurrentContext");
    auto currentDisplay = glContextSdlProc<GlxGetCurrentDisplay>("glXGetCurrentDisplay");
    auto queryContext = glContextSdlProc<GlxQueryContext>("glXQueryContext");
    auto queryExtensions = glContextSdlProc<GlxQueryExtensionsString>("glXQueryExtensionsString");
    if (currentContext == nullptr || currentDisplay == nullptr || queryContext == nullptr ||
        queryExtensions == nullptr || currentContext() != sdlContext_) {
        return;
    }
    void* display = currentDisplay();
    int screen = 0;
    if (display == nullptr || queryContext(display, sdlContext_, kGlxScreen, &screen) != 0) {
        return;
    }
    if (glContextListsExtension(queryExtensions(display, screen), kGlxCopySubBufferExtension)) {
        copySubBuffer_ = glContextSdlProc<CopySubBuffer>("glXCopySubBufferMESA");
    }
}

bool Context::showsWindowRegions(void* sdlWindow) {
    if (!bindWindow(sdlWindow)) {
        return false;
    }
    if (!copySubBufferLookedUp_) {
        lookUpCopySubBuffer();
    }
    return copySubBuffer_ != nullptr;
}

bool Context::showWindowRegion(void* sdlWindow, int x, int yFromBottom, int width, int height) {
    if (!showsWindowRegions(sdlWindow)) {
        return false;
    }
    auto currentDisplay = glContextSdlProc<GlxGetCurrentDisplay>("glXGetCurrentDisplay");
    auto currentDrawable = glContextSdlProc<GlxGetCurrentDrawable>("glXGetCurrentDrawable");
    void* display = currentDisplay != nullptr ? currentDisplay() : nullptr;
    const unsigned long drawable = currentDrawable != nullptr ? currentDrawable() : 0;
    if (display == nullptr || drawable == 0) {
        return false;
    }
    copySubBuffer_(display, drawable, x, yFromBottom, width, height);
    return true;
}

} // namespace gfx::gl
