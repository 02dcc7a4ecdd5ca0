// The application's start and idle costs, in a real window on an X server of the benchmark's own (Xvfb):
//
// - /Start: from nothing to the first presented frame of the first screen: the application object (SDL,
//   window, OpenGL context, every service, shader libraries, fonts), the application root (settings,
//   managers, start screen) and one main-loop pass that draws and presents. The resident memory at that point
//   is the counter rss_MB. The baseline is the least any program does for a first frame: SDL, a window of the
//   same size with a GL 4.5 core context, one clear and one present. rss_MB is taken after the first start in
//   the process and is printed against its goal of under 150 MB (rss_goal_MB, rss_within_goal). Of it, the
//   GL driver's share (Mesa llvmpipe: LLVM's code, compiled shaders, buffers and textures kept in memory) is
//   not ours to reduce.
// - /Idle: CPU time (all threads of the process) of 10 s of the main loop with nothing changing, as the
//   iteration time; cpu_percent is that over the wall time. The window starts once the first screen has
//   settled (no frame drawn for a second): its entry animation, drawn in software by llvmpipe's threads,
//   is the start's work, not the idle loop's. The baseline is a loop that only waits for SDL events
//   with the same 16 ms time-out.
//
// Both sides of each pair report the same window size or idle duration as their result. Without Xvfb or a
// GL 4.5 context the benchmark says so and skips.

#include "app/platform/application.h"
#include "app/platform/ui_window_sdl.h"
#include "root/app_root.h"
#include "support/peer_compare.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

KV_BENCH_BASELINE("/Kelvara", "/BareWindow");

constexpr int kAppBenchIdleSeconds = 10;
constexpr int kAppBenchWidth = 768;
constexpr int kAppBenchHeight = 560;
constexpr double kAppBenchResidentGoalMb = 150.0;

// The X server and a home of the process's own (settings, keychain, caches), made once.
bool appBenchEnvironment() {
    static const bool ready = [] {
        static testing_support::XvfbServer server;
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!server.start("1024x768x24")) {
            std::fprintf(stderr, "app_start_bench: skipped: Xvfb did not start\n");
            return false;
        }
        // Removed when the benchmark ends: each start leaves a tile cache of a quarter gigabyte there.
        static struct AppBenchHome {
            char path[32] = "/tmp/kv-app-bench-XXXXXX";
            bool made = mkdtemp(path) != nullptr;
            ~AppBenchHome() {
                if (made) {
                    std::error_code ignored;
                    std::filesystem::remove_all(path, ignored);
                }
            }
        } folder;
        if (!folder.made) {
            return false;
        }
        const char* home = folder.path;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home, 1);
        }
        return true;
    }();
    return ready;
}

double appBenchCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double appBenchResidentMb() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident memory after the first start in the process, the one a user meets (later starts, also those
// of further repetitions, add what earlier ones left in the allocator and the GL driver), printed once
// against its goal.
double appBenchFirstStartResidentMb() {
    static const double resident = [] {
        const double mb = appBenchResidentMb();
        std::printf("app_start_bench: resident at the first screen %.1f MB (goal: under %.0f MB): %s\n", mb,
                    kAppBenchResidentGoalMb, mb < kAppBenchResidentGoalMb ? "met" : "NOT met");
        return mb;
    }();
    return resident;
}

// The application with its root and first screen, after one presented frame.
struct AppBenchApplication {
    std::unique_ptr<app::LinuxApp> application;
    std::unique_ptr<AppDelegate> delegate;

    bool start() {
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        std::string error;
        application = app::LinuxApp::create(description, &error);
        if (!application) {
            std::fprintf(stderr, "app_start_bench: %s\n", error.c_str());
            return false;
        }
        delegate = std::make_unique<AppDelegate>();
        delegate->hooks.registerUrlScheme = [] { return true; };
        createAppRoot(*delegate, *application);
        startAppRoot(*delegate, nullptr);
        const bool once = true;
        application->run(&once);
        return true;
    }
    // Runs the main loop until the first screen has settled: no frame drawn for a second (its entry
    // animation over). False when it does not within 30 s.
    bool settle() {
        const bool once = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::uint64_t drawn = application->getWindow()->framesDrawn();
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            application->run(&once);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            const auto now = std::chrono::steady_clock::now();
            if (application->getWindow()->framesDrawn() != drawn) {
                drawn = application->getWindow()->framesDrawn();
                quietSince = now;
            } else if (now - quietSince >= std::chrono::seconds(1)) {
                return true;
            }
        }
        return false;
    }
    void stop() {
        if (delegate) {
            destroyAppRoot(*delegate);
        }
        delegate.reset();
        application.reset();
    }
    std::string windowSize() const {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(application->getWindow()->getSdlWindow(), &width, &height);
        return std::to_string(width) + "x" + std::to_string(height);
    }
};

