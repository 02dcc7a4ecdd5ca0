// RTP packets per second from one simulated camera to one client, interleaved in the control connection.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "camsim/camera.h"
#include "voqplus/voqplus.h"

namespace {

std::atomic<uint64_t> packets{0};
std::atomic<uint64_t> bytes{0};

void receive(void*, uint8_t, const uint8_t*, uint32_t length) {
    packets.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(length, std::memory_order_relaxed);
}

void BM_RtpPacketsFromOneCamera(benchmark::State& state) {
    camsim::CameraOptions options;
    options.address = "127.0.0.78";
    options.voqPort = 0;
    options.servicePassword = "bench";
    options.lines = {camsim::VideoLine{camsim::VideoCodec::H264, 1280, 720, 30}};
    camsim::Camera camera(options);
    if (!camera.start()) {
        state.SkipWithError("camera did not start");
        return;
    }
    const std::string url = "voqp://service:bench@127.0.0.78:" + std::to_string(camera.voqPort());
    voqplus::RtpStreamer streamer(url.c_str(), 1);
    streamer.registerReceiverCallback(true, receive, nullptr);
    streamer.connectVideo(5000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // encoder warm-up
    for (auto _ : state) {
        const uint64_t before = packets.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["packets_per_s"] = static_cast<double>(packets.load() - before) / seconds;
    }
    state.counters["bytes"] = static_cast<double>(bytes.load());
    streamer.registerReceiverCallback(true, nullptr, nullptr);
    streamer.disconnectVideo();
}
BENCHMARK(BM_RtpPacketsFromOneCamera)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
