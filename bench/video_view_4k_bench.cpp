// A 4K H.264 stream shown at 30 frames a second: the CPU time per frame shown of the decoding and of the main
// thread (the time column), and the frames dropped against those sent. Both sides take the same access units,
// encoded once beforehand with the simulated camera's encoder (its test pattern), so that neither runs the
// encoder beside its measurement:
//   Kelvara    the units sent by a simulated camera (its line plays them in place of encoding) live through
//              the video manager into a 1920 x 1080 video view on headless OpenGL. The time is that of the
//              session's decode thread (libavcodec), of the software GPU's threads (Mesa llvmpipe: the
//              upload and the conversion to RGBA at the size shown) and of the main thread, whose loop runs
//              at a display's 60 passes a second, each pass running the main task queue, the video
//              manager's update, the render system, the view's update (the frame goes to the convert job on
//              the GPU), the image processing and the view's drawing. Receiving and de-packetising, which the
//              peer has no share of, are left out.
//   Libavcodec the same units decoded with libavcodec on one thread and turned into RGBA at the same
//              1920 x 1080 with libswscale on the CPU, on the main thread.
// Sent frames are read from the camera's RTP timestamps (it numbers every picture it sends); a frame is
// dropped when the view never converted it. Both paths check once that they took the same frames (those
// shown and those dropped: every one sent). The main thread's wall time in the render system's execution
// (where it waits for the software GPU) is printed per frame beside it. The goals are printed beside the
// figures: under 3 ms per frame on the main thread and no frame dropped.
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"
#include "gfx/render_system.h"
#include "support/fixed_text_context.h"
#include "support/null_draw_context.h"
#include "support/peer_compare.h"
#include "support/session_fixture.h"
#include "video/video_frame.h"
#include "video/video_view.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <time.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

KV_BENCH_PEERS("/Kelvara", "/Libavcodec");

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
// The view's size on the screen, which both sides convert to.
constexpr int kShownWidth = 1920;
constexpr int kShownHeight = 1080;
constexpr int kFramesPerSecond = 30;
constexpr uint32_t kTicksPerFrame = 90000 / kFramesPerSecond;
// Frames sent in the measured window (four seconds of video).
constexpr int kWindowFrames = 120;
constexpr double kGoalMilliseconds = 3;
constexpr auto kDisplayPeriod = std::chrono::microseconds(16667);
// The name the session gives its decoding thread, and the prefix of Mesa llvmpipe's rendering threads, which
// carry out the upload and the conversion on the headless device.
constexpr const char* kDecodeThreadName = "Video decode";
constexpr const char* kSoftwareGpuThreadPrefix = "llvmpipe-";

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Processor seconds of this process's threads whose names begin with `name` (the session's decode thread,
// the software GPU's rendering threads).
double namedThreadsCpuSeconds(const std::string& name) {
    double total = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm.rfind(name, 0) != 0) {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        const size_t close = stat.rfind(')');
        unsigned long user = 0;
        unsigned long system = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                        &user, &system) == 2) {
            total += double(user + system) / double(sysconf(_SC_CLK_TCK));
        }
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return total;
}

void printAgainstGoals(const char* path, double millisecondsPerFrame, int dropped, int sent) {
    std::printf("%s: %.2f ms main-thread CPU per frame (goal under %.0f ms: %s), %d of %d frames dropped "
                "(goal none: %s)\n",
                path, millisecondsPerFrame, kGoalMilliseconds,
                millisecondsPerFrame < kGoalMilliseconds ? "met" : "missed", dropped, sent,
                dropped == 0 ? "met" : "missed");
}

// The program's main loop, paced by a 60 Hz display: every pass does the main thread's work for the video
// and then waits for the next display period; `executeSeconds` gains the wall time of the render system's
// execution. False when `done` did not hold before the timeout.
bool runDisplayLoop(testing_support::SessionFixture& session, const std::function<void()>& pass,
                    const std::function<bool()>& done, std::chrono::seconds timeout, double& executeSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        session.devices.queue.get()->execute(-1);
        video::updateVideoManager(session.manager);
        const auto executing = std::chrono::steady_clock::now();
        gfx::rsExecute();
        executeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - executing).count();
        pass();
        if (done()) {
            return true;
        }
        next = std::max(next + kDisplayPeriod, std::chrono::steady_clock::now() - kDisplayPeriod);
        std::this_thread::sleep_until(next);
    }
    return false;
}

// The RTP timestamps of the frames the view took for converting.
class FrameLog final : public app::UIVideoViewVideoDelegate {
public:
    void onVideoFrame(app::UIVideoView&, const video::VideoFrame& frame, uint32_t& handled) override {
        handled = 0;
        timestamps.insert(frame.rtpTimestamp);
        latest = frame.rtpTimestamp;
        ++seen;
    }
    void onVideoEvent(app::UIVideoView&, const video::VideoStatusEvent&) override {}

