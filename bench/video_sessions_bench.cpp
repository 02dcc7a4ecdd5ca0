// Live video sessions through the video manager against simulated cameras (H.264, 320 x 240, 10 frames a
// second, interleaved): sixteen sessions against sixteen cameras at once, and one session alone as the
// baseline, in the same process. A run connects the videos, waits until each shows a picture (start to first
// picture: median and worst), then runs the main loop's work for a fixed window and measures the process's
// CPU time per session (the manual time; the camera simulators' own encoding is counted in both) and the
// pictures each session presented against the frames its camera sent. The printed ratio is the lone
// session's CPU over a session's CPU when sixteen run (1 or above: sixteen sessions cost no more each).
#include "support/peer_compare.h"
#include "support/session_fixture.h"
#include "video/video_frame.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

KV_BENCH_BASELINE("/SixteenSessions", "/OneSession");

namespace {

using namespace std::chrono_literals;

constexpr int kBenchFramesPerSecond = 10;
constexpr auto kBenchWindow = 4s;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Watched {
    video::IVideo* video = nullptr;
    std::set<uint32_t> pictures; // RTP time stamps of the pictures shown in the window
    double firstPictureMs = -1;
};

void runLiveSessions(benchmark::State& state, int count) {
    testing_support::SessionFixture f;
    std::vector<video::Device*> devices;
    for (int i = 0; i < count; ++i) {
        camsim::VideoLine line = testing_support::smallLine(camsim::VideoCodec::H264, 320, 240);
        line.framesPerSecond = kBenchFramesPerSecond;
        video::Device* device = f.addCamera(120 + i, {line});
        if (device == nullptr) {
            state.SkipWithError("a simulated camera did not start");
            return;
        }
        devices.push_back(device);
    }
    std::vector<double> firstPictures;
    double pictures = 0;
    double sent = 0;
    bool allShowed = true;
    for (auto _ : state) {
        std::vector<Watched> watched(static_cast<size_t>(count));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            watched[size_t(i)].video = f.connect(devices[size_t(i)]);
            watched[size_t(i)].video->selectStream(0, video::StreamSelection{});
        }
        const bool started = f.runUntil([&] {
            bool all = true;
            for (Watched& w : watched) {
                video::VideoFrame frame;
                if (w.firstPictureMs < 0 && w.video->copyCurrentFrame(frame)) {
                    w.firstPictureMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count();
                }
                all = all && w.firstPictureMs >= 0;
            }
            return all;
        });
        allShowed = allShowed && started;
        const double cpuBefore = processCpuSeconds();
        const auto windowEnd = std::chrono::steady_clock::now() + kBenchWindow;
        f.runUntil(
            [&] {
                for (Watched& w : watched) {
                    video::VideoFrame frame;
                    if (w.video->copyCurrentFrame(frame)) {
                        w.pictures.insert(frame.rtpTimestamp);
                    }
                }
                return std::chrono::steady_clock::now() >= windowEnd;
            },
            kBenchWindow + 1s);
        state.SetIterationTime((processCpuSeconds() - cpuBefore) / count);
        for (Watched& w : watched) {
            firstPictures.push_back(w.firstPictureMs);
            pictures += double(w.pictures.size());
            sent += std::chrono::duration<double>(kBenchWindow).count() * kBenchFramesPerSecond;
            f.disconnect(w.video);
        }
    }
    std::sort(firstPictures.begin(), firstPictures.end());
    if (!firstPictures.empty()) {
        state.counters["first_picture_median_ms"] = firstPictures[firstPictures.size() / 2];
        state.counters["first_picture_worst_ms"] = firstPictures.back();
    }
    state.counters["delivered_share"] = sent > 0 ? pictures / sent : 0;
    state.counters["sessions"] = count;
    bench_support::checkSameResult(state, "live_sessions/pictures",
                                   allShowed ? "every session showed pictures" : "a session showed none");
}

void BM_LiveSessionsSixteen(benchmark::State& state) {
    runLiveSessions(state, 16);
}

void BM_LiveSessionsOne(benchmark::State& state) {
    runLiveSessions(state, 1);
}

} // namespace

BENCHMARK(BM_LiveSessionsSixteen)
    ->Name("LiveSessions/SixteenSessions")
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSessionsOne)
    ->Name("LiveSessions/OneSession")
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
