// A decoded 4:2:0 picture (1080p and 4K) into a frame's images on the headless OpenGL device, as the decode
// thread hands each picture to the render system and the main thread's execution uploads it:
//   /Planes       the frame transfer: Y, Cb and Cr each into a one-channel image of its own, every plane read
//                 where the decoder left it.
//   /Interleaved  the transfer as it was before: the luma read where it lies, Cb and Cr interleaved into a
//                 signed two-channel image through the resource context's staging memory (the NV12 layout).
// The planes lie as libavcodec's default buffers hold them (1080p and 4K rows need no padding there). One
// iteration is one picture: the recording on this thread (record_ms, the decode thread's share) and the
// render system's execution (execute_ms, the main thread's share: on the software GPU its copies into the
// textures), the time column being both. Both sides check once that their images hold the same samples.
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "support/peer_compare.h"
#include "support/video_sink.h"
#include "video/decoder/frame_transfer.h"
#include "video/scheduler/video_frame_scheduler.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_BASELINE("/Planes", "/Interleaved");

// Planes laid out as libavcodec lays out the pictures it decodes into (its default buffers' pitches).
struct UploadPicture {
    explicit UploadPicture(int h) : width(h * 16 / 9), height(h) {
        AVFrame* layout = av_frame_alloc();
        layout->format = AV_PIX_FMT_YUV420P;
        layout->width = width;
        layout->height = height;
        const bool made = av_frame_get_buffer(layout, 0) == 0;
        lumaPitch = made ? uint32_t(layout->linesize[0]) : uint32_t(width);
        chromaPitch = made ? uint32_t(layout->linesize[1]) : uint32_t(width / 2);
        av_frame_free(&layout);
        std::mt19937 random(11);
        y.resize(size_t(lumaPitch) * height);
        u.resize(size_t(chromaPitch) * (height / 2));
        v.resize(u.size());
        for (auto* plane : {&y, &u, &v}) {
            for (uint8_t& sample : *plane) {
                sample = uint8_t(random());
            }
        }
    }
    video::FramePlanes planes() const {
        video::FramePlanes p;
        p.luma = y.data();
        p.chromaU = u.data();
        p.chromaV = v.data();
        p.lumaPitch = lumaPitch;
        p.chromaUPitch = chromaPitch;
        p.chromaVPitch = chromaPitch;
        p.width = uint16_t(width);
        p.height = uint16_t(height);
        return p;
    }
    int width;
    int height;
    uint32_t lumaPitch;
    uint32_t chromaPitch;
    std::vector<uint8_t> y, u, v;
};

const UploadPicture& uploadPicture(int height) {
    static const UploadPicture p1080(1080);
    static const UploadPicture p2160(2160);
    return height == 1080 ? p1080 : p2160;
}

// The picture outlives every upload: the planes' owner keeps nothing.
void* uploadRetain(void* owner) {
    return owner;
}
void uploadRelease(void*) {}

// FNV-1a over the luma rows, then Cb, then Cr, whichever layout holds them.
uint64_t uploadHash(const std::vector<uint8_t>& luma, const std::vector<uint8_t>& cb,
                    const std::vector<uint8_t>& cr) {
    uint64_t value = 14695981039346656037ull;
    for (const std::vector<uint8_t>* plane : {&luma, &cb, &cr}) {
        for (uint8_t b : *plane) {
            value = (value ^ b) * 1099511628211ull;
        }
    }
    return value;
}

uint32_t uploadImage(gfx::ERHIFormat format, uint32_t width, uint32_t height) {
    gfx::ImageDescriptor descriptor;
    descriptor.desc.format = format;
    descriptor.desc.width = width;
    descriptor.desc.height = height;
    descriptor.desc.usage = gfx::kRHITextureUsageSampled;
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    const gfx::ResourceHandle image = gfx::rsCreateImage(context, descriptor, nullptr, 0);
    return gfx::rsCommitResourceContext(context) ? image.id : 0;
}

