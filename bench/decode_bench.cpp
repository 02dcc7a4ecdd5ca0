// The simulated camera's H.264 and H.265 streams to NV12 pictures, 1080p and 4K: CPU time of the whole
// process per run of 16 frames (the time column; divide by 16 for a frame). Two comparisons, each of the
// same work on both sides:
//   RtpToNv12          from the RTP packets:
//     Kelvara            the decoder: de-encapsulation, libavcodec on the session's decode thread, and the
//                        transfer into the render system's two-plane NV12 images (headless OpenGL; the luma
//                        rows are read straight from the decoded picture);
//     Gstreamer          GStreamer's pipeline (rtph26xdepay ! avdec_h26x ! videoconvert ! NV12 ! fakesink),
//                        which does not upload: ours does more than it;
//   AccessUnitsToNv12  from the encoder's access units to NV12 pictures in memory, no upload:
//     Kelvara            the decoding layer (AvFrameSource: the units as an Annex B packet, libavcodec on its
//                        decode thread) and our 4:2:0 to NV12 conversion;
//     Libavcodec         bare libavcodec decoding plus libswscale's conversion to NV12.
// Every decoder runs on one thread, as a session does when each picture is awaited before the next frame
// goes (a 4K session starts on frame threads and goes back to one at the warm run's first pause; same codec
// options on both libavcodec paths: one thread, low delay). Each path checks once that its last picture is
// the same as the others'.
#include "gfx/render_system.h"
#include "support/camera_stream.h"
#include "support/peer_compare.h"
#include "support/video_sink.h"
#include "video/decoder/av_frame_source.h"
#include "video/decoder/decoder.h"
#include "video/decoder/frame_transfer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

KV_BENCH_PEERS("/Kelvara", "/Libavcodec");
KV_BENCH_PEERS("/Kelvara", "/Gstreamer");

constexpr int kFrames = 16;
constexpr auto kPictureDeadline = std::chrono::seconds(60);

using bench_support::CameraStream;

const CameraStream& streamFor(int codec, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<CameraStream>> cache;
    std::unique_ptr<CameraStream>& stream = cache[{codec, height}];
    if (!stream) {
        stream = std::make_unique<CameraStream>(bench_support::makeCameraStream(
            static_cast<camsim::VideoCodec>(codec), height * 16 / 9, height, kFrames));
    }
    return *stream;
}

std::string resultKey(int codec, int height) {
    return std::string(codec == 0 ? "h264/" : "h265/") + std::to_string(height);
}

using bench_support::CountingSink;

// CPU time of every thread of the process: the decoders and pipelines run on threads of their own.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
using bench_support::Nv12Hash;

// After the warm-up run: false (the benchmark skipped) when it lost pictures or its last picture differs
// from the other paths'.
bool warmRunPassed(benchmark::State& state, int codec, int height, bool complete, uint64_t lastPicture) {
    if (complete && bench_support::checkSameResult(state, resultKey(codec, height), lastPicture)) {
        return true;
    }
    state.SkipWithError(complete ? "the last picture differs" : "pictures were lost");
    return false;
}

// The timed runs, each `frames` pictures: CPU time of the whole process per run.
template<class Run>
void timeRuns(benchmark::State& state, size_t frames, Run&& run) {
    for (auto _ : state) {
        const double before = processCpuSeconds();
        if (!run()) {
            state.SkipWithError("pictures were lost");
            break;
        }
        state.SetIterationTime(processCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frames));
}

