// 16 live 720p H.264 sessions on 2 processors: each stream arrives in real time (25 frames a second, a key
// frame every second) from a thread of its own into a decoder, whose session decodes on its own thread
// into the render system's NV12 images. The benchmark binds itself and every thread it starts to two
// processors, as `taskset -c 0,1` would. Counters, over all sessions: pictures delivered and frames dropped
// per second (sent frames that brought no picture), and the share of frames delivered.
#include "gfx/render_system.h"
#include "support/camera_stream.h"
#include "support/video_sink.h"
#include "video/decoder/decoder.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSessions = 16;
constexpr int kFramesPerSecond = 25;
constexpr int kStreamFrames = 50;

// Binds the calling thread (and the threads it starts from now on) to the first two processors it may use;
// the destructor restores the earlier set.
class TwoProcessors {
public:
    TwoProcessors() {
        sched_getaffinity(0, sizeof(previous_), &previous_);
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &previous_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        bound_ = taken == 2 && sched_setaffinity(0, sizeof(two), &two) == 0;
    }
    ~TwoProcessors() { sched_setaffinity(0, sizeof(previous_), &previous_); }
    bool bound() const { return bound_; }

private:
    cpu_set_t previous_;
    bool bound_ = false;
};

// One camera: its decoder, its sink and the thread that sends its packets at the camera's pace.
struct Session {
    Session(video::DecoderManager* manager, const bench_support::CameraStream& stream)
        : packets(stream.packets), restamper(3600 * kStreamFrames) {
        decoder = video::createDecoder(manager, &sink, nullptr, nullptr);
    }
    ~Session() { video::destroyDecoder(decoder); }

    // Sends `frames` frames in real time from `start`.
    void send(std::chrono::steady_clock::time_point start, int frames) {
        size_t at = 0;
        for (int frame = 0; frame < frames; ++frame) {
            std::this_thread::sleep_until(start +
                                          frame * std::chrono::microseconds(1000000 / kFramesPerSecond));
            for (bool marker = false; !marker; ++at) {
                if (at == packets.size()) {
                    restamper.endRun();
                    at = 0;
                }
                std::vector<uint8_t>& packet = packets[at];
                restamper.restamp(packet);
                marker = (packet[1] & 0x80) != 0;
                decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
            }
            ++sent;
        }
    }

    bench_support::CountingSink sink;
    video::Decoder* decoder = nullptr;
    std::vector<std::vector<uint8_t>> packets;
    bench_support::StreamRestamper restamper;
    int sent = 0;
};

void BM_SixteenSessions720p(benchmark::State& state) {
    const int seconds = int(state.range(0));
    TwoProcessors binding;
    if (!binding.bound() || !bench_support::haveRenderSystem()) {
        state.SkipWithError("two processors or the render system are not available");
        return;
    }
    static const bench_support::CameraStream stream =
        bench_support::makeCameraStream(camsim::VideoCodec::H264, 1280, 720, kStreamFrames, kFramesPerSecond);
    if (stream.packets.empty()) {
        state.SkipWithError("the encoder is not available");
        return;
    }
    video::DecoderManager* manager = video::createDecoderManager(video::DecoderManagerDesc());
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_unique<Session>(manager, stream));
    }
    size_t delivered = 0;
    size_t sent = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        std::vector<std::thread> senders;
        for (auto& session : sessions) {
            senders.emplace_back(
                [&session, start, seconds] { session->send(start, seconds * kFramesPerSecond); });
        }
        // The executing thread moves the images' uploads on while the sessions run.
        std::atomic<bool> sending{true};
        std::thread joiner([&] {
            for (std::thread& sender : senders) {
                sender.join();
            }
            sending = false;
        });
        while (sending.load()) {
            gfx::rsExecute();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        joiner.join();
        // Pictures still being decoded when the last frame was sent count as delivered if they come within
        // one frame interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFramesPerSecond));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        elapsed += took;
        state.SetIterationTime(took);
        delivered = 0;
        sent = 0;
        for (auto& session : sessions) {
            delivered += session->sink.delivered();
            sent += size_t(session->sent);
        }
        gfx::rsExecute();
    }
    sessions.clear();
    video::destroyDecoderManager(manager);
    gfx::rsExecute();
    state.counters["delivered_fps"] = double(delivered) / elapsed;
    state.counters["dropped_fps"] = double(sent - std::min(sent, delivered)) / elapsed;
    state.counters["delivered_share"] = sent == 0 ? 0.0 : double(delivered) / double(sent);
    state.counters["sessions"] = kSessions;
}

} // namespace

// Seconds of live video per session.
BENCHMARK(BM_SixteenSessions720p)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
