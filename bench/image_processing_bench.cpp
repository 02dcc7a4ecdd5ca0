// NV12 to RGBA at 1080p and 4K: the conversion stage on the OpenGL device (llvmpipe, a CPU rasteriser)
// including the read-back into memory, against libswscale's conversion on the CPU into memory, on the same
// frame. Both write into a buffer made once; the GL side must stay within 2 of libswscale on every byte. The
// GL side's frame is already on the device (as a decoded frame is), libswscale's in memory.
//
// Focus peaking of a 4K frame for a video view that shows it at 960 x 540, as the live view does: peaked at
// the size shown (FocusPeaking/Shown) against peaked at the frame's whole size and then drawn into the view's
// size with linear filtering (FocusPeaking/Whole, as the video view did before). Both read back the 960 x 540
// picture; they must highlight the same pixels. The frame's bars have their edges where both sample alike.

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "support/peer_compare.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Gl", "/Swscale");
KV_BENCH_BASELINE("FocusPeaking/Shown", "FocusPeaking/Whole");

struct Frame {
    Frame(int w, int h) : width(w), height(h), nv12(std::size_t(w) * h * 3 / 2) {
        std::mt19937 random(9);
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
            nv12[i] = std::uint8_t(16 + random() % 220);
        }
        // One chroma value: chroma siting and filtering then agree between the two.
        for (std::size_t i = std::size_t(w) * h; i < nv12.size(); i += 2) {
            nv12[i] = 90;
            nv12[i + 1] = 170;
        }
    }
    int width, height;
    std::vector<std::uint8_t> nv12;
};

const Frame& frame(int height) {
    static std::map<int, Frame> frames;
    return frames.try_emplace(height, height * 16 / 9, height).first->second;
}

// The render system and the conversion processor, made once.
struct Gpu {
    Gpu() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = KV_RENDER_SHADER_DIR;
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        framework = gfx::createImageProcessingRHI(nullptr, nullptr);
        convert = gfx::createImageProcessingConvertRHI(nullptr, framework);
    }
    gfx::RenderSystem* rs;
    gfx::ImageProcessing* framework;
    gfx::ImageProcessingConvert* convert;
};

Gpu& gpu() {
    static Gpu g;
    return g;
}

gfx::ResourceHandle createImage(gfx::ERHIFormat format, int w, int h, const void* data, std::uint32_t usage) {
    gfx::ImageDescriptor desc;
    desc.desc.format = format;
    desc.desc.width = std::uint32_t(w);
    desc.desc.height = std::uint32_t(h);
    desc.desc.usage = usage;
    gfx::RHISubresourceData sub;
    sub.data = data;
    sub.rowPitch = std::uint32_t(w);
    sub.byteSize = std::size_t(w) * h * 3 / 2;
    sub.slicePitch = sub.byteSize;
    gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
    const gfx::ResourceHandle h2 =
        gfx::rsCreateImage(ctx, desc, data != nullptr ? &sub : nullptr, data ? 1 : 0);
    (void)gfx::rsCommitResourceContext(ctx);
    return h2;
}

