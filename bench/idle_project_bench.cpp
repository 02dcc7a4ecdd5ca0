// The application at rest with a project open, in this process on an X server of the benchmark's own (Xvfb):
// a saved project of 50 cameras on loopback addresses where nothing answers, opened the way a user opens it
// (the screen driver's taps and typing through the window), then left alone in three scenes, one after the
// other:
//
// - /Workspace: the workspace with its first camera selected.
// - /SearchFocused: the camera list's search field focused (its caret blinks).
// - /Dialog: the export dialog open over the workspace.
//
// Each scene's time is the CPU time (all threads of the process: the main loop, the GL driver's, the
// network's) of 10 s of the main loop, run as the application runs it: one pass, then the wait for events
// for what is left of 16 ms. cpu_percent is that over the wall time, with the goal of at most 2 % of a core
// (goal_percent, within_goal) and the frames drawn meanwhile. The baseline of each scene is the main loop's
// wait alone (SDL's wait for events with the same time-out, no pass), over the same 10 s: the least a
// program that waits on the same window can cost. Both sides report the seconds they ran as their result.
// Without Xvfb or a GL 4.5 context the benchmark says so and skips.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "support/bench_program.h"
#include "support/peer_compare.h"
#include "ui/animation.h"
#include "ui/view_manager.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

KV_BENCH_BASELINE("/Kelvara", "/LoopWaitOnly");

constexpr int kIdleCameras = 50;
constexpr int kIdleSeconds = 10;
constexpr int kIdlePassMs = 16;
constexpr double kIdleGoalPercent = 2.0;
constexpr int kIdleStepTimeoutMs = 60000;
constexpr const char* kIdleProjectName = "Harbour 50";
constexpr const char* kIdleProjectPassword = "Quay-Side-50";
constexpr const char* kIdleFirstCamera = "Camera 001";
constexpr const char* kIdleSearchBar = "devlst0-2#UISearchBar";
constexpr const char* kIdleSearchField = "search0-1#UITextField";
constexpr const char* kIdleExportButton = "devmgm0-4#UIButton";
constexpr const char* kIdleExportDialog = "mwfdlg-2#UIButton";
constexpr const char* kIdleFailureShot = "/tmp/idle_project_bench_failure.png";

using IdleClock = std::chrono::steady_clock;

double idleCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The project of 50 cameras, each on a loopback address of its own where nothing listens.
bool idleSaveProject(const testing_support::KelvaraHome& home) {
    return bench::saveBenchProject(home, kIdleProjectName, kIdleProjectPassword, kIdleCameras,
                                   [](project::Device& device, int index) {
                                       in_addr address{};
                                       const std::string text = "127.2.0." + std::to_string(index + 1);
                                       (void)inet_pton(AF_INET, text.c_str(), &address);
                                       std::memcpy(&device.ipAddress, &address, sizeof device.ipAddress);
                                   });
}

enum class IdleStage { Started, Workspace, SearchFocused, Dialog, Failed };

// The application, its home and its X server, kept for the whole run: the scenes follow one another.
class IdleSession {
public:
    static IdleSession& get() {
        static IdleSession session;
        return session;
    }

    // Sets up the scenes up to `stage` that have not been set up yet; false (with the reason) when one
    // could not be.
    bool reach(IdleStage stage, std::string* reason) {
        while (stage_ != IdleStage::Failed && static_cast<int>(stage_) < static_cast<int>(stage)) {
            if (!setUpNext()) {
                stage_ = IdleStage::Failed;
            }
        }
        if (stage_ == IdleStage::Failed) {
            *reason = failure_;
            return false;
        }
        return true;
    }
    // One main-loop pass and the wait after it, as the application's own loop makes them.
    void pass() {
        const bool once = true;
        const IdleClock::time_point start = IdleClock::now();
        program_.application().run(&once);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(IdleClock::now() - start).count();
        if (spent < kIdlePassMs) {
            SDL_WaitEventTimeout(nullptr, static_cast<int>(kIdlePassMs - spent));
        }
    }
    std::uint64_t framesDrawn() const { return program_.application().getWindow()->framesDrawn(); }
    ~IdleSession() = default;

private:
    IdleSession() {
        if (!start()) {
            stage_ = IdleStage::Failed;
        }
    }

