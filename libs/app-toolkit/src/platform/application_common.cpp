#include "platform/application_common.h"

#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "lby/lobby_manager.h"
#include "net/connectivity_manager.h"
#include "platform/application.h"
#include "platform/ui_window_sdl.h"
#include "rendering/vector-renderer/font_table.h"
#include "rendering/vector-renderer/graphicscontext_vg.h"
#include "rendering/vector-renderer/textcontext_vg.h"
#include "rendering/vector-renderer/vector_context_text_target.h"
#include "sys/app_state.h"
#include "sys/cert_store.h"
#include "sys/keychain.h"
#include "sys/log.h"
#include "sys/motion_manager.h"
#include "sys/task_queue.h"
#include "sys/task_scheduler.h"
#include "sys/timed_task_queue.h"
#include "ui/animation.h"
#include "ui/text_context_provider.h"
#include "utils/memory.h"
#include "utils/profiler.h"
#include "utils/string.h"
#include "vg_rs/adapter.h"

#include <chrono>
#include <memory>
#include <string>

namespace app {

namespace {

constexpr std::uint64_t kAppServicesMainQueueRing = 4u << 20;
constexpr std::uint64_t kAppServicesMainQueueInline = 128;
// A drain of the main task queue that takes longer than this runs it once more in the same pass.
constexpr std::uint64_t kAppServicesSlowDrainMs = 16;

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

} // namespace

bool ApplicationInitialize(ApplicationServices& services, const ApplicationDescription& description,
                           const char** error) {
    sys::startLoggerThread();
    KV_PROFILE_ZONE("app::ApplicationInitialize");
    services = ApplicationServices();
    services.running = true;
    services.heap = utils::defaultHeap();
    services.io = utils::createHeapObject<io::IOManagerLinux>(services.heap, "kelvara", description.title);
    services.appState = new sys::AppState();
    sys::initTaskScheduler(services.heap);
    services.schedulerStarted = true;
    services.mainQueue = sys::createTaskQueueManaged(services.heap, kAppServicesMainQueueRing,
                                                     kAppServicesMainQueueInline, nullptr);
    sys::setMainTaskQueue(services.mainQueue);
    services.timedQueue = sys::createTaskQueueTimed(services.heap);
    services.certStore = sys::createCertStore(services.heap, appServicesWide(description.title).c_str());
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
    {
        KV_PROFILE_ZONE("lobby manager");
        lby::LobbyServices lobby;
        lobby.heap = services.heap;
        lobby.mainQueue = services.mainQueue;
        lobby.io = services.io;
        lobby.keychain = services.keychain;
        lobby.certStore = services.certStore;
        services.lobbyManager = lby::createLobbyManager(lobby);
    }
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

void ApplicationRender(ApplicationServices&, ui::UIWindowSDL* const* windows, int count, std::uint32_t,
                       std::uint64_t) {
    for (int i = 0; i < count; ++i) {
        windows[i]->render();
    }
    KV_PROFILE_ZONE("rs: execute");
    gfx::rsExecute();
}

bool isIdle(ApplicationServices&) {
    return true;
}

void ApplicationShutdown(ApplicationServices& services) {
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
    lby::destroyLobbyManager(services.lobbyManager);
    services.lobbyManager = nullptr;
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
    if (services.io != nullptr) {
        utils::destroyHeapObject(services.io);
        services.io = nullptr;
    }
    sys::stopLogger();
}

} // namespace app