// Waits for the pictures while running the render system, as the main loop does: that uploads the staged
// pictures and frees their staging memory.
bool waitExecuting(CountingSink& sink, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPictureDeadline;
    while (!sink.waitFor(count, std::chrono::milliseconds(4))) {
        gfx::rsExecute();
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    gfx::rsExecute();
    return true;
}

void BM_RtpToNv12Kelvara(benchmark::State& state) {
    const int codec = int(state.range(0));
    const int height = int(state.range(1));
    const CameraStream& stream = streamFor(codec, height);
    if (stream.packets.empty() || !bench_support::haveRenderSystem()) {
        state.SkipWithError("the encoder or the render system is not available");
        return;
    }
    video::DecoderManager* manager = video::createDecoderManager(video::DecoderManagerDesc());
    CountingSink sink;
    video::Decoder* decoder = video::createDecoder(manager, &sink, nullptr, nullptr);
    std::vector<std::vector<uint8_t>> packets = stream.packets;
    bench_support::StreamRestamper restamper(3600 * kFrames);
    size_t target = 0;
    // Frame by frame, faster than the stream's pace, each picture awaited before the next frame's packets
    // go: a 4K stream starts on frame threads, whose held pictures come out once the input pauses, and a
    // decoder that falls behind its stream has no frames waiting to go over to frame threads for.
    auto run = [&] {
        for (std::vector<uint8_t>& packet : packets) {
            restamper.restamp(packet);
            decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
            if ((packet[1] & 0x80) != 0 && !waitExecuting(sink, ++target)) {
                return false;
            }
        }
        restamper.endRun();
        return true;
    };
    sink.keepLast = true;
    const bool warm = run();
    sink.keepLast = false;
    if (warmRunPassed(state, codec, height, warm, sink.takeLast())) {
        timeRuns(state, stream.accessUnits.size(), run);
    }
    destroyDecoder(decoder);
    destroyDecoderManager(manager);
    gfx::rsExecute();
}

struct AvDecoder {
    explicit AvDecoder(int codec, int width, int height) {
        const AVCodec* found = avcodec_find_decoder(codec == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        context = avcodec_alloc_context3(found);
        context->thread_count = 1;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(context, found, nullptr) != 0) {
            avcodec_free_context(&context);
        }
        scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_NV12, SWS_POINT,
                                nullptr, nullptr, nullptr);
        nv12.resize(size_t(width) * height * 3 / 2);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        this->width = width;
        this->height = height;
    }
    ~AvDecoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
    }
    // Pictures that came out of the unit (followed by the decoder's padding), each converted to NV12.
    int decode(std::vector<uint8_t>& unit, size_t size) {
        packet->data = unit.data();
        packet->size = int(size);
        if (avcodec_send_packet(context, packet) != 0) {
            return 0;
        }
        int pictures = 0;
        while (avcodec_receive_frame(context, frame) == 0) {
            uint8_t* planes[2] = {nv12.data(), nv12.data() + size_t(width) * height};
            const int pitches[2] = {width, width};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            av_frame_unref(frame);
            ++pictures;
        }
        return pictures;
    }
    uint64_t hash() const {
        Nv12Hash h;
        h.add(nv12.data(), nv12.size());
        return h.value;
    }

    AVCodecContext* context = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> nv12;
    int width = 0;
    int height = 0;
};

void BM_AccessUnitsToNv12Libavcodec(benchmark::State& state) {
    const int codec = int(state.range(0));
    const int height = int(state.range(1));
    const CameraStream& stream = streamFor(codec, height);
    AvDecoder decoder(codec, height * 16 / 9, height);
    if (stream.packets.empty() || decoder.context == nullptr || decoder.scaler == nullptr) {
        state.SkipWithError("the encoder or the decoder is not available");
        return;
    }
    std::vector<std::vector<uint8_t>> units = stream.accessUnits;
    for (std::vector<uint8_t>& unit : units) {
        unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    }
    auto run = [&] {
        int pictures = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            pictures += decoder.decode(units[i], stream.accessUnits[i].size());
        }
        return size_t(pictures) == units.size();
    };
    const bool warm = run();
    if (warmRunPassed(state, codec, height, warm, decoder.hash())) {
        timeRuns(state, units.size(), run);
    }
}

// Length-prefixed units (the form the decoding layer takes) from an Annex B access unit.
std::vector<uint8_t> lengthPrefixed(const std::vector<uint8_t>& annexB) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annexB.size(); ++i) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<uint8_t> out;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
        while (end > starts[n] && annexB[end - 1] == 0) {
            --end; // the leading zero of a four-byte start code
        }
        const size_t length = end - starts[n];
        out.insert(out.end(),
                   {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), annexB.begin() + ptrdiff_t(starts[n]), annexB.begin() + ptrdiff_t(end));
    }
    return out;
}