    bool fail(const std::string& reason) {
        failure_ = program_.describeFailure("idle_project_bench", reason, kIdleFailureShot);
        return false;
    }

    bool start() {
        std::string reason;
        if (!program_.prepare("kv-idle-project", &reason)) {
            return fail(reason);
        }
        if (!idleSaveProject(program_.home())) {
            return fail("the project of 50 cameras was not saved");
        }
        if (!program_.createApplication(&reason)) {
            return fail(reason);
        }
        program_.startAppRoot([this] { pass(); });
        if (!program_.driver().waitFor("Continue", true, kIdleStepTimeoutMs)) {
            return fail("the start screen did not come up");
        }
        return true;
    }

    // Taps until `then` is there (a tap during a transition is not taken).
    bool tapUntil(const std::string& query, const std::function<bool()>& then) {
        return program_.driver().waitUntil(
            [&] {
                if (then()) {
                    return true;
                }
                (void)program_.driver().waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); },
                                                  5000);
                return program_.driver().tap(query) && program_.driver().waitUntil(then, 2000);
            },
            kIdleStepTimeoutMs);
    }
    bool tapUntilShown(const std::string& query, const std::string& then) {
        return tapUntil(query, [&] { return program_.driver().find(then) != nullptr; });
    }
    bool focusedIs(const char* identifier) const {
        const ui::UIView* focused = program_.application().getWindow()->getViewManager().getFirstResponder();
        return focused != nullptr && focused->getIdentifier() != nullptr &&
               std::strcmp(focused->getIdentifier(), identifier) == 0;
    }

    bool setUpNext() {
        switch (stage_) {
        case IdleStage::Started:
            if (!tapUntilShown("Continue", kIdleProjectName) ||
                !tapUntilShown(kIdleProjectName, "Enter password")) {
                return fail("the project list did not offer the project");
            }
            program_.driver().type(kIdleProjectPassword);
            if (!program_.driver().key("enter") ||
                !program_.driver().waitFor(kIdleFirstCamera, true, kIdleStepTimeoutMs) ||
                !tapUntilShown(kIdleFirstCamera, "Basic setup")) {
                return fail("the project did not open with its first camera selected");
            }
            stage_ = IdleStage::Workspace;
            return true;
        case IdleStage::Workspace:
            if (!tapUntil(kIdleSearchBar, [&] { return focusedIs(kIdleSearchField); })) {
                return fail("the search field did not take the focus");
            }
            stage_ = IdleStage::SearchFocused;
            return true;
        case IdleStage::SearchFocused:
            if (!program_.driver().key("escape") || !tapUntilShown(kIdleExportButton, kIdleExportDialog)) {
                return fail("the export dialog did not open");
            }
            stage_ = IdleStage::Dialog;
            return true;
        default:
            return fail("no further scene");
        }
    }

    bench::BenchProgram program_;
    IdleStage stage_ = IdleStage::Started;
    std::string failure_;
};

