// RTP de-encapsulation of the simulated camera's H.264, H.265 and JPEG streams at 1080p and 4K (JPEG over
// RTP stops at 2040 pixels, so JPEG runs at 1080p only), next to memcpy of the same payload bytes into a
// frame buffer. Counters: the throughput of both, their ratio (goal: de-encapsulation at least a quarter of
// memcpy) and the heap allocations per packet once the frame pool is warm (goal: 0), counted by a counting
// heap under the front and by the global operator new.
#include "support/camera_stream.h"
#include "utils/memory.h"
#include "video/deencap/rtp_deencapsulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<uint64_t> gNewCalls{0};

class CountingHeap final : public utils::IHeap {
public:
    void* allocate(uint64_t size, uint64_t alignment) override {
        ++allocations;
        return utils::defaultHeap()->allocate(size, alignment);
    }
    void dealloc(void* pointer) override { utils::defaultHeap()->dealloc(pointer); }
    uint64_t allocations = 0;
};

using Stream = bench_support::CameraStream;

const Stream& streamFor(int codec, int height) {
    static std::unique_ptr<Stream> cache[3][2];
    const int size = height > 1080 ? 1 : 0;
    if (!cache[codec][size]) {
        const auto kind = static_cast<camsim::VideoCodec>(codec);
        cache[codec][size] = std::make_unique<Stream>(
            bench_support::makeCameraStream(kind, size ? 3840 : 1920, size ? 2160 : 1080, 25));
    }
    return *cache[codec][size];
}

// Feeds the whole stream; returns the frames that came out. The packets are restamped in place, so that
// the de-encapsulator sees sequence numbers and times that continue across runs.
size_t feed(video::RTPDeencapsultor& front, std::vector<std::vector<uint8_t>>& packets,
            bench_support::StreamRestamper& restamper) {
    size_t frames = 0;
    for (auto& packet : packets) {
        restamper.restamp(packet);
        bool gap = false;
        (void)front.processRTPPacket(packet.data(), packet.size(), gap);
        bool corrupt = false;
        while (video::EncodedFrameDescriptor* d = front.getNextFrame(corrupt, video::PictureType::All)) {
            benchmark::DoNotOptimize(d->data[d->size - 1]);
            front.releaseFrame(d);
            ++frames;
        }
    }
    restamper.endRun();
    return frames;
}

void memcpyStream(const Stream& stream, uint8_t* frame) {
    size_t at = 0;
    for (const auto& packet : stream.packets) {
        const size_t n = packet.size() - 12;
        if (at + n > (2u << 20)) {
            at = 0;
        }
        std::memcpy(frame + at, packet.data() + 12, n);
        at += n;
    }
    benchmark::DoNotOptimize(frame[0]);
}

void BM_Deencapsulate(benchmark::State& state) {
    const int codec = int(state.range(0));
    const Stream& stream = streamFor(codec, int(state.range(1)));
    if (stream.packets.empty()) {
        state.SkipWithError("the encoder is not available");
        return;
    }
    CountingHeap heap;
    struct Deleter {
        void operator()(video::RTPDeencapsultor* f) const { utils::destroyHeapObject(f); }
    };
    std::unique_ptr<video::RTPDeencapsultor, Deleter> front(video::createRTPDeencapsultor(&heap, 1, nullptr));
    std::vector<std::vector<uint8_t>> packets = stream.packets;
    bench_support::StreamRestamper restamper(3600 * 100);
    // Warm-up, and the check that every access unit came out.
    const size_t frames = feed(*front, packets, restamper);
    if (frames + 1 <
        stream.accessUnits.size()) { // the last unit ends with the next stream's first packet at most
        state.SkipWithError("frames were lost");
        return;
    }
    const uint64_t heapBefore = heap.allocations;
    const uint64_t newBefore = gNewCalls.load();
    double deencapSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        feed(*front, packets, restamper);
        deencapSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const uint64_t packetCount = uint64_t(state.iterations()) * stream.packets.size();
    std::vector<uint8_t> frame(2u << 20);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < state.iterations(); ++i) {
        memcpyStream(stream, frame.data());
    }
    const double memcpySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double bytes = double(stream.payloadBytes) * double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["deencap_GBps"] = bytes / deencapSeconds / 1e9;
    state.counters["memcpy_GBps"] = bytes / memcpySeconds / 1e9;
    state.counters["ratio_to_memcpy"] = memcpySeconds / deencapSeconds;
    state.counters["heap_allocs_per_packet"] = double(heap.allocations - heapBefore) / double(packetCount);
    state.counters["new_calls_per_packet"] = double(gNewCalls.load() - newBefore) / double(packetCount);
    state.counters["packets"] = double(stream.packets.size());
    state.counters["bytes_per_frame"] = double(stream.payloadBytes) / double(stream.accessUnits.size());
}

} // namespace

// codec (0 H.264, 1 H.265, 2 JPEG), picture height
BENCHMARK(BM_Deencapsulate)
    ->ArgNames({"codec", "height"})
    ->Args({0, 1080})
    ->Args({0, 2160})
    ->Args({1, 1080})
    ->Args({1, 2160})
    ->Args({2, 1080})
    ->Unit(benchmark::kMicrosecond);

// Every allocation of the process is counted. GCC takes the replacement's free() of a new'd pointer for a
// mismatch. ThreadSanitizer's runtime brings its own global operator new, which a program may not replace:
// in that build (which only checks that the benchmarks build) the counting heap alone counts.
#if defined(__SANITIZE_THREAD__)
#define KV_DEENCAP_BENCH_COUNTS_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_DEENCAP_BENCH_COUNTS_NEW 0
#endif
#endif
#ifndef KV_DEENCAP_BENCH_COUNTS_NEW
#define KV_DEENCAP_BENCH_COUNTS_NEW 1
#endif
#if KV_DEENCAP_BENCH_COUNTS_NEW
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++gNewCalls;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
#endif