// The decoding layer's pictures converted to NV12 in memory, counted.
struct Nv12Pictures {
    static void onPicture(void* context, const video::SourcePicture& picture) {
        auto* self = static_cast<Nv12Pictures*>(context);
        video::FramePlanes planes;
        planes.luma = picture.planes[0];
        planes.chromaU = picture.planes[1];
        planes.chromaV = picture.planes[2];
        planes.lumaPitch = picture.pitches[0];
        planes.chromaUPitch = picture.pitches[1];
        planes.chromaVPitch = picture.pitches[2];
        planes.width = uint16_t(picture.width);
        planes.height = uint16_t(picture.height);
        self->nv12.resize(size_t(picture.width) * picture.height * 3 / 2);
        uint8_t* chroma = self->nv12.data() + size_t(picture.width) * picture.height;
        video::convertYUV420PtoNV12(planes, self->nv12.data(), picture.width, chroma, picture.width, 0);
        std::lock_guard lock(self->mutex);
        ++self->delivered;
        self->changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPictureDeadline, [&] { return delivered >= count; });
    }
    uint64_t hash() {
        std::lock_guard lock(mutex);
        Nv12Hash h;
        h.add(nv12.data(), nv12.size());
        return h.value;
    }
    std::mutex mutex;
    std::condition_variable changed;
    size_t delivered = 0;
    std::vector<uint8_t> nv12; // the latest picture; written on the decode thread
};

void BM_AccessUnitsToNv12Kelvara(benchmark::State& state) {
    const int codec = int(state.range(0));
    const int height = int(state.range(1));
    const CameraStream& stream = streamFor(codec, height);
    Nv12Pictures pictures;
    video::SourceCallbacks callbacks;
    callbacks.context = &pictures;
    callbacks.picture = &Nv12Pictures::onPicture;
    video::AvFrameSource source(callbacks);
    if (stream.packets.empty() || !source.started()) {
        state.SkipWithError("the encoder or the decode thread is not available");
        return;
    }
    std::vector<std::vector<uint8_t>> units;
    for (const std::vector<uint8_t>& unit : stream.accessUnits) {
        units.push_back(lengthPrefixed(unit));
    }
    uint64_t userValue = 0;
    auto run = [&] {
        for (size_t i = 0; i < units.size(); ++i) {
            video::SourceFrame frame;
            frame.codecKind = codec == 0 ? video::CodecKind::H264 : video::CodecKind::H265;
            frame.pictureType = i == 0 ? video::PictureType::Key : video::PictureType::P;
            frame.userValue = userValue++;
            // No size given: one thread at every size, as the other side decodes.
            frame.data = units[i].data();
            frame.size = units[i].size();
            // One frame at a time, as the other side: each picture comes out before the next frame goes in.
            if (!source.addFrame(frame) || !pictures.waitFor(size_t(userValue))) {
                return false;
            }
        }
        return true;
    };
    const bool warm = run();
    if (warmRunPassed(state, codec, height, warm, pictures.hash())) {
        timeRuns(state, units.size(), run);
    }
}

// GStreamer's pipeline from an application source of RTP packets to a fake sink that counts the pictures.
class GstPipeline {
public:
    GstPipeline(int codec, int width, int height) : width_(width), height_(height) {
        gst_init(nullptr, nullptr);
        const std::string name = codec == 0 ? "H264" : "H265";
        const std::string lower = codec == 0 ? "h264" : "h265";
        const std::string description =
            "appsrc name=src is-live=false do-timestamp=true format=time max-bytes=1073741824 "
            "caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=" +
            name + ",payload=" + std::to_string(codec == 0 ? 35 : 102) + "\" ! rtp" + lower +
            "depay ! avdec_" + lower +
            " max-threads=1 ! videoconvert ! video/x-raw,format=NV12 ! fakesink name=sink sync=false " +
            "signal-handoffs=true";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            g_error_free(error);
            if (pipeline_ != nullptr) {
                gst_object_unref(pipeline_);
            }
            pipeline_ = nullptr;
            return;
        }
        source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), this);
        gst_object_unref(sink);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~GstPipeline() {
        if (pipeline_ == nullptr) {
            return;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(source_);
        gst_object_unref(pipeline_);
    }
    bool valid() const { return pipeline_ != nullptr; }

    void push(const std::vector<uint8_t>& packet) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, packet.size(), nullptr);
        gst_buffer_fill(buffer, 0, packet.data(), packet.size());
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPictureDeadline, [&] { return delivered_ >= count; });
    }
    uint64_t lastHash() {
        std::lock_guard lock(mutex_);
        return lastHash_;
    }

    std::atomic<bool> hashPictures{false}; // set before the packets that it applies to

