// Capture files of a camera's 720p H.264 stream: recording throughput against plain length-prefixed
// writes of the same packets, and a seek in a full 300 MiB capture through its index against a scan of
// the packet data from the start that looks for the last key frame before the target (what a capture
// without an index needs).

#include "data/ca_image_source_capture.h"
#include "data/ca_image_source_capture_player.h"
#include "support/camera_stream.h"
#include "support/peer_compare.h"
#include "video/deencap/rtp_deencapsulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::CameraStream;

constexpr int kCaptureBenchFrames = 100;
constexpr uint32_t kCaptureBenchFrameTicks = 3600;

const CameraStream& captureBenchStream() {
    static const CameraStream stream =
        bench_support::makeCameraStream(camsim::VideoCodec::H264, 1280, 720, kCaptureBenchFrames, 25);
    return stream;
}

std::string captureBenchPath(const char* name) {
    return "/tmp/kv_capture_bench_" + std::to_string(getpid()) + "_" + name + ".ccap";
}

struct CaptureBenchDeleter {
    void operator()(CaImageSourceCapture* c) const { CaImageSourceCapture::destroy(c); }
    void operator()(CaImageSourceCapturePlayer* p) const { CaImageSourceCapturePlayer::destroy(p); }
};

void BM_CaptureWrite_Ours(benchmark::State& state) {
    const CameraStream& stream = captureBenchStream();
    if (stream.packets.empty()) {
        state.SkipWithError("no encoder");
        return;
    }
    const std::string path = captureBenchPath("write_ours");
    std::unique_ptr<CaImageSourceCapture, CaptureBenchDeleter> capture(
        CaImageSourceCapture::create(nullptr, path.c_str(), kCaCaptureSizeLimit));
    uint64_t stored = 0;
    for (auto _ : state) {
        capture->start();
        for (const auto& packet : stream.packets) {
            capture->writePacket(packet.data(), packet.size());
        }
        stored = capture->getStatus().bytesWritten;
        capture->stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(stored) * state.iterations());
    // The last picture waits for the next one's first packet, so compare the stored bytes once.
    bench_support::checkSameResult(state, "write", stored);
    std::remove(path.c_str());
}

// The baseline stores every packet as a length word and its bytes, up to the same byte count.
void BM_CaptureWrite_PlainWrites(benchmark::State& state) {
    const CameraStream& stream = captureBenchStream();
    if (stream.packets.empty()) {
        state.SkipWithError("no encoder");
        return;
    }
    const std::string path = captureBenchPath("write_peer");
    uint64_t stored = 0;
    uint64_t target = 0;
    {
        // The bytes the recorder keeps: every packet but the last picture's.
        std::unique_ptr<CaImageSourceCapture, CaptureBenchDeleter> probe(
            CaImageSourceCapture::create(nullptr, path.c_str(), kCaCaptureSizeLimit));
        probe->start();
        for (const auto& packet : stream.packets) {
            probe->writePacket(packet.data(), packet.size());
        }
        target = probe->getStatus().bytesWritten;
        probe->stop();
    }
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        stored = 0;
        for (const auto& packet : stream.packets) {
            if (stored + 4 + packet.size() > target) {
                break;
            }
            const auto length = static_cast<uint32_t>(packet.size());
            std::fwrite(&length, 4, 1, file);
            std::fwrite(packet.data(), 1, packet.size(), file);
            stored += 4 + packet.size();
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(stored) * state.iterations());
    bench_support::checkSameResult(state, "write", stored);
    std::remove(path.c_str());
}

// A capture recorded up to the size limit, made once for the seek benchmarks.
const std::string& captureBenchFullFile() {
    static const std::string path = [] {
        const std::string p = captureBenchPath("full");
        std::unique_ptr<CaImageSourceCapture, CaptureBenchDeleter> capture(
            CaImageSourceCapture::create(nullptr, p.c_str(), kCaCaptureSizeLimit));
        capture->start();
        std::vector<std::vector<uint8_t>> packets = captureBenchStream().packets;
        bench_support::StreamRestamper restamper(kCaptureBenchFrames * kCaptureBenchFrameTicks);
        while (capture->isRecording() && !packets.empty()) {
            for (auto& packet : packets) {
                restamper.restamp(packet);
                capture->writePacket(packet.data(), packet.size());
            }
            restamper.endRun();
        }
        capture->stop();
        std::atexit([] { std::remove(captureBenchPath("full").c_str()); });
        return p;
    }();
    return path;
}

