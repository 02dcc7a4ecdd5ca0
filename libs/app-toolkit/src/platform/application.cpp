#include "app/platform/application.h"

#include "app/about/app_about_dialog.h"
#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "io/io_manager_linux.h"
#include "sys/app_state.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/on_screen_keyboard.h"
#include "ui/text_services.h"
#include "utils/command_line.h"
#include "utils/profiler.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <thread>

namespace app {

namespace {

constexpr int kAppMessagesPerPass = 32;
constexpr float kAppDefaultCaptionHeight = 60.0f;

} // namespace

LinuxApp::LinuxApp(const ApplicationDescription& description) : description_(description) {
    // The description's argument vector is kept as copies: option values point into it.
    for (int i = 0; i < description.argc; ++i) {
        arguments_.emplace_back(description.argv[i] != nullptr ? description.argv[i] : "");
    }
    for (const std::string& argument : arguments_) {
        argv_.push_back(argument.c_str());
    }
    argv_.push_back(nullptr);
    description_.argv = argv_.data();
}

std::unique_ptr<LinuxApp> LinuxApp::create(const ApplicationDescription& description, std::string* error) {
    std::unique_ptr<LinuxApp> app(new LinuxApp(description));
    if (!app->initialize(error)) {
        return nullptr;
    }
    return app;
}

namespace {

// Attempts at opening the display before the program gives up, a fifth of a second apart: a display that is
// still coming up (a session's autostart, an X server under load) refuses its first connections.
constexpr int kAppDisplayAttempts = 10;
constexpr auto kAppDisplayRetryPause = std::chrono::milliseconds(200);

// SDL_InitSubSystem for the video, tried again while the display refuses.
int appInitVideo() {
    int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    for (int attempt = 1; result != 0 && attempt < kAppDisplayAttempts; ++attempt) {
        std::this_thread::sleep_for(kAppDisplayRetryPause);
        result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    return result;
}

} // namespace

bool LinuxApp::canShowWindows(std::string* error) {
    if (appInitVideo() != 0) {
        *error = std::string("no window can be made: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string chosen = driver != nullptr ? driver : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool memoryOnly = chosen == "offscreen" || chosen == "dummy" || chosen == "evdev";
    if (memoryOnly && (asked == nullptr || chosen != asked)) {
        *error = "no window can be made: no display is reachable (neither DISPLAY nor WAYLAND_DISPLAY "
                 "names one that answers)";
        return false;
    }
    return true;
}

bool LinuxApp::initialize(std::string* error) {
    const char* language = nullptr;
    const utils::CommandLineOption languageOption[] = {
        {"language", "UI language, e.g. en-US or de-DE (default: system)", &language}};
    utils::CommandLine(description_.argc, description_.argv).parse(languageOption, 1, nullptr, 0);
    ui::chooseUiLanguage(language != nullptr ? language : description_.language, false);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (appInitVideo() != 0) {
        *error = SDL_GetError();
        return false;
    }
    sdlStarted_ = true;
    // The window is made at the initial size in points; the display's density then gives the scale, which
    // the window takes with its size (or the usable area, where that is smaller).
    ui::UIWindowSDL::Options options;
    options.title = description_.title;
    options.width = description_.initialWidth;
    options.height = description_.initialHeight;
    options.hidden = true;
    options.captionHeight =
        description_.captionHeight < 0 ? kAppDefaultCaptionHeight : description_.captionHeight;
    window_ = ui::UIWindowSDL::create(options, error);
    if (!window_) {
        return false;
    }
    installAboutAction(window_->getViewManager());
    const char* failed = nullptr;
    {
        KV_PROFILE_ZONE("app::WindowsApp::initialize");
        if (!ApplicationInitialize(services_, description_, &failed)) {
            *error = failed;
            return false;
        }
    }
    services_.appState->notifyState(sys::AppLifecycleState::ServicesInitialised, false);
    if (!window_->attachGraphics(services_.vectorAdapter, services_.graphicsContext, services_.textContext)) {
        *error = "the window's swap chain could not be created";
        return false;
    }
    window_->setScale(
        sdlDisplayScales(std::max(0, SDL_GetWindowDisplayIndex(window_->getSdlWindow()))).system, true);
    if (!description_.hidden) {
        SDL_ShowWindow(window_->getSdlWindow());
    }
    return true;
}

LinuxApp::~LinuxApp() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (window_) {
        if (services_.appState != nullptr) {
            services_.appState->notifyState(sys::AppLifecycleState::WindowDestroying, false);
        }
        if (services_.mainQueue != nullptr) {
            sys::executeTaskQueue(services_.mainQueue, -1);
        }
        ui::UIAnimation::manager().stopAllAnimations();
        window_->detachGraphics();
        window_.reset();
    }
    ApplicationShutdown(services_);
    ui::OnScreenKeyboard::destroyInstance();
    ui::TSFManager::getInstance().release();
    if (sdlStarted_) {
        SDL_Quit();
    }
}

std::uint64_t LinuxApp::nowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void LinuxApp::requestClose(bool force) {
    KV_ASSERT_OWNER_THREAD(thread_);
    closeReported_ = false;
    if (force) {
        forceClose_ = true;
    }
}

void LinuxApp::noteWindowState(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT || services_.appState == nullptr) {
        return;
    }
    if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && !minimised_) {
        minimised_ = true;
        services_.appState->notifyState(sys::AppLifecycleState::Minimising, false);
        services_.appState->notifyState(sys::AppLifecycleState::Minimised, false);
    } else if ((event.window.event == SDL_WINDOWEVENT_RESTORED ||
                event.window.event == SDL_WINDOWEVENT_MAXIMIZED) &&
               minimised_) {
        minimised_ = false;
        services_.appState->notifyState(sys::AppLifecycleState::Restoring, false);
        services_.appState->notifyState(sys::AppLifecycleState::Restored, false);
    }
}

void LinuxApp::pumpMessages() {
    window_->processTextServiceFrameworkEvents();
    SDL_Event event;
    for (int i = 0; i < kAppMessagesPerPass && SDL_PollEvent(&event) != 0; ++i) {
        noteWindowState(event);
        window_->processEvent(event);
    }
}

// Every subscriber is asked; one that refuses keeps the application open and is asked again next pass.
bool LinuxApp::handleClose() {
    if (forceClose_) {
        return true;
    }
    if (window_->closeRequested()) {
        window_->clearCloseRequest();
        closePending_ = true;
    }
    if (!closePending_) {
        return false;
    }
    sys::AppCloseRequest request;
    services_.appState->notifyEvent(&request, false);
    if (request.refuse == 0) {
        closePending_ = false;
        return true;
    }
    if (!closeReported_) {
        closeReported_ = true;
        if (onCloseRequest) {
            onCloseRequest(*this, request.reason != nullptr ? request.reason : "Default");
        }
    }
    return false;
}

// Once the first frame is on screen, the heap pages that start-up used and freed (file contents, decoded
// images, staging data, parser scratch) go back to the system instead of staying resident.
void LinuxApp::releaseStartUpHeap() {
    if (startUpHeapReleased_ || window_ == nullptr || window_->framesDrawn() == 0) {
        return;
    }
    startUpHeapReleased_ = true;
    malloc_trim(0);
}

void LinuxApp::run(const bool* runOnce) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (startMs_ == 0) {
        startMs_ = lastPassMs_ = nowMs();
    }
    ui::UIWindowSDL* windows[1] = {window_.get()};
    endLoop_ = false;
    while (services_.running && !endLoop_) {
        ++passes_;
        pumpMessages();
        const std::uint64_t passStart = nowMs();
        const std::uint32_t elapsed = static_cast<std::uint32_t>(passStart - lastPassMs_);
        lastPassMs_ = passStart;
        const std::uint64_t total = passStart - startMs_;
        for (const std::function<void()>& work : passWork_) {
            work();
        }
        ApplicationUpdate(services_, windows, 1, elapsed, total);
        ApplicationRender(services_, windows, 1, elapsed, total);
        releaseStartUpHeap();
        endLoop_ = handleClose();
        const std::uint64_t passTime = nowMs() - passStart;
        if (runOnce != nullptr && *runOnce) {
            break;
        }
        if (!endLoop_ && isIdle(services_) && passTime < kPassTargetMs) {
            SDL_WaitEventTimeout(nullptr, static_cast<int>(kPassTargetMs - passTime));
        }
    }
}

} // namespace app