private:
    static void onHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer self) {
        static_cast<GstPipeline*>(self)->received(buffer);
    }
    void received(GstBuffer* buffer) {
        uint64_t hash = 0;
        if (hashPictures) {
            GstMapInfo map;
            const size_t size = size_t(width_) * height_ * 3 / 2;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Width a multiple of 4 and even height: the planes lie back to back without padding.
                Nv12Hash h;
                if (map.size >= size) {
                    h.add(map.data, size);
                }
                hash = h.value;
                gst_buffer_unmap(buffer, &map);
            }
        }
        std::lock_guard lock(mutex_);
        ++delivered_;
        lastHash_ = hash;
        changed_.notify_all();
    }

    int width_;
    int height_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t delivered_ = 0;
    uint64_t lastHash_ = 0;
};

void BM_RtpToNv12Gstreamer(benchmark::State& state) {
    const int codec = int(state.range(0));
    const int height = int(state.range(1));
    const CameraStream& stream = streamFor(codec, height);
    GstPipeline pipeline(codec, height * 16 / 9, height);
    if (stream.packets.empty() || !pipeline.valid()) {
        state.SkipWithError("the encoder or the GStreamer pipeline is not available");
        return;
    }
    std::vector<std::vector<uint8_t>> packets = stream.packets;
    bench_support::StreamRestamper restamper(3600 * kFrames);
    size_t target = 0;
    auto run = [&] {
        for (std::vector<uint8_t>& packet : packets) {
            restamper.restamp(packet);
            pipeline.push(packet);
        }
        restamper.endRun();
        target += stream.accessUnits.size();
        return pipeline.waitFor(target);
    };
    pipeline.hashPictures = true;
    const bool warm = run();
    pipeline.hashPictures = false;
    if (warmRunPassed(state, codec, height, warm, pipeline.lastHash())) {
        timeRuns(state, stream.accessUnits.size(), run);
    }
}

// codec (0 H.264, 1 H.265), picture height
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "height"})->Unit(benchmark::kMillisecond)->UseManualTime();
    for (int codec : {0, 1}) {
        for (int height : {1080, 2160}) {
            b->Args({codec, height});
        }
    }
}

} // namespace

BENCHMARK(BM_RtpToNv12Kelvara)->Name("RtpToNv12/Kelvara")->Apply(sizes);
BENCHMARK(BM_AccessUnitsToNv12Kelvara)->Name("AccessUnitsToNv12/Kelvara")->Apply(sizes);
BENCHMARK(BM_AccessUnitsToNv12Libavcodec)->Name("AccessUnitsToNv12/Libavcodec")->Apply(sizes);
BENCHMARK(BM_RtpToNv12Gstreamer)->Name("RtpToNv12/Gstreamer")->Apply(sizes);

// (section: 4K on several threads) 4K H.264 and H.265 at the rate each decoder sustains: wall time per run
// of four passes over the stream's 16 frames (64 pictures), against ffmpeg -threads N on the same bytes.
//   Decoder         the decoder from the camera's packets, each pass sent at once once the previous one is
//                   decoded, but for the pictures its frame threads still hold (they come with the next
//                   pass): libavcodec on up to four frame and slice threads for pictures this large;
//   FfmpegThreads   the ffmpeg program with -threads N decoding the same access units, four passes in one
//                   elementary stream file, to a null output (its process start counts in its time).
// Both check once that they decoded all 64 pictures.
namespace {

KV_BENCH_PEERS("Decode4K/Decoder", "Decode4K/FfmpegThreads");

constexpr int kPasses = 4;

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string elementaryStreamFile(int codec) {
    const CameraStream& stream = streamFor(codec, 2160);
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("kv-decode-bench-" + std::to_string(getpid()) + (codec == 0 ? ".h264" : ".hevc")))
            .string();
    if (!std::filesystem::exists(path)) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return {};
        }
        for (int pass = 0; pass < kPasses; ++pass) {
            for (const std::vector<uint8_t>& unit : stream.accessUnits) {
                std::fwrite(unit.data(), 1, unit.size(), file);
            }
        }
        std::fclose(file);
    }
    return path;
}

