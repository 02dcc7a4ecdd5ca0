// RTP throughput from one simulated camera to one client, interleaved in the control connection: packets
// and bytes the client's receive callback got over all measuring windows. The line asks for a frame rate
// far above real time, so that the camera sends as fast as its encoder produces frames; packets must
// arrive in sequence. The simulator encodes every frame live, so on a small machine its encoder, not the
// client, sets the rate this measures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camsim/camera.h"
#include "voqplus/voqplus.h"

namespace {

struct Received {
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> outOfSequence{0};
    uint16_t lastSequence = 0;
    std::mutex mutex;
    std::condition_variable first;
};

// Each run counts into its own record, handed to the receive callback, so that a repetition starts from a
// fresh sequence.
void receive(void* user, uint8_t, const uint8_t* data, uint32_t length) {
    Received& received = *static_cast<Received*>(user);
    if (length >= 4) {
        const uint16_t sequence = static_cast<uint16_t>(data[2] << 8 | data[3]);
        if (received.packets.load(std::memory_order_relaxed) != 0 &&
            sequence != static_cast<uint16_t>(received.lastSequence + 1)) {
            received.outOfSequence.fetch_add(1, std::memory_order_relaxed);
        }
        received.lastSequence = sequence;
    }
    received.bytes.fetch_add(length, std::memory_order_relaxed);
    if (received.packets.fetch_add(1, std::memory_order_release) == 0) {
        std::lock_guard<std::mutex> lock(received.mutex);
        received.first.notify_all();
    }
}

void BM_RtpThroughputFromOneCamera(benchmark::State& state) {
    camsim::CameraOptions options;
    options.address = "127.0.0.78";
    options.voqPort = 0;
    options.servicePassword = "bench";
    options.lines = {camsim::VideoLine{camsim::VideoCodec::H264, 320, 240, 1000}};
    Received received;
    camsim::Camera camera(options);
    if (!camera.start()) {
        state.SkipWithError("camera did not start");
        return;
    }
    const std::string url = "voqp://service:bench@127.0.0.78:" + std::to_string(camera.voqPort());
    voqplus::RtpStreamer streamer(url.c_str(), 1);
    streamer.registerReceiverCallback(true, receive, &received);
    streamer.connectVideo(5000, 0, 0x2C0, 0, 0, 1, 0, 0x1001, nullptr, nullptr);
    {
        std::unique_lock<std::mutex> lock(received.mutex);
        if (!received.first.wait_for(lock, std::chrono::seconds(30),
                                     [&received] { return received.packets.load() != 0; })) {
            state.SkipWithError("no packet arrived");
            return;
        }
    }
    uint64_t packets = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const uint64_t packetsBefore = received.packets.load();
        const uint64_t bytesBefore = received.bytes.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the measuring window
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        packets += received.packets.load() - packetsBefore;
        bytes += received.bytes.load() - bytesBefore;
    }
    streamer.registerReceiverCallback(true, nullptr, nullptr);
    streamer.disconnectVideo();
    if (received.outOfSequence.load() != 0) {
        state.SkipWithError("packets arrived out of sequence");
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RtpThroughputFromOneCamera)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