// The former transfer into an R8 luma and a signed RG8 chroma image.
class InterleavedUpload {
public:
    InterleavedUpload(uint32_t width, uint32_t height)
        : width_(width), height_(height), luma_(uploadImage(gfx::ERHIFormat::R8_UNORM, width, height)),
          chroma_(uploadImage(gfx::ERHIFormat::RG8_SNORM, width / 2, height / 2)) {}
    ~InterleavedUpload() {
        const gfx::ResourceHandle images[2] = {{luma_}, {chroma_}};
        (void)gfx::rsDestroyResources(2, images);
        gfx::rsExecute();
    }
    bool record(video::FramePlanes planes) {
        gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
        gfx::RHITextureRegion region;
        region.width = width_;
        region.height = height_;
        region.depth = 1;
        const uint64_t bytes = uint64_t(planes.lumaPitch) * (height_ - 1u) + width_;
        const bool luma =
            gfx::rsUpdateImageExternal(context, gfx::ResourceHandle{luma_}, region, planes.luma, bytes,
                                       planes.lumaPitch, planes.lumaPitch * height_, uploadRelease, nullptr);
        region.width = width_ / 2;
        region.height = height_ / 2;
        const gfx::ImageUpdateTarget chroma =
            gfx::rsMapImageUpdate(context, gfx::ResourceHandle{chroma_}, region);
        if (!luma || chroma.data == nullptr) {
            gfx::rsDiscardResourceContext(context);
            return false;
        }
        planes.luma = nullptr;
        video::convertYUV420PtoNV12(planes, nullptr, 0, static_cast<uint8_t*>(chroma.data),
                                    static_cast<uint32_t>(chroma.rowPitch), video::kChromaFormatSigned);
        return gfx::rsCommitResourceContext(context);
    }
    uint64_t hash() const {
        const std::vector<uint8_t> chroma = bench_support::readImageRows(chroma_, width_, height_ / 2);
        std::vector<uint8_t> cb, cr;
        for (size_t i = 0; i + 1 < chroma.size(); i += 2) {
            cb.push_back(uint8_t(chroma[i] + 128));
            cr.push_back(uint8_t(chroma[i + 1] + 128));
        }
        return uploadHash(bench_support::readImageRows(luma_, width_, height_), cb, cr);
    }

private:
    uint32_t width_;
    uint32_t height_;
    uint32_t luma_;
    uint32_t chroma_;
};

void runUpload(benchmark::State& state, bool planar) {
    if (!bench_support::haveRenderSystem()) {
        state.SkipWithError("no headless OpenGL device");
        return;
    }
    const UploadPicture& picture = uploadPicture(int(state.range(0)));
    video::FramePlanes planes = picture.planes();
    video::VideoFrameScheduler pool;
    InterleavedUpload interleaved(uint32_t(picture.width), uint32_t(picture.height));
    if (planar) {
        planes.retainPlanes = uploadRetain;
        planes.releasePlanes = uploadRelease;
        planes.planesOwner = &pool;
    }
    // One picture, recorded and executed; the planar frame's images go back to the pool as spares.
    video::VideoFrame* kept = nullptr;
    const auto onePicture = [&](double& recordSeconds, double& executeSeconds, bool keep) {
        const auto start = std::chrono::steady_clock::now();
        bool recorded = false;
        video::VideoFrame* frame = nullptr;
        if (planar) {
            frame = video::decoderTransferFrameData(pool, planes, 1);
            recorded = frame != nullptr;
        } else {
            recorded = interleaved.record(planes);
        }
        const auto executing = std::chrono::steady_clock::now();
        gfx::rsExecute();
        const auto end = std::chrono::steady_clock::now();
        recordSeconds += std::chrono::duration<double>(executing - start).count();
        executeSeconds += std::chrono::duration<double>(end - executing).count();
        if (frame != nullptr && keep) {
            kept = frame;
        } else if (frame != nullptr) {
            pool.returnFrame(frame);
        }
        return recorded;
    };
    double recordSeconds = 0;
    double executeSeconds = 0;
    if (!onePicture(recordSeconds, executeSeconds, true)) {
        state.SkipWithError("the picture could not be recorded");
        return;
    }
    uint64_t hash = 0;
    if (planar) {
        const uint32_t w = uint32_t(picture.width), h = uint32_t(picture.height);
        hash = uploadHash(bench_support::readImageRows(kept->texturePlane, w, h),
                          bench_support::readImageRows(kept->texturePlaneChroma, w / 2, h / 2),
                          bench_support::readImageRows(kept->texturePlaneCr, w / 2, h / 2));
        pool.returnFrame(kept);
    } else {
        hash = interleaved.hash();
    }
    if (!bench_support::checkSameResult(state, "frame-upload/" + std::to_string(state.range(0)), hash)) {
        return;
    }
    recordSeconds = 0;
    executeSeconds = 0;
    for (auto _ : state) {
        if (!onePicture(recordSeconds, executeSeconds, false)) {
            state.SkipWithError("a picture could not be recorded");
            return;
        }
    }
    const double pictures = double(state.iterations());
    state.counters["record_ms"] = recordSeconds * 1000.0 / pictures;
    state.counters["execute_ms"] = executeSeconds * 1000.0 / pictures;
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameUpload_Planes(benchmark::State& state) {
    runUpload(state, true);
}
BENCHMARK(BM_FrameUpload_Planes)
    ->Name("BM_FrameUpload/Planes")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameUpload_Interleaved(benchmark::State& state) {
    runUpload(state, false);
}
BENCHMARK(BM_FrameUpload_Interleaved)
    ->Name("BM_FrameUpload/Interleaved")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
