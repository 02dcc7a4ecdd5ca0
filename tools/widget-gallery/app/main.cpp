// widget-gallery: a window that shows every widget kind of the UI toolkit, for a person to look at.
// Closes with the window or Escape.

#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/font_table.h"
#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "ui/animation.h"
#include "ui/on_screen_keyboard.h"
#include "ui/text_context_provider.h"
#include "ui/text_services.h"
#include "utils/memory.h"
#include "vg_rs/adapter.h"
#include "widget_gallery/widget_gallery.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

constexpr int kGalleryWindowWidth = 1000;
constexpr int kGalleryWindowHeight = 600;

// Shows the gallery until the window closes; the window keeps the views, so it goes before the text context.
int runGallery(std::unique_ptr<ui::UIWindowSDL> window, vg_rs::Renderer* renderer, UITextContextImpl* text) {
    if (!window->attachGraphics(renderer, nullptr, text)) {
        std::fprintf(stderr, "widget-gallery: the window's drawing context could not be made\n");
        return 1;
    }
    ui::setUITextContext(text);
    gallery::Gallery shown =
        gallery::buildWidgetGallery({float(kGalleryWindowWidth), float(kGalleryWindowHeight)});
    window->getViewManager().getContentViewShared()->addChild(shown.root);
    std::uint64_t start = SDL_GetTicks64();
    std::uint64_t last = start;
    while (!window->closeRequested()) {
        window->pumpEvents();
        if (SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE]) {
            break;
        }
        const std::uint64_t now = SDL_GetTicks64();
        ui::UIAnimation::manager().advance(float(now - last) / 1000.0f);
        window->update(std::uint32_t(now - last), now - start);
        window->render();
        last = now;
        SDL_Delay(16);
    }
    shown.root.reset();
    window->detachGraphics();
    window.reset();
    ui::setUITextContext(nullptr);
    return 0;
}

} // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "widget-gallery: %s\n", SDL_GetError());
        return 1;
    }
    ui::UIWindowSDL::Options options;
    options.title = "Kelvara widget gallery";
    options.width = kGalleryWindowWidth;
    options.height = kGalleryWindowHeight;
    std::string error;
    std::unique_ptr<ui::UIWindowSDL> window = ui::UIWindowSDL::create(options, &error);
    if (!window) {
        std::fprintf(stderr, "widget-gallery: %s\n", error.c_str());
        SDL_Quit();
        return 1;
    }
    gfx::RenderSystemDesc desc;
    desc.shaderFolder = KV_RENDER_SHADER_DIR;
    gfx::RenderSystem* rs = gfx::rsCreateRenderSystem(nullptr, desc);
    vg_rs::Renderer* renderer = vg_rs::createRenderer();
    vg_rs::initialize(renderer);
    int status = 1;
    {
        io::IOManagerLinux io(utils::defaultHeap(), "kelvara-gallery", "Kelvara widget gallery");
        const UIFontFolderOverrides fonts(KV_FONT_DIR);
        VectorContextTextTarget target(renderer->context);
        UITextContextImpl* text =
            UITextContextImpl::create(nullptr, nullptr, nullptr, fonts.overrides(), app::kFontFileCount);
        text->initialize(&target, &io);
        status = runGallery(std::move(window), renderer, text);
        text->destroyAllTextLayouts();
        UITextContextImpl::destroy(text);
    }
    vg_rs::shutdown(renderer);
    vg_rs::destroyRenderer(renderer);
    gfx::rsExecute();
    gfx::rsDestroyRenderSystem(rs);
    // The toolkit's process-wide text services and on-screen keyboard end with the process.
    ui::OnScreenKeyboard::destroyInstance();
    ui::TSFManager::getInstance().release();
    SDL_Quit();
    return status;
}