void BM_Start_Kelvara(benchmark::State& state) {
    if (!appBenchEnvironment()) {
        state.SkipWithError("no X server");
        return;
    }
    double resident = 0;
    std::string size;
    for (auto _ : state) {
        AppBenchApplication bench;
        if (!bench.start()) {
            state.SkipWithError("the application did not start");
            return;
        }
        state.PauseTiming();
        resident = appBenchFirstStartResidentMb();
        size = bench.windowSize();
        bench.stop();
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = resident;
    state.counters["rss_goal_MB"] = kAppBenchResidentGoalMb;
    state.counters["rss_within_goal"] = resident < kAppBenchResidentGoalMb ? 1 : 0;
    bench_support::checkSameResult(state, "start/window", size);
}
BENCHMARK(BM_Start_Kelvara)->Name("BM_Start/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Start_BareWindow(benchmark::State& state) {
    if (!appBenchEnvironment()) {
        state.SkipWithError("no X server");
        return;
    }
    std::string size;
    for (auto _ : state) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* window =
            SDL_CreateWindow("baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kAppBenchWidth,
                             kAppBenchHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
        SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
        if (context == nullptr) {
            state.SkipWithError("no GL 4.5 context");
            return;
        }
        using ClearColor = void (*)(float, float, float, float);
        using Clear = void (*)(unsigned);
        reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"))(0.07f, 0.17f, 0.27f, 1.0f);
        reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"))(0x00004000); // GL_COLOR_BUFFER_BIT
        SDL_GL_SwapWindow(window);
        state.PauseTiming();
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        size = std::to_string(width) + "x" + std::to_string(height);
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit();
        state.ResumeTiming();
    }
    bench_support::checkSameResult(state, "start/window", size);
}
BENCHMARK(BM_Start_BareWindow)->Name("BM_Start/BareWindow")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Idle_Kelvara(benchmark::State& state) {
    if (!appBenchEnvironment()) {
        state.SkipWithError("no X server");
        return;
    }
    AppBenchApplication bench;
    if (!bench.start()) {
        state.SkipWithError("the application did not start");
        return;
    }
    if (!bench.settle()) {
        state.SkipWithError("the first screen did not settle");
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = appBenchCpuSeconds();
        app::LinuxApp* application = bench.application.get();
        bool ended = false;
        application->addPassWork([application, start, &ended] {
            if (!ended &&
                std::chrono::steady_clock::now() - start >= std::chrono::seconds(kAppBenchIdleSeconds)) {
                ended = true;
                application->requestClose(true);
            }
        });
        application->run(nullptr);
        const double used = appBenchCpuSeconds() - cpu;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100.0 * used / wall;
        state.SetIterationTime(used);
    }
    state.counters["cpu_percent"] = percent;
    bench_support::checkSameResult(state, "idle/seconds", std::uint64_t{kAppBenchIdleSeconds});
    bench.stop();
}
BENCHMARK(BM_Idle_Kelvara)
    ->Name("BM_Idle/Kelvara")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Idle_BareWindow(benchmark::State& state) {
    if (!appBenchEnvironment() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no X server");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          kAppBenchWidth, kAppBenchHeight, SDL_WINDOW_BORDERLESS);
    double percent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = appBenchCpuSeconds();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kAppBenchIdleSeconds)) {
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
            }
            SDL_WaitEventTimeout(nullptr, 16);
        }
        const double used = appBenchCpuSeconds() - cpu;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent = 100.0 * used / wall;
        state.SetIterationTime(used);
    }
    state.counters["cpu_percent"] = percent;
    bench_support::checkSameResult(state, "idle/seconds", std::uint64_t{kAppBenchIdleSeconds});
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_Idle_BareWindow)
    ->Name("BM_Idle/BareWindow")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