// The scene's idle CPU over kIdleSeconds, once what set it up has settled (no animation running).
void idleScene(benchmark::State& state, IdleStage stage, const char* scene) {
    IdleSession& session = IdleSession::get();
    std::string reason;
    double percent = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        if (!session.reach(stage, &reason)) {
            state.SkipWithError(reason.c_str());
            return;
        }
        const IdleClock::time_point settle = IdleClock::now() + std::chrono::seconds(5);
        while (ui::UIAnimation::manager().needsUpdate() && IdleClock::now() < settle) {
            session.pass();
        }
        const std::uint64_t drawn = session.framesDrawn();
        const IdleClock::time_point start = IdleClock::now();
        const double cpu = idleCpuSeconds();
        while (IdleClock::now() - start < std::chrono::seconds(kIdleSeconds)) {
            session.pass();
        }
        const double used = idleCpuSeconds() - cpu;
        const double wall = std::chrono::duration<double>(IdleClock::now() - start).count();
        percent = 100.0 * used / wall;
        frames = session.framesDrawn() - drawn;
        state.SetIterationTime(used);
    }
    state.counters["cpu_percent"] = percent;
    state.counters["goal_percent"] = kIdleGoalPercent;
    state.counters["within_goal"] = percent <= kIdleGoalPercent ? 1 : 0;
    state.counters["frames"] = static_cast<double>(frames);
    std::printf("idle_project_bench: %s: %.2f %% of a core, %llu frames in %d s (goal: at most %.0f %%)\n",
                scene, percent, static_cast<unsigned long long>(frames), kIdleSeconds, kIdleGoalPercent);
    bench_support::checkSameResult(state, std::string("idle/") + scene, std::uint64_t{kIdleSeconds});
}

// The baseline: the same loop's waits alone, on the application's window, for as long.
void idleWaitOnly(benchmark::State& state, const char* scene) {
    std::string reason;
    if (!IdleSession::get().reach(IdleStage::Started, &reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const IdleClock::time_point start = IdleClock::now();
        const double cpu = idleCpuSeconds();
        while (IdleClock::now() - start < std::chrono::seconds(kIdleSeconds)) {
            SDL_WaitEventTimeout(nullptr, kIdlePassMs);
        }
        const double used = idleCpuSeconds() - cpu;
        const double wall = std::chrono::duration<double>(IdleClock::now() - start).count();
        percent = 100.0 * used / wall;
        state.SetIterationTime(used);
    }
    state.counters["cpu_percent"] = percent;
    bench_support::checkSameResult(state, std::string("idle/") + scene, std::uint64_t{kIdleSeconds});
}

void BM_IdleProject_Kelvara_Workspace(benchmark::State& state) {
    idleScene(state, IdleStage::Workspace, "Workspace");
}
void BM_IdleProject_LoopWaitOnly_Workspace(benchmark::State& state) {
    idleWaitOnly(state, "Workspace");
}
void BM_IdleProject_Kelvara_SearchFocused(benchmark::State& state) {
    idleScene(state, IdleStage::SearchFocused, "SearchFocused");
}
void BM_IdleProject_LoopWaitOnly_SearchFocused(benchmark::State& state) {
    idleWaitOnly(state, "SearchFocused");
}
void BM_IdleProject_Kelvara_Dialog(benchmark::State& state) {
    idleScene(state, IdleStage::Dialog, "Dialog");
}
void BM_IdleProject_LoopWaitOnly_Dialog(benchmark::State& state) {
    idleWaitOnly(state, "Dialog");
}

#define KV_IDLE_BENCHMARK(function, name)                                                                    \
    BENCHMARK(function)->Name(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)

KV_IDLE_BENCHMARK(BM_IdleProject_Kelvara_Workspace, "BM_IdleProject/Kelvara/Workspace");
KV_IDLE_BENCHMARK(BM_IdleProject_LoopWaitOnly_Workspace, "BM_IdleProject/LoopWaitOnly/Workspace");
KV_IDLE_BENCHMARK(BM_IdleProject_Kelvara_SearchFocused, "BM_IdleProject/Kelvara/SearchFocused");
KV_IDLE_BENCHMARK(BM_IdleProject_LoopWaitOnly_SearchFocused, "BM_IdleProject/LoopWaitOnly/SearchFocused");
KV_IDLE_BENCHMARK(BM_IdleProject_Kelvara_Dialog, "BM_IdleProject/Kelvara/Dialog");
KV_IDLE_BENCHMARK(BM_IdleProject_LoopWaitOnly_Dialog, "BM_IdleProject/LoopWaitOnly/Dialog");

} // namespace