void BM_Decode4KDecoder(benchmark::State& state) {
    const int codec = int(state.range(0));
    const CameraStream& stream = streamFor(codec, 2160);
    if (stream.packets.empty() || !bench_support::haveRenderSystem()) {
        state.SkipWithError("the encoder or the render system is not available");
        return;
    }
    video::DecoderManager* manager = video::createDecoderManager(video::DecoderManagerDesc());
    CountingSink sink;
    video::Decoder* decoder = video::createDecoder(manager, &sink, nullptr, nullptr);
    std::vector<std::vector<uint8_t>> packets = stream.packets;
    bench_support::StreamRestamper restamper(3600 * kFrames);
    // Frame threads hold back up to one picture per thread beyond the first.
    constexpr size_t kHeldBack = 3;
    size_t sent = 0;
    auto pass = [&] {
        for (std::vector<uint8_t>& packet : packets) {
            restamper.restamp(packet);
            decoder->decodeFromRTP(packet.data(), packet.size(), nullptr);
        }
        restamper.endRun();
        sent += stream.accessUnits.size();
    };
    // A pass goes out once the previous one is decoded: the decoder queues at most 32 frames.
    auto run = [&] {
        for (int i = 0; i < kPasses; ++i) {
            pass();
            if (!waitExecuting(sink, sent - kHeldBack)) {
                return false;
            }
        }
        return true;
    };
    // The warm run, and one pass more for the pictures held back: all 64 came out.
    bool warm = run();
    pass();
    warm = warm && waitExecuting(sink, size_t(kPasses) * stream.accessUnits.size());
    if (warm &&
        bench_support::checkSameResult(state, resultKey(codec, 2160) + "/64", uint64_t(kPasses * kFrames))) {
        for (auto _ : state) {
            const double before = wallSeconds();
            if (!run()) {
                state.SkipWithError("pictures were lost");
                break;
            }
            state.SetIterationTime(wallSeconds() - before);
        }
        state.SetItemsProcessed(state.iterations() * int64_t(kPasses * kFrames));
    } else if (!warm) {
        state.SkipWithError("pictures were lost");
    }
    destroyDecoder(decoder);
    destroyDecoderManager(manager);
    gfx::rsExecute();
}

void BM_Decode4KFfmpegThreads(benchmark::State& state) {
    const int codec = int(state.range(0));
    const std::string path = elementaryStreamFile(codec);
    if (path.empty() || std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("the encoder or the ffmpeg program is not available");
        return;
    }
    const std::string threads = std::to_string(state.range(1));
    const std::string decode =
        "ffmpeg -nostdin -v error -threads " + threads + " -i '" + path + "' -f null -";
    // The warm run counts the pictures.
    const std::string count =
        "ffmpeg -nostdin -v error -threads " + threads + " -i '" + path + "' -f framemd5 - | grep -vc '^#'";
    FILE* pipe = popen(count.c_str(), "r");
    unsigned long pictures = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lu", &pictures) != 1) {
        pictures = 0;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    if (!bench_support::checkSameResult(state, resultKey(codec, 2160) + "/64", uint64_t(pictures))) {
        return;
    }
    for (auto _ : state) {
        const double before = wallSeconds();
        if (std::system(decode.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(wallSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPasses * kFrames));
}

// codec (0 H.264, 1 H.265), threads of the ffmpeg program (the decoder picks its own)
void fourKThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "threads"})->Unit(benchmark::kMillisecond)->UseManualTime();
    for (int codec : {0, 1}) {
        for (int threads : {1, 4, 8}) {
            b->Args({codec, threads});
        }
    }
}

} // namespace

BENCHMARK(BM_Decode4KDecoder)->Name("Decode4K/Decoder")->Apply(fourKThreads);
BENCHMARK(BM_Decode4KFfmpegThreads)->Name("Decode4K/FfmpegThreads")->Apply(fourKThreads);
