#include "app/platform/application_common.h"
#include "app/about/legal_documents.h"

#include "app/platform/application.h"
#include "app/platform/file_picker.h"
#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/font_table.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "app/rendering/vector-renderer/textcontext_vg.h"
#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "app/settings/proxy_settings.h"
#include "audio/audio.h"
#include "cfg/device_discovery_manager.h"
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"
#include "gfx/render_scene.h"
#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "lby/lobby_manager.h"
#include "map/tile_data_provider.h"
#include "map/tile_renderer.h"
#include "net/connectivity_manager.h"
#include "net/http.h"
#include "rendering/video_conversion_priming.h"
#include "scn/scene.h"
#include "sys/app_state.h"
#include "sys/cert_store.h"
#include "sys/keychain.h"
#include "sys/log.h"
#include "sys/motion_manager.h"
#include "sys/task_queue.h"
#include "sys/task_scheduler.h"
#include "sys/timed_task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"
#include "utils/command_line.h"
#include "utils/memory.h"
#include "utils/profiler.h"
#include "utils/string.h"
#include "vg_rs/adapter.h"
#include "video/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/session/stream_types.h"
#include "video/session/video_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

namespace app {

namespace {

constexpr std::uint64_t kAppServicesMainQueueRing = 4u << 20;
constexpr std::uint64_t kAppServicesMainQueueInline = 128;
// A drain of the main task queue that takes longer than this runs it once more in the same pass.
constexpr std::uint64_t kAppServicesSlowDrainMs = 16;
constexpr char kAppServicesLegalPlatformFolder[] = "legal-linux";
constexpr char kAppServicesTileCacheName[] = "tiledataprovider.cache";
// The window primes its paints in its second frame; the video conversion comes a frame later.
constexpr std::uint64_t kAppConversionPrimingFrame = 2;

std::u16string appServicesWide(const char* text) {
    std::u16string out;
    for (const char* c = text; *c != 0; ++c) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return out;
}

std::uint64_t appServicesNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The legal documents of the common folder and of this platform's folder, with the program's title and
// its version in the order major, minor, fourth, third.
void appServicesInitLegalDocuments(const ApplicationServices& services,
                                   const ApplicationDescription& description) {
    LegalDocumentsConfig config;
    makeLegalDocumentsConfig(&config, kAppServicesLegalPlatformFolder);
    AboutInfo about;
    const std::u16string title = appServicesWide(description.title != nullptr ? description.title : "");
    const std::size_t length = std::min(title.size(), std::size(about.title) - 1);
    std::copy_n(title.begin(), length, about.title);
    about.version[0] = description.version[0];
    about.version[1] = description.version[1];
    about.version[2] = description.version[3];
    about.version[3] = description.version[2];
    if (!initLegalDocuments(services.io, &about, config)) {
        static constexpr char kLine[] = "legal documents: neither folder could be listed\n";
        sys::logger().log(sys::LogLevel::Info, kLine, sizeof kLine - 1);
    }
}

// The video device manager hears the application's states; it needs none of them today.
void appServicesIgnoreState(sys::AppState*, void*, void*) {}

// "no-hwdec" and "rtp-log" as the video manager's flag words.
void appServicesVideoOptions(const ApplicationDescription& description, std::uint32_t* decoder,
                             std::uint32_t* stream) {
    const char* noHwdec = nullptr;
    const char* rtpLog = nullptr;
    const utils::CommandLineOption options[] = {
        {"no-hwdec", "Force software video decoding", &noHwdec},
        {"rtp-log", "Log rtp packets", &rtpLog},
    };
    if (description.argv != nullptr) {
        utils::CommandLine(description.argc, description.argv).parse(options, 2, nullptr, 0);
    }
    *decoder = noHwdec != nullptr ? video::kVideoDecoderForceSoftware : 0;
    *stream = rtpLog != nullptr ? video::kStreamOptionRtpLog : 0;
}

void appServicesCreateVideo(ApplicationServices& services, const ApplicationDescription& description) {
    {
        KV_PROFILE_ZONE("device discovery mgr");
        services.discovery = cfg::createDeviceDiscoveryManager(services.heap, services.mainQueue);
        services.discovery->startScan(1);
    }
    {
        KV_PROFILE_ZONE("video device manager");
        services.deviceManager = video::createDeviceManager(services.heap, services.mainQueue,
                                                            services.discovery, services.certStore);
        applyProxySettings(services);
        services.appState->subscribe(services.deviceManager, appServicesIgnoreState);
    }
    {
        KV_PROFILE_ZONE("device export manager");
        video::DeviceExportManagerConfig exports;
        exports.heap = services.heap;
        exports.taskQueue = services.mainQueue;
        exports.ioManager = services.io;
        exports.deviceManager = services.deviceManager;
        exports.appState = services.appState;
        services.exportManager = video::createDeviceExportManager(exports);
    }
    {
        KV_PROFILE_ZONE("video manager");
        video::VideoManagerDesc videos;
        videos.heap = services.heap;
        videos.audioManager = services.audioManager;
        videos.deviceManager = services.deviceManager;
        videos.ioManager = services.io;
        appServicesVideoOptions(description, &videos.decoderOptions, &videos.streamOptions);
        services.videoManager = video::createVideoManager(videos);
    }
}

// The tile data provider with its cache in the local application-data folder (a cache left in the
// application-data folder, its former place, is deleted first), the tile renderer on it, and the scene on
// the render scene, the IO manager and the tile renderer.
void appServicesCreateMapAndScene(ApplicationServices& services) {
    KV_PROFILE_ZONE("tile data provider");
    utils::InlineString<256> formerCache;
    if (services.io->pathInLocation(io::kLocationApplicationData, kAppServicesTileCacheName, formerCache)) {
        std::remove(formerCache.c_str());
    }
    utils::InlineString<256> cachePath;
    map::TileDataProviderDesc tiles;
    tiles.locale = ui::getCurrentLanguageCode();
    if (services.io->pathInLocation(io::kLocationLocalApplicationData, kAppServicesTileCacheName,
                                    cachePath)) {
        tiles.cachePath = cachePath.c_str();
    }
    tiles.ioManager = services.io;
    tiles.connectivity = services.connectivity;
    tiles.timedQueue = services.timedQueue;
    tiles.mainQueue = services.mainQueue;
    services.tileDataProvider = new map::TileDataProvider(services.heap, tiles);
    services.tileRenderer = map::TileRendererCreate(services.heap, services.tileDataProvider);
    scn::SceneDesc scene;
    scene.renderScene = services.renderScene;
    scene.tileRenderer = services.tileRenderer;
    scene.ioManager = services.io;
    services.scene = scn::createScene(services.heap, scene);
}

} // namespace

bool ApplicationInitialize(ApplicationServices& services, const ApplicationDescription& description,
                           const char** error) {
    sys::startLoggerThread();
    if (description.startProfiler) {
        utils::startProfiler(description.argc, const_cast<char**>(description.argv),
                             description.applicationName);
    }
    KV_PROFILE_ZONE("app::ApplicationInitialize");
    services = ApplicationServices();
    services.profilerStarted = description.startProfiler;
    services.running = true;
    services.heap = utils::defaultHeap();
    services.io = utils::createHeapObject<io::IOManagerLinux>(services.heap, "kelvara", description.title);
    {
        KV_PROFILE_ZONE("proxy settings");
        utils::InlineString<1024> path;
        if (services.io->pathInLocation(io::kLocationApplicationData, "app.settings", path)) {
            services.proxySettings = new ProxySettings(path.c_str(), services.io);
        }
    }
    services.appState = new sys::AppState();
    sys::initTaskScheduler(services.heap);
    services.schedulerStarted = true;
    services.mainQueue = sys::createTaskQueueManaged(services.heap, kAppServicesMainQueueRing,
                                                     kAppServicesMainQueueInline, nullptr);
    sys::setMainTaskQueue(services.mainQueue);
    services.timedQueue = sys::createTaskQueueTimed(services.heap);
    services.certStore = sys::createCertStore(services.heap, appServicesWide(description.title).c_str());
    net::initHTTP(services.heap, services.certStore);
    services.httpStarted = true;
    applyProxySettings(services);
    services.connectivity = net::createConnectivityManager(services.heap, services.mainQueue);
    {
        KV_PROFILE_ZONE("Create motion manager");
        services.motion = sys::createMotionManager(services.heap, services.mainQueue);
    }
    {
        KV_PROFILE_ZONE("keychain");
        utils::InlineWString<512> path;
        if (services.io->pathInLocationW(io::kLocationApplicationData, u"user.keychain", path)) {
            services.keychain = sys::createKeychain(services.heap, path.c_str());
        }
    }
    gfx::RenderSystemDesc renderDesc;
    renderDesc.ioManager = services.io;
    renderDesc.shaderFolder = description.shaderFolder;
    services.renderSystem = gfx::rsCreateRenderSystem(services.heap, renderDesc);
    if (services.renderSystem == nullptr) {
        *error = "the render system could not be created";
        return false;
    }
    services.vectorAdapter = vg_rs::createRenderer();
    vg_rs::initialize(services.vectorAdapter);
    services.imageProcessing = gfx::createImageProcessingRHI(services.heap, nullptr);
    services.imageBlit = gfx::createImageProcessingBlitRHI(services.heap, services.imageProcessing);
    services.imageConvert = gfx::createImageProcessingConvertRHI(services.heap, services.imageProcessing);
    services.imageDewarp = gfx::createImageProcessingDewarpRHI(services.heap, services.imageProcessing);
    gfx::RenderSceneDesc sceneDesc;
    sceneDesc.ioManager = services.io;
    services.renderScene = gfx::createRenderScene(services.heap, sceneDesc);
    services.audioManager = audio::createAudioManager(services.heap);
    appServicesCreateVideo(services, description);
    {
        KV_PROFILE_ZONE("lobby manager");
        lby::LobbyServices lobby;
        lobby.heap = services.heap;
        lobby.mainQueue = services.mainQueue;
        lobby.io = services.io;
        lobby.keychain = services.keychain;
        lobby.certStore = services.certStore;
        lobby.discovery = services.discovery;
        services.lobbyManager = lby::createLobbyManager(lobby);
    }
    appServicesCreateMapAndScene(services);
    services.filePicker = createFilePickerService(services.mainQueue);
    std::unique_ptr<UIFontFolderOverrides> fonts;
    if (description.fontFolder != nullptr) {
        fonts = std::make_unique<UIFontFolderOverrides>(description.fontFolder);
    }
    services.textContext =
        UITextContextImpl::create(services.heap, nullptr, nullptr, fonts ? fonts->overrides() : nullptr,
                                  fonts ? app::kFontFileCount : 0);
    if (services.textContext == nullptr) {
        *error = "the text context could not be created";
        return false;
    }
    services.textTarget = new VectorContextTextTarget(services.vectorAdapter->context);
    services.textContext->initialize(services.textTarget, services.io);
    ui::setUITextContext(services.textContext);
    services.graphicsContext =
        new UIGraphicsContextImpl(services.vectorAdapter, services.textContext, services.io);
    services.graphicsContext->initialize();
    appServicesInitLegalDocuments(services, description);
    return true;
}

void ApplicationUpdate(ApplicationServices& services, ui::UIWindowSDL* const* windows, int count,
                       std::uint32_t elapsedMs, std::uint64_t totalMs) {
    ++services.frameCounter;
    if (services.mainQueue != nullptr) {
        KV_PROFILE_ZONE("main task queue");
        const std::uint64_t start = appServicesNowMs();
        sys::executeTaskQueue(services.mainQueue, -1);
        if (appServicesNowMs() - start > kAppServicesSlowDrainMs) {
            sys::executeTaskQueue(services.mainQueue, -1);
        }
    }
    if (services.videoManager != nullptr) {
        video::updateVideoManager(services.videoManager);
    }
    if (services.textContext != nullptr) {
        services.textContext->purgeTextLayouts();
    }
    {
        KV_PROFILE_ZONE("UIAnimation advance");
        ui::UIAnimation::manager().advance(static_cast<float>(elapsedMs) / 1000.0f);
    }
    KV_PROFILE_ZONE("window update");
    for (int i = 0; i < count; ++i) {
        windows[i]->update(elapsedMs, totalMs);
    }
}

void ApplicationRender(ApplicationServices& services, ui::UIWindowSDL* const* windows, int count,
                       std::uint32_t elapsedMs, std::uint64_t totalMs) {
    if (services.tileDataProvider != nullptr) {
        services.tileDataProvider->update();
    }
    if (services.tileRenderer != nullptr) {
        map::TileRendererUpdate(services.tileRenderer);
    }
    if (services.scene != nullptr) {
        services.scene->update();
    }
    if (services.renderScene != nullptr) {
        services.renderScene->update(elapsedMs, totalMs);
        services.renderScene->renderAllViews();
    }
    if (services.imageProcessing != nullptr) {
        services.imageProcessing->processInputs();
    }
    // Once the first screen is shown (and the window primed its paints, the frame after it), the video
    // conversion's pipeline is built before a screen shows a picture.
    VideoConversionPriming conversion;
    if (!services.videoConversionPrimed && services.imageProcessing != nullptr &&
        services.imageConvert != nullptr && count > 0 &&
        windows[0]->framesDrawn() >= kAppConversionPrimingFrame) {
        (void)conversion.draw(*services.imageProcessing, *services.imageConvert);
        services.videoConversionPrimed = true;
    }
    for (int i = 0; i < count; ++i) {
        windows[i]->render();
    }
    KV_PROFILE_ZONE("rs: execute");
    gfx::rsExecute();
    conversion.release();
}

bool isIdle(ApplicationServices&) {
    return true;
}

void ApplicationShutdown(ApplicationServices& services) {
    if (services.scene != nullptr) {
        utils::destroyHeapObject(services.scene);
        services.scene = nullptr;
    }
    if (services.tileRenderer != nullptr) {
        map::TileRendererDestroy(services.tileRenderer);
        services.tileRenderer = nullptr;
    }
    delete services.tileDataProvider;
    services.tileDataProvider = nullptr;
    if (services.motion != nullptr) {
        sys::destroyMotionManager(services.motion);
        services.motion = nullptr;
    }
    if (services.textContext != nullptr) {
        if (ui::getUITextContext() == services.textContext) {
            ui::setUITextContext(nullptr);
        }
        services.textContext->destroyAllTextLayouts();
    }
    if (services.graphicsContext != nullptr) {
        services.graphicsContext->uninitialize();
        delete services.graphicsContext;
        services.graphicsContext = nullptr;
    }
    if (services.textContext != nullptr) {
        UITextContextImpl::destroy(services.textContext);
        services.textContext = nullptr;
    }
    delete services.textTarget;
    services.textTarget = nullptr;
    destroyFilePickerService(services.filePicker);
    services.filePicker = nullptr;
    if (services.exportManager != nullptr) {
        utils::destroyHeapObject(services.exportManager);
        services.exportManager = nullptr;
    }
    lby::destroyLobbyManager(services.lobbyManager);
    services.lobbyManager = nullptr;
    if (services.videoManager != nullptr) {
        video::destroyVideoManager(services.videoManager);
        services.videoManager = nullptr;
    }
    if (services.deviceManager != nullptr) {
        services.appState->unsubscribe(services.deviceManager);
        video::destroyDeviceManager(services.deviceManager);
        services.deviceManager = nullptr;
    }
    if (services.discovery != nullptr) {
        cfg::destroyDeviceDiscoveryManager(services.discovery);
        services.discovery = nullptr;
    }
    if (services.renderScene != nullptr) {
        gfx::destroyRenderScene(services.renderScene);
        services.renderScene = nullptr;
    }
    if (services.audioManager != nullptr) {
        audio::destroyAudioManager(services.audioManager);
        services.audioManager = nullptr;
    }
    if (services.imageProcessing != nullptr) {
        gfx::destroyImageProcessingDewarp(services.imageDewarp);
        gfx::destroyImageProcessingConvert(services.imageConvert);
        gfx::destroyImageProcessingBlit(services.imageBlit);
        gfx::destroyImageProcessing(services.imageProcessing);
        services.imageDewarp = nullptr;
        services.imageConvert = nullptr;
        services.imageBlit = nullptr;
        services.imageProcessing = nullptr;
    }
    if (services.vectorAdapter != nullptr) {
        vg_rs::shutdown(services.vectorAdapter);
        vg_rs::destroyRenderer(services.vectorAdapter);
        services.vectorAdapter = nullptr;
    }
    if (services.renderSystem != nullptr) {
        gfx::rsExecute();
        gfx::rsDestroyRenderSystem(services.renderSystem);
        services.renderSystem = nullptr;
    }
    if (services.keychain != nullptr) {
        sys::destroyKeychain(services.keychain);
        services.keychain = nullptr;
    }
    if (services.connectivity != nullptr) {
        net::destroyConnectivityManager(services.connectivity);
        services.connectivity = nullptr;
    }
    if (services.httpStarted) {
        net::shutdownHTTP();
        services.httpStarted = false;
    }
    sys::destroyCertStore(services.certStore);
    services.certStore = nullptr;
    if (services.mainQueue != nullptr) {
        if (sys::mainTaskQueue() == services.mainQueue) {
            sys::setMainTaskQueue(nullptr);
        }
        sys::destroyTaskQueueManaged(services.mainQueue);
        services.mainQueue = nullptr;
    }
    if (services.timedQueue != nullptr) {
        sys::destroyTaskQueueTimed(services.timedQueue);
        services.timedQueue = nullptr;
    }
    if (services.schedulerStarted) {
        sys::shutdownTaskScheduler();
        services.schedulerStarted = false;
    }
    delete services.appState;
    services.appState = nullptr;
    delete services.proxySettings;
    services.proxySettings = nullptr;
    if (services.io != nullptr) {
        utils::destroyHeapObject(services.io);
        services.io = nullptr;
    }
    if (services.profilerStarted) {
        utils::stopProfiler();
        services.profilerStarted = false;
    }
    sys::stopLogger();
}

} // namespace app