    std::set<uint32_t> timestamps;
    uint32_t latest = 0;
    uint64_t seen = 0;
};

struct ImageProcessing {
    ImageProcessing() {
        processing = gfx::createImageProcessingRHI(nullptr, nullptr);
        if (processing != nullptr) {
            convert = gfx::createImageProcessingConvertRHI(nullptr, processing);
            dewarp = gfx::createImageProcessingDewarpRHI(nullptr, processing);
        }
    }
    ~ImageProcessing() {
        if (dewarp != nullptr) {
            gfx::destroyImageProcessingDewarp(dewarp);
        }
        if (convert != nullptr) {
            gfx::destroyImageProcessingConvert(convert);
        }
        if (processing != nullptr) {
            gfx::destroyImageProcessing(processing);
        }
    }
    bool ready() const { return processing != nullptr && convert != nullptr && dewarp != nullptr; }

    gfx::ImageProcessing* processing = nullptr;
    gfx::ImageProcessingConvert* convert = nullptr;
    gfx::ImageProcessingDewarp* dewarp = nullptr;
};

// The camera's pictures for the window, through the camera's own encoder settings.
const std::shared_ptr<const std::vector<std::vector<uint8_t>>>& cameraAccessUnits() {
    static const std::shared_ptr<const std::vector<std::vector<uint8_t>>> units = [] {
        auto out = std::make_shared<std::vector<std::vector<uint8_t>>>();
        auto encoder =
            camsim::VideoEncoder::create(camsim::VideoCodec::H264, kWidth, kHeight, kFramesPerSecond);
        if (!encoder) {
            return std::shared_ptr<const std::vector<std::vector<uint8_t>>>(out);
        }
        const camsim::TestPattern pattern(kWidth, kHeight, 1);
        camsim::YuvFrame picture;
        for (int n = 0; n < kWindowFrames; ++n) {
            pattern.render(n, picture);
            std::vector<uint8_t> unit = encoder->encode(picture, n == 0);
            if (!unit.empty()) {
                out->push_back(std::move(unit));
            }
        }
        return std::shared_ptr<const std::vector<std::vector<uint8_t>>>(out);
    }();
    return units;
}

void BM_ShowStreamKelvara(benchmark::State& state) {
    if (cameraAccessUnits()->size() != size_t(kWindowFrames)) {
        state.SkipWithError("the camera's encoder is not available");
        return;
    }
    testing_support::SessionFixture session{nullptr, {}, KV_RENDER_SHADER_DIR};
    camsim::VideoLine line = testing_support::smallLine(camsim::VideoCodec::H264, kWidth, kHeight);
    line.framesPerSecond = kFramesPerSecond;
    line.encodedUnits = cameraAccessUnits();
    video::Device* device = session.addCamera(140, {line});
    if (device == nullptr) {
        state.SkipWithError("the simulated camera did not start");
        return;
    }
    ImageProcessing images;
    if (!images.ready()) {
        state.SkipWithError("no image processing on the headless device");
        return;
    }
    bench_support::FixedTextContext text;
    bench_support::NullDrawContext context(&text);
    FrameLog log;
    int dropped = 0;
    size_t shown = 0;
    double cpu = 0;
    double decodeCpu = 0;
    double gpuCpu = 0;
    double execute = 0;
    for (auto _ : state) {
        video::IVideo* video = session.connect(device);
        video->selectStream(0, video::StreamSelection{});
        auto view = ui::makeSharedView<app::UIVideoView>(
            "videot0-2#UIVideoView", app::VideoViewServices{images.processing, images.convert, images.dewarp},
            math::vec2{0, 0}, UISize{kShownWidth, kShownHeight});
        view->setVideoDelegate(&log);
        view->setVideo(video);
        auto pass = [&] {
            view->onRunLoopUpdate(1000 / kFramesPerSecond);
            images.processing->processInputs();
            view->onDraw(context);
        };
        // Warm: the first pictures are shown before the window opens.
        double warmExecute = 0;
        const bool warm = runDisplayLoop(
            session, pass, [&] { return log.seen >= 5; }, 60s, warmExecute);
        const uint32_t first = log.latest + kTicksPerFrame;
        const uint32_t last = first + (kWindowFrames - 1) * kTicksPerFrame;
        const double before = threadCpuSeconds();
        const double decodeBefore = namedThreadsCpuSeconds(kDecodeThreadName);
        const double gpuBefore = namedThreadsCpuSeconds(kSoftwareGpuThreadPrefix);
        execute = 0;
        const bool done =
            warm && runDisplayLoop(
                        session, pass, [&] { return int32_t(log.latest - last) >= 0; }, 60s, execute);
        cpu = threadCpuSeconds() - before;
        decodeCpu = namedThreadsCpuSeconds(kDecodeThreadName) - decodeBefore;
        gpuCpu = namedThreadsCpuSeconds(kSoftwareGpuThreadPrefix) - gpuBefore;
        shown = 0;
        for (uint32_t t : log.timestamps) {
            shown += int32_t(t - first) >= 0 && int32_t(last - t) >= 0 ? 1 : 0;
        }
        dropped = kWindowFrames - int(shown);
        const double total = cpu + decodeCpu + gpuCpu;
        state.SetIterationTime(shown > 0 ? total / double(shown) : total);
        view->setVideoDelegate(nullptr);
        view->setVideo(nullptr);
        view->releaseGraphicsResources();
        view.reset();
        session.disconnect(video);
        if (!done) {
            state.SkipWithError("the camera's frames did not reach the view in time");
            return;
        }
    }
    state.counters["frames_sent"] = kWindowFrames;
    state.counters["frames_dropped"] = dropped;
    const double perFrame = shown > 0 ? cpu * 1000 / double(shown) : 0;
    state.counters["main_ms_per_frame"] = perFrame;
    state.counters["decode_ms_per_frame"] = shown > 0 ? decodeCpu * 1000 / double(shown) : 0;
    state.counters["software_gpu_ms_per_frame"] = shown > 0 ? gpuCpu * 1000 / double(shown) : 0;
    state.counters["render_execute_wall_ms_per_frame"] = shown > 0 ? execute * 1000 / double(shown) : 0;
    printAgainstGoals("Kelvara", perFrame, dropped, kWindowFrames);
    // Both sides took the same frames; a dropped one is a goal missed (printed above), not another result.
    bench_support::checkSameResult(state, "show4k/frames", uint64_t(shown + size_t(dropped)));
}