class CaptureBenchSink : public CaCaptureFrameSink {
public:
    void reset() override {}
    void decode(const video::EncodedFrameDescriptor& /*frame*/) override {}
};

void BM_CaptureSeek300MB_Ours(benchmark::State& state) {
    if (captureBenchStream().packets.empty()) {
        state.SkipWithError("no encoder");
        return;
    }
    CaptureBenchSink sink;
    std::unique_ptr<CaImageSourceCapturePlayer, CaptureBenchDeleter> player(
        CaImageSourceCapturePlayer::create(nullptr, captureBenchFullFile().c_str(), &sink));
    if (!player->open() || player->index().size() < 2) {
        state.SkipWithError("capture not readable");
        return;
    }
    const auto& index = player->index();
    const uint64_t position = (index.back().time - index.front().time) * 2 / 3;
    uint32_t found = 0;
    for (auto _ : state) {
        player->control({CaCapturePlayerCommand::Seek, position});
        found = index[static_cast<size_t>(player->currentEntry())].rtpTime;
    }
    state.counters["file_MB"] = static_cast<double>(index.back().frameOffset) / 1e6;
    bench_support::checkSameResult(state, "seek", found);
}

// The baseline reads the packet data from the start through a de-encapsulator and keeps the RTP time of the
// last key frame until it passes the target time.
void BM_CaptureSeek300MB_ScanFromStart(benchmark::State& state) {
    if (captureBenchStream().packets.empty()) {
        state.SkipWithError("no encoder");
        return;
    }
    std::unique_ptr<CaImageSourceCapturePlayer, CaptureBenchDeleter> reader(
        CaImageSourceCapturePlayer::create(nullptr, captureBenchFullFile().c_str(), nullptr));
    if (!reader->open() || reader->index().size() < 2) {
        state.SkipWithError("capture not readable");
        return;
    }
    const auto& index = reader->index();
    const uint64_t position = (index.back().time - index.front().time) * 2 / 3;
    // The chosen entry: the last one at or before the target time.
    size_t chosen = 0;
    while (chosen + 1 < index.size() && index[chosen + 1].time <= index.front().time + position) {
        ++chosen;
    }
    const uint32_t chosenTime = index[chosen].rtpTime;
    uint32_t found = 0;
    std::vector<uint8_t> packet(1 << 16);
    for (auto _ : state) {
        std::FILE* file = std::fopen(captureBenchFullFile().c_str(), "rb");
        std::fseek(file, kCaCaptureHeaderSize, SEEK_SET);
        video::RTPDeencapsultor* front = video::createRTPDeencapsultor(nullptr, 1, nullptr);
        bool done = false;
        uint32_t length = 0;
        while (!done && std::fread(&length, 4, 1, file) == 1 && length <= packet.size() &&
               std::fread(packet.data(), 1, length, file) == length) {
            bool gap = false;
            front->processRTPPacket(packet.data(), length, gap);
            bool corrupt = false;
            while (video::EncodedFrameDescriptor* frame =
                       front->getNextFrame(corrupt, video::PictureType::All)) {
                const auto time = static_cast<uint32_t>(frame->info.rtpTimestamp);
                if ((frame->info.flags & video::EncodedFrameInfo::FlagKey) != 0) {
                    found = time;
                }
                done = done || time == chosenTime;
                front->releaseFrame(frame);
            }
        }
        utils::destroyHeapObject(front);
        std::fclose(file);
    }
    bench_support::checkSameResult(state, "seek", found);
}

} // namespace

// Both sides are our own code: the capture file's writer and seek index against plain writes and a scan
// from the start.
KV_BENCH_BASELINE("_Ours", "_PlainWrites");
KV_BENCH_BASELINE("_Ours", "_ScanFromStart");
BENCHMARK(BM_CaptureWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureWrite_PlainWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSeek300MB_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSeek300MB_ScanFromStart)->Unit(benchmark::kMillisecond);
