#pragma once

#include "app/app_fwd.h"
#include "app/platform/application_common.h"
#include "app/platform/display_scale.h"
#include "sys/thread_checker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The application object: fixes the user-interface language, creates the main window and the services,
// owns both and runs the main loop in which every user-interface, model and workflow operation runs.
//
// A main-loop pass: pump the text services, hand at most 32 queued SDL events to the window, run the
// per-pass work the owner registered (the hand-over socket), the update stage (main task queue, animations,
// window), the render stage, then the close handling; when the render system is idle, wait for input for
// 16 ms less the time the pass took (at least 0), waking at once on any input.
//
// Closing: a close of the window (caption button, window manager, SDL_QUIT) asks every AppState subscriber
// whether the application may close (sys::AppCloseRequest). While one refuses (a running export, a save),
// the application keeps running and asks again every pass, so the work finishes before anything is torn
// down; the close-request handler hears the reason once. requestClose(true) ends the loop without asking.
//
// The window's placement is the user settings' (settings/user_preferences.h): the product restores it after
// the application is created and saves it before the application ends.
//
// Thread: main thread only.

union SDL_Event;

namespace app {

struct ApplicationDescription {
    const char* title = "Kelvara";
    const char* applicationName = "Kelvara";
    const char* language = nullptr; // fallback when the "language" option is absent; null: the system's
    std::uint32_t version[4] = {2, 1, 1, 48};
    int argc = 0;
    const char* const* argv = nullptr;
    std::int32_t initialWidth = 768; // client size at scale 1, also the minimum size
    std::int32_t initialHeight = 560;
    float captionHeight = -1.0f; // negative: 60 view units
    const char* fontFolder = nullptr;
    const char* shaderFolder = nullptr;
    bool hidden = false;       // the window is never shown (benchmarks)
    bool startProfiler = true; // connect to the profiler named by "tm-host"/"tm-capture-file" when present
};

class Application {
public:
    virtual ~Application() = default;
    // The main loop; with runOnce set, exactly one pass.
    virtual void run(const bool* runOnce) = 0;
    virtual ApplicationServices& getServices() = 0;
    virtual ui::UIWindowSDL* getWindow() = 0;
    // Re-arms the close handling; with force, the loop ends after the current pass without asking.
    virtual void requestClose(bool force) = 0;

    // A file or URL text handed over by a later start (UTF-8, terminated, size without the NUL); empty for a
    // start without argument, which only asks for the window.
    std::function<void(const char* text, std::size_t size)> onHandOver;
    // Told once per close when a subscriber refused it, with the reason it gave.
    std::function<void(Application& application, const char* reason)> onCloseRequest;
};

class LinuxApp final : public Application {
public:
    // Null, with the reason in `error`, when the video system, the window or a service the window needs
    // cannot be made.
    // The time one pass of the main loop takes at most while idle: a pass that ends sooner waits for the next
    // event until then.
    static constexpr std::uint64_t kPassTargetMs = 16;

    static std::unique_ptr<LinuxApp> create(const ApplicationDescription& description, std::string* error);
    // Whether the window system can show a window: false, with the reason, when no display is reachable
    // and the video system would fall back to a driver that draws into memory only (unless that driver
    // was asked for by name through SDL_VIDEODRIVER). Leaves the video system shut down.
    static bool canShowWindows(std::string* error);
    ~LinuxApp() override;

    void run(const bool* runOnce) override;
    ApplicationServices& getServices() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return services_;
    }
    ui::UIWindowSDL* getWindow() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return window_.get();
    }
    void requestClose(bool force) override;

    // Work run once per pass before the update stage (polling sockets); kept until the application ends.
    void addPassWork(std::function<void()> work) {
        KV_ASSERT_OWNER_THREAD(thread_);
        passWork_.push_back(std::move(work));
    }
    // A close was asked for and a subscriber still refuses it.
    bool isClosePending() const {
        KV_ASSERT_OWNER_THREAD(thread_);
        return closePending_;
    }
    std::uint64_t passCount() const {
        KV_ASSERT_OWNER_THREAD(thread_);
        return passes_;
    }
    const ApplicationDescription& description() const { return description_; }

private:
    explicit LinuxApp(const ApplicationDescription& description);
    bool initialize(std::string* error);
    void pumpMessages();
    void noteWindowState(const SDL_Event& event);
    // True when the loop ends after this pass.
    bool handleClose();
    void releaseStartUpHeap();
    std::uint64_t nowMs() const;

    ApplicationDescription description_;
    std::vector<std::string> arguments_;
    std::vector<const char*> argv_;
    ApplicationServices services_;
    std::unique_ptr<ui::UIWindowSDL> window_;
    std::vector<std::function<void()>> passWork_;
    std::uint64_t startMs_ = 0;
    std::uint64_t lastPassMs_ = 0;
    std::uint64_t passes_ = 0;
    bool sdlStarted_ = false;
    bool minimised_ = false;
    bool closePending_ = false;
    bool closeReported_ = false;
    bool forceClose_ = false;
    bool endLoop_ = false;
    bool startUpHeapReleased_ = false;
    sys::ThreadChecker thread_; // the main thread, where it is made, runs its loop and is destroyed
};

} // namespace app