void swscale(const Frame& f, std::vector<std::uint8_t>& out) {
    static std::map<int, SwsContext*> contexts;
    SwsContext*& sws = contexts[f.height];
    if (sws == nullptr) {
        sws = sws_getContext(f.width, f.height, AV_PIX_FMT_NV12, f.width, f.height, AV_PIX_FMT_RGBA,
                             SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    out.resize(std::size_t(f.width) * f.height * 4);
    const std::uint8_t* src[4] = {f.nv12.data(), f.nv12.data() + std::size_t(f.width) * f.height, nullptr,
                                  nullptr};
    const int srcStride[4] = {f.width, f.width, 0, 0};
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {f.width * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, f.height, dst, dstStride);
}

// libswscale's pixels of a frame, made once: the reference both sides are checked against.
const std::vector<std::uint8_t>& reference(const Frame& f) {
    static std::map<int, std::vector<std::uint8_t>> pixels;
    auto [it, inserted] = pixels.try_emplace(f.height);
    if (inserted) {
        swscale(f, it->second);
    }
    return it->second;
}

bool closeToReference(const Frame& f, const std::vector<std::uint8_t>& pixels) {
    const std::vector<std::uint8_t>& expected = reference(f);
    if (expected.size() != pixels.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (std::abs(int(expected[i]) - int(pixels[i])) > 2) {
            return false;
        }
    }
    return true;
}

void BM_Nv12ToRgbaGl(benchmark::State& state) {
    const Frame& f = frame(int(state.range(0)));
    Gpu& g = gpu();
    const gfx::ResourceHandle source =
        createImage(gfx::ERHIFormat::NV12, f.width, f.height, f.nv12.data(), gfx::kRHITextureUsageSampled);
    const gfx::ResourceHandle target =
        createImage(gfx::ERHIFormat::RGBA8_UNORM, f.width, f.height, nullptr,
                    gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget);
    gfx::ImageProcessingTarget* t = g.framework->createRenderTarget(target, 1);
    gfx::ConvertInput input;
    input.planes[0] = source;
    input.source = {0, 0, f.width, f.height};
    input.colorMatrix = 5;
    std::vector<std::uint8_t> pixels(std::size_t(f.width) * f.height * 4);
    for (auto _ : state) {
        gfx::ImageProcessingJobId job = 0;
        g.convert->createConvertJob(job, input);
        g.framework->processJob(job, t, {0, 0, f.width, f.height}, 0);
        gfx::ImageMapData data;
        gfx::ImageMapping* mapping = gfx::rsMapImage(target, &data);
        for (int y = 0; y < f.height; ++y) {
            std::memcpy(pixels.data() + std::size_t(y) * f.width * 4,
                        static_cast<const std::uint8_t*>(data.data) + std::size_t(y) * data.rowPitch,
                        std::size_t(f.width) * 4);
        }
        gfx::rsUnmapImage(mapping);
    }
    if (!closeToReference(f, pixels)) {
        state.SkipWithError("the GL stage and libswscale disagree");
    }
    g.framework->destroyRenderTarget(t);
    const gfx::ResourceHandle handles[] = {source, target};
    (void)gfx::rsDestroyResources(2, handles);
    gfx::rsExecute();
    state.SetItemsProcessed(state.iterations() * f.width * f.height);
}
BENCHMARK(BM_Nv12ToRgbaGl)
    ->Name("Nv12ToRgba/Gl")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Nv12ToRgbaSwscale(benchmark::State& state) {
    const Frame& f = frame(int(state.range(0)));
    std::vector<std::uint8_t> pixels(std::size_t(f.width) * f.height * 4);
    for (auto _ : state) {
        swscale(f, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    if (!closeToReference(f, pixels)) {
        state.SkipWithError("libswscale's result changed between runs");
    }
    state.SetItemsProcessed(state.iterations() * f.width * f.height);
}
BENCHMARK(BM_Nv12ToRgbaSwscale)
    ->Name("Nv12ToRgba/Swscale")
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 4K frame of grey bars on a gentle ramp: sharp edges every 96 pixels, two pixels past the multiple, down
// the upper half and across the lower half, and a slope too gentle to peak between them.
constexpr int kPeakingFrameWidth = 3840;
constexpr int kPeakingFrameHeight = 2160;
constexpr int kPeakingShownWidth = 960;
constexpr int kPeakingShownHeight = 540;
constexpr int kPeakingBarPeriod = 96;
constexpr int kPeakingBarOffset = 2;
// Orange: not one of the greys of the frame, nor the red a target is cleared to.
constexpr gfx::FocusPeakingColor kPeakingHighlight{1.0f, 0.5f, 0.0f};

const Frame& peakingFrame() {
    static const Frame f = [] {
        Frame made(kPeakingFrameWidth, kPeakingFrameHeight);
        for (int y = 0; y < made.height; ++y) {
            const bool rowBar =
                ((y - kPeakingBarOffset) / kPeakingBarPeriod) % 2 == 0 && y >= kPeakingBarOffset;
            for (int x = 0; x < made.width; ++x) {
                const bool columnBar =
                    ((x - kPeakingBarOffset) / kPeakingBarPeriod) % 2 == 0 && x >= kPeakingBarOffset;
                const int ramp = x * 40 / made.width;
                const bool bar = y < made.height / 2 ? columnBar : rowBar;
                made.nv12[std::size_t(y) * made.width + x] = std::uint8_t(40 + ramp + (bar ? 120 : 0));
            }
        }
        for (std::size_t i = std::size_t(made.width) * made.height; i < made.nv12.size(); ++i) {
            made.nv12[i] = 128;
        }
        return made;
    }();
    return f;
}

// Which pixels of a read-back RGBA picture carry the highlight, as a text of '1' and '0'.
std::string peakingMask(const std::vector<std::uint8_t>& pixels) {
    std::string mask(pixels.size() / 4, '0');
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const std::uint8_t* p = &pixels[i * 4];
        mask[i] = p[0] > 240 && p[1] > 112 && p[1] < 144 && p[2] < 16 ? '1' : '0';
    }
    return mask;
}

void readBack(gfx::ResourceHandle image, int width, int height, std::vector<std::uint8_t>& pixels) {
    gfx::ImageMapData data;
    gfx::ImageMapping* mapping = gfx::rsMapImage(image, &data);
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + std::size_t(y) * width * 4,
                    static_cast<const std::uint8_t*>(data.data) + std::size_t(y) * data.rowPitch,
                    std::size_t(width) * 4);
    }
    gfx::rsUnmapImage(mapping);
}

// `whole`: peaked into a picture of the frame's size, then drawn into the shown size; else peaked into the
// shown size at once.
void runFocusPeaking(benchmark::State& state, bool whole) {
    const Frame& f = peakingFrame();
    Gpu& g = gpu();
    static gfx::ImageProcessingBlit* blit = gfx::createImageProcessingBlitRHI(nullptr, g.framework);
    const std::uint32_t targetUsage = gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget;
    const gfx::ResourceHandle source =
        createImage(gfx::ERHIFormat::NV12, f.width, f.height, f.nv12.data(), gfx::kRHITextureUsageSampled);
    const gfx::ResourceHandle peaked =
        whole ? createImage(gfx::ERHIFormat::RGBA8_UNORM, f.width, f.height, nullptr, targetUsage)
              : gfx::ResourceHandle{};
    const gfx::ResourceHandle shown = createImage(gfx::ERHIFormat::RGBA8_UNORM, kPeakingShownWidth,
                                                  kPeakingShownHeight, nullptr, targetUsage);
    gfx::ImageProcessingTarget* peakedTarget = whole ? g.framework->createRenderTarget(peaked, 1) : nullptr;
    gfx::ImageProcessingTarget* shownTarget = g.framework->createRenderTarget(shown, 1);
    gfx::ConvertInput input;
    input.planes[0] = source;
    input.source = {0, 0, f.width, f.height};
    input.linearFilter = 1;
    input.colorMatrix = 5;
    gfx::BlitInput draw;
    draw.image = peaked;
    draw.source = {0, 0, f.width, f.height};
    draw.filter = 1;
    std::vector<std::uint8_t> pixels(std::size_t(kPeakingShownWidth) * kPeakingShownHeight * 4);
    for (auto _ : state) {
        gfx::ImageProcessingJobId job = 0;
        g.convert->createFocusPeakingJob(job, input, kPeakingHighlight);
        if (whole) {
            g.framework->processJob(job, peakedTarget, {0, 0, f.width, f.height}, 0);
            blit->createBlitJob(job, draw);
        }
        g.framework->processJob(job, shownTarget, {0, 0, kPeakingShownWidth, kPeakingShownHeight}, 0);
        readBack(shown, kPeakingShownWidth, kPeakingShownHeight, pixels);
    }
    const std::string mask = peakingMask(pixels);
    const auto highlighted = std::size_t(std::count(mask.begin(), mask.end(), '1'));
    if (highlighted == 0 || highlighted > mask.size() / 4) {
        state.SkipWithError("the bars' edges are not what is highlighted");
    }
    (void)bench_support::checkSameResult(state, "focus-peaking/4K-in-960", mask);
    state.counters["highlighted"] = double(highlighted);
    if (peakedTarget != nullptr) {
        g.framework->destroyRenderTarget(peakedTarget);
    }
    g.framework->destroyRenderTarget(shownTarget);
    const gfx::ResourceHandle handles[] = {source, shown, peaked};
    (void)gfx::rsDestroyResources(whole ? 3 : 2, handles);
    gfx::rsExecute();
    state.SetItemsProcessed(state.iterations());
}

void BM_FocusPeakingShown(benchmark::State& state) {
    runFocusPeaking(state, false);
}
BENCHMARK(BM_FocusPeakingShown)->Name("FocusPeaking/Shown")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FocusPeakingWhole(benchmark::State& state) {
    runFocusPeaking(state, true);
}
BENCHMARK(BM_FocusPeakingWhole)->Name("FocusPeaking/Whole")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