// libavcodec on one thread with low delay and libswscale to RGBA at the size shown.
class RgbaDecoder {
public:
    RgbaDecoder() {
        const AVCodec* found = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(found);
        context_->thread_count = 1;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(context_, found, nullptr) != 0) {
            avcodec_free_context(&context_);
        }
        rgba_.resize(size_t(kShownWidth) * kShownHeight * 4);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~RgbaDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        sws_freeContext(scaler_);
        avcodec_free_context(&context_);
    }
    RgbaDecoder(const RgbaDecoder&) = delete;
    RgbaDecoder& operator=(const RgbaDecoder&) = delete;
    bool ready() const { return context_ != nullptr; }

    // Pictures that came out (the unit is copied into a padded buffer, as the decoder needs).
    int decode(const std::vector<uint8_t>& unit) {
        padded_.assign(unit.begin(), unit.end());
        padded_.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = padded_.data();
        packet_->size = int(unit.size());
        return send(packet_);
    }
    int flush() { return send(nullptr); }

private:
    int send(AVPacket* packet) {
        if (avcodec_send_packet(context_, packet) != 0) {
            return 0;
        }
        int pictures = 0;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                           AVPixelFormat(frame_->format), kShownWidth, kShownHeight,
                                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[1] = {rgba_.data()};
            const int pitches[1] = {kShownWidth * 4};
            sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches);
            av_frame_unref(frame_);
            ++pictures;
        }
        return pictures;
    }

    AVCodecContext* context_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> padded_;
    std::vector<uint8_t> rgba_;
};

void BM_ShowStreamLibavcodec(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>>& units = *cameraAccessUnits();
    if (units.size() != size_t(kWindowFrames)) {
        state.SkipWithError("the camera's encoder is not available");
        return;
    }
    int shown = 0;
    int dropped = 0;
    double cpu = 0;
    for (auto _ : state) {
        RgbaDecoder decoder;
        if (!decoder.ready()) {
            state.SkipWithError("libavcodec has no H.264 decoder");
            return;
        }
        shown = 0;
        dropped = 0;
        const double before = threadCpuSeconds();
        for (const std::vector<uint8_t>& unit : units) {
            const double start = threadCpuSeconds();
            shown += decoder.decode(unit);
            // On one thread a frame that takes longer than its period holds up the next one.
            dropped += threadCpuSeconds() - start > 1.0 / kFramesPerSecond ? 1 : 0;
        }
        shown += decoder.flush();
        cpu = threadCpuSeconds() - before;
        state.SetIterationTime(shown > 0 ? cpu / shown : cpu);
    }
    state.counters["frames_sent"] = kWindowFrames;
    state.counters["frames_dropped"] = dropped;
    const double perFrame = shown > 0 ? cpu * 1000 / shown : 0;
    state.counters["main_ms_per_frame"] = perFrame;
    printAgainstGoals("Libavcodec", perFrame, dropped, kWindowFrames);
    bench_support::checkSameResult(state, "show4k/frames", uint64_t(shown));
}

} // namespace

BENCHMARK(BM_ShowStreamKelvara)
    ->Name("Show4kH264/Kelvara")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowStreamLibavcodec)
    ->Name("Show4kH264/Libavcodec")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
