#pragma once

#include "app/app_fwd.h"
#include "audio/audio_fwd.h"
#include "gfx/gfx_fwd.h"
#include "io/io_fwd.h"
#include "map/map_fwd.h"
#include "net/net_fwd.h"
#include "scn/scn_fwd.h"
#include "sys/sys_fwd.h"
#include "utils/utils_fwd.h"
#include "vg/vg_fwd.h"
#include "video/video_fwd.h"

#include <cstdint>

// The process-wide services of the application, created in a fixed order at start-up, driven by the two
// stages of every main-loop pass and torn down in reverse order at the end.
//
// On this platform the window's OpenGL context must exist before the render system, so the application
// creates its window (hidden) first and hands its context to ApplicationInitialize; the window is attached
// to the drawing services and shown afterwards.
//
// Thread: main thread only (the thread that owns the GL context).

namespace gfx {
struct RenderSystem;
} // namespace gfx
namespace video {
struct VideoManager;
} // namespace video

namespace app {

struct ApplicationServices {
    bool running = false;
    utils::IHeap* heap = nullptr;
    io::IOManagerLinux* io = nullptr;
    ProxySettings* proxySettings = nullptr; // "app.settings"; null when the data folder is unknown
    sys::AppState* appState = nullptr;
    sys::TaskQueueManaged* mainQueue = nullptr;
    sys::TaskQueueTimed* timedQueue = nullptr;
    sys::CertStore* certStore = nullptr;
    bool httpStarted = false;
    net::ConnectivityManager* connectivity = nullptr;
    sys::MotionManager* motion = nullptr;
    sys::Keychain* keychain = nullptr; // null when "user.keychain" cannot be placed
    gfx::RenderSystem* renderSystem = nullptr;
    vg_rs::Renderer* vectorAdapter = nullptr;
    gfx::ImageProcessing* imageProcessing = nullptr;
    gfx::ImageProcessingBlit* imageBlit = nullptr;
    gfx::ImageProcessingConvert* imageConvert = nullptr;
    gfx::ImageProcessingDewarp* imageDewarp = nullptr;
    gfx::RenderScene* renderScene = nullptr;
    audio::IAudioManager* audioManager = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    video::DeviceManager* deviceManager = nullptr;
    video::DeviceExportManager* exportManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    lby::LobbyManager* lobbyManager = nullptr;
    // The map tiles ("tiledataprovider.cache" in the local application-data folder) and the 3-D scene,
    // whose map layer the tile renderer draws. The provider asks no server until a proxy is configured.
    map::TileDataProvider* tileDataProvider = nullptr;
    map::TileRenderer* tileRenderer = nullptr;
    scn::Scene* scene = nullptr;
    FilePickerService* filePicker = nullptr;
    UITextContextImpl* textContext = nullptr;
    VectorContextTextTarget* textTarget = nullptr;
    UIGraphicsContextImpl* graphicsContext = nullptr;
    // The remembered dialog decisions of the user settings, set by the application root.
    SettingsDictionary* settingsDictionary = nullptr;
    bool schedulerStarted = false;
    bool profilerStarted = false;
    // Whether the video conversion's pipeline was built (once the first window shows its screen).
    bool videoConversionPrimed = false;
    std::uint64_t frameCounter = 0;
};

// Fills the record; false (with what failed in `error`) when a service the window cannot do without (the
// render system, the vector adapter, the text context) could not be made. What was made stays in the record
// for ApplicationShutdown.
bool ApplicationInitialize(ApplicationServices& services, const ApplicationDescription& description,
                           const char** error);

// The two stages of a main-loop pass.
void ApplicationUpdate(ApplicationServices& services, ui::UIWindowSDL* const* windows, int count,
                       std::uint32_t elapsedMs, std::uint64_t totalMs);
void ApplicationRender(ApplicationServices& services, ui::UIWindowSDL* const* windows, int count,
                       std::uint32_t elapsedMs, std::uint64_t totalMs);

// Whether the render system has deferred work left; the OpenGL backend executes everything in the render
// stage, so a pass always ends idle.
bool isIdle(ApplicationServices& services);

void ApplicationShutdown(ApplicationServices& services);

} // namespace app
