// MP4 export of a 10-minute 1080p H.264 recording: the export path (RTP packets through the de-encapsulator
// front into the MP4 writer) next to what "ffmpeg -c copy" does with the same elementary stream
// (libavformat's raw H.264 demuxer into its MP4 muxer), both in this process. Two seconds of the camera's
// encoder output are played 300 times with moving timestamps. Counters: frames written and the peak memory
// each side adds. Files go to /dev/shm so that the disk does not decide the outcome.
#include "camsim/h264_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "io/io_manager_linux.h"
#include "support/camera_stream.h"
#include "support/peer_compare.h"
#include "video/deencap/rtp_deencapsulator.h"
#include "video/export/mp4_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExportFps = 25;
constexpr int kExportLoopFrames = 50; // one group of pictures
constexpr int kExportRuns = 300;      // 300 x 2 s = 10 minutes
constexpr uint32_t kExportTicksPerFrame = 90000 / kExportFps;

KV_BENCH_PEERS("/Kelvara", "/Libavformat");

struct ExportInput {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> elementaryStream; // the Annex B units of one loop
};

const ExportInput& exportInput() {
    static const ExportInput input = [] {
        ExportInput in;
        std::string error;
        auto encoder = camsim::VideoEncoder::create(camsim::VideoCodec::H264, 1920, 1080, kExportFps, &error);
        if (!encoder) {
            return in;
        }
        camsim::TestPattern pattern(1920, 1080);
        camsim::YuvFrame picture;
        camsim::H264Packetizer packetizer(camsim::kPayloadTypeH264, 1);
        for (int i = 0; i < kExportLoopFrames; ++i) {
            pattern.render(i, picture);
            const camsim::Bytes unit = encoder->encode(picture, i == 0);
            in.elementaryStream.insert(in.elementaryStream.end(), unit.begin(), unit.end());
            (void)packetizer.packetize(
                unit.data(), unit.size(), uint32_t(i) * kExportTicksPerFrame,
                [&](const uint8_t* p, size_t n) { in.packets.emplace_back(p, p + n); });
        }
        return in;
    }();
    return input;
}

// Peak resident memory (VmHWM) is reset, so that each side reports what it added itself.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

uint64_t memoryKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

// Video packets in an MP4 file, read back with libavformat.
uint64_t countPackets(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return 0;
    }
    uint64_t count = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return count;
}

struct ReleaseContext {
    video::RTPDeencapsultor* front;
};

void releaseToFront(video::EncodedFrameDescriptor* descriptor, void* context) {
    static_cast<ReleaseContext*>(context)->front->releaseFrame(descriptor);
}

uint64_t exportOurs(const ExportInput& input, io::IOManager& io, const std::string& folder) {
    video::RTPDeencapsultor* front = video::createRTPDeencapsultor(utils::defaultHeap(), 1, nullptr);
    video::MP4Writer* writer = video::createMP4Writer(utils::defaultHeap(), &io);
    ReleaseContext release{front};
    video::MP4WriterParameters parameters;
    parameters.releaseCallback = &releaseToFront;
    parameters.releaseContext = &release;
    parameters.reserve = 1;
    (void)writer->configure(folder.c_str(), "ours", parameters);
    bench_support::StreamRestamper restamper(kExportLoopFrames * kExportTicksPerFrame);
    std::vector<std::vector<uint8_t>> packets = input.packets;
    uint64_t frames = 0;
    uint64_t time = 0;
    for (int run = 0; run < kExportRuns; ++run) {
        for (std::vector<uint8_t>& packet : packets) {
            restamper.restamp(packet);
            bool gap = false;
            (void)front->processRTPPacket(packet.data(), packet.size(), gap);
            bool corrupt = false;
            while (video::EncodedFrameDescriptor* frame = front->getNextFrame(corrupt, 0xFFFFFFFF)) {
                (void)writer->writeFrame(frame, time);
                time += kExportTicksPerFrame;
                ++frames;
            }
        }
        restamper.endRun();
    }
    (void)writer->finishFile();
    utils::destroyHeapObject(writer);
    utils::destroyHeapObject(front);
    return frames;
}

