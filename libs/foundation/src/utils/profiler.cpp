#include "utils/profiler.h"

#include "utils/command_line.h"
#include "utils/profiler_client.h"

#include <dlfcn.h>
#include <pthread.h>

namespace utils {

namespace detail {
std::atomic<ProfilerApi*> g_profilerApi{nullptr};
} // namespace detail

namespace {

// Connection handle; written at start-up and exit only.
std::uint32_t g_context = 0;

// Handed to the library at start-up. Untouched pages of it cost nothing without a profiler.
alignas(64) std::byte g_profilerBuffer[detail::kProfilerBufferSize];

using GetApiFunction = ProfilerApi* (*)();

ProfilerApi* loadProfilerLibrary() {
    void* library = dlopen(detail::kProfilerLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    // The library stays loaded for the rest of the process: zones opened on other threads keep its table.
    auto getApi = reinterpret_cast<GetApiFunction>(dlsym(library, detail::kProfilerEntry));
    return getApi != nullptr ? getApi() : nullptr;
}

struct ProfilerTarget {
    const char* address;
    std::uint32_t kind;
    std::uint32_t timeoutMs;
};

ProfilerTarget profilerTarget(int argc, const char* const* argv) {
    const char* host = nullptr;
    const char* captureFile = nullptr;
    const CommandLineOption options[] = {
        {"tm-host", "Telemetry2 server hostame (default: localhost)", &host},
        {"tm-capture-file", "Capture telemetry 2 output to file (default: tcp)", &captureFile},
    };
    if (argc > 0 && argv != nullptr) {
        (void)CommandLine(argc, argv).parse(options, 2, nullptr, 0);
    }
    if (host != nullptr) {
        return {host, kProfilerConnectTcp, 500};
    }
    if (captureFile != nullptr) {
        return {captureFile, kProfilerConnectFile, 0xFFFFFFFFu};
    }
    return {"127.0.0.1", kProfilerConnectTcp, 500};
}

} // namespace

namespace detail {

std::uint32_t connectProfiler(ProfilerApi* api, int argc, const char* const* argv,
                              const char* applicationName) {
    g_context = 0;
    g_profilerApi.store(api, std::memory_order_relaxed);
    if (api == nullptr) {
        return 0;
    }
    api->startup(sizeof g_profilerBuffer, g_profilerBuffer);

    const ProfilerTarget target = profilerTarget(argc, argv);
    std::uint32_t context = 0;
    const std::int32_t result = api->openConnection(
        &context, applicationName != nullptr ? applicationName : "Vistrel", __DATE__ " " __TIME__,
        target.address, target.kind, kProfilerPort, 1, target.timeoutMs);
    api->openResult = result;
    api->connected = result == 0 ? 1 : 0;
    if (result != 0) {
        return 0;
    }

    g_context = context;
    api->nameThread(context, static_cast<std::uint64_t>(pthread_self()), "Main Thread");
    api->configureCapture(0, 0, 0);
    api->setCaptureInterval(500);
    return context;
}

std::uint32_t profilerContext() {
    return g_context;
}

} // namespace detail

void startProfiler(int argc, char** argv, const char* applicationName) {
    detail::connectProfiler(loadProfilerLibrary(), argc, argv, applicationName);
}

void stopProfiler() {
    ProfilerApi* api = profilerApi();
    if (api == nullptr) {
        return;
    }
    if (g_context != 0) {
        api->closeConnection(g_context);
    }
    g_context = 0;
    api->shutdown();
    detail::g_profilerApi.store(nullptr, std::memory_order_relaxed);
}

void profilerNameThread(std::uint64_t threadId, const char* name) noexcept {
    if (ProfilerApi* api = profilerApi(); api != nullptr) {
        [[unlikely]] api->nameThread(g_context, threadId, name);
    }
}

} // namespace utils