// The elementary stream played `kExportRuns` times from memory, as the raw H.264 demuxer reads a file.
struct LoopReader {
    const std::vector<uint8_t>* data;
    size_t position = 0;
    int run = 0;
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<LoopReader*>(opaque);
        if (self->position == self->data->size()) {
            if (++self->run >= kExportRuns) {
                return AVERROR_EOF;
            }
            self->position = 0;
        }
        const size_t n = std::min(size_t(size), self->data->size() - self->position);
        std::memcpy(buffer, self->data->data() + self->position, n);
        self->position += n;
        return int(n);
    }
};

// Our writer flushes each file to the disk before it gives the file its name; the peer is held to the same.
void syncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fdatasync(fd);
        ::close(fd);
    }
}

// What "ffmpeg -f h264 -r 25 -i stream.h264 -c copy out.mp4" does, flushed as ours is.
uint64_t exportPeer(const ExportInput& input, const std::string& path) {
    LoopReader reader{&input.elementaryStream};
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    AVIOContext* inputIo = avio_alloc_context(buffer, 65536, 0, &reader, &LoopReader::read, nullptr, nullptr);
    AVFormatContext* in = avformat_alloc_context();
    in->pb = inputIo;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "framerate", "25", 0);
    uint64_t frames = 0;
    if (avformat_open_input(&in, nullptr, av_find_input_format("h264"), &options) == 0 &&
        avformat_find_stream_info(in, nullptr) >= 0) {
        AVFormatContext* out = nullptr;
        avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str());
        AVStream* stream = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[0]->time_base;
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
            avformat_write_header(out, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(in, packet) >= 0) {
                av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
                packet->stream_index = 0;
                if (av_interleaved_write_frame(out, packet) >= 0) {
                    ++frames;
                }
            }
            av_packet_free(&packet);
            av_write_trailer(out);
        }
        avio_closep(&out->pb);
        avformat_free_context(out);
        syncToDisk(path);
    }
    av_dict_free(&options);
    avformat_close_input(&in);
    av_freep(&inputIo->buffer);
    avio_context_free(&inputIo);
    return frames;
}

std::string exportFolder() {
    return "/dev/shm/kv-export-bench-" + std::to_string(getpid());
}

void runExport(benchmark::State& state, bool ours) {
    const ExportInput& input = exportInput();
    if (input.packets.empty()) {
        state.SkipWithError("no H.264 encoder");
        return;
    }
    const std::string folder = exportFolder();
    io::IOManagerOverrides overrides{folder.c_str(), folder.c_str()};
    io::IOManagerLinux io(utils::defaultHeap(), "kv-export-bench", "Export Bench", &overrides);
    (void)io.createDirectory(folder.c_str());
    const std::string path = folder + (ours ? "/ours.mp4" : "/peer.mp4");
    uint64_t frames = 0;
    uint64_t peakKiB = 0;
    for (auto _ : state) {
        std::remove(path.c_str());
        resetPeakMemory();
        const uint64_t before = memoryKiB("VmRSS:");
        frames = ours ? exportOurs(input, io, folder) : exportPeer(input, path);
        const uint64_t peak = memoryKiB("VmHWM:");
        peakKiB = peak > before ? peak - before : 0;
    }
    const uint64_t written = countPackets(path);
    bench_support::checkSameResult(state, "mp4/10min1080p", written);
    state.counters["frames"] = double(frames);
    state.counters["peak_added_MiB"] = double(peakKiB) / 1024.0;
    state.counters["file_MiB"] =
        double(std::ifstream(path, std::ios::binary | std::ios::ate).tellg()) / 1048576.0;
    std::remove(path.c_str());
    (void)io.deleteDirectory(folder.c_str());
}

void BM_ExportOurs(benchmark::State& state) {
    runExport(state, true);
}
void BM_ExportPeer(benchmark::State& state) {
    runExport(state, false);
}

BENCHMARK(BM_ExportOurs)->Name("Mp4Export/Kelvara")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportPeer)->Name("Mp4Export/Libavformat")->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
