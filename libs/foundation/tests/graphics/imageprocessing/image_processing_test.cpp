// GPU image processing on the headless OpenGL device with the program's shader libraries: the framework's
// queue and targets, colour conversion against CPU references (libswscale for the standard matrices),
// focus peaking, blits and fisheye dewarping, read back from the targets.

#include "support/gl_render_fixture.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace gfx;
using Bytes = std::vector<std::uint8_t>;

class ImageProcessingTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
        framework = createImageProcessingRHI(nullptr, nullptr);
        blit = createImageProcessingBlitRHI(nullptr, framework);
        convert = createImageProcessingConvertRHI(nullptr, framework);
        dewarp = createImageProcessingDewarpRHI(nullptr, framework);
    }
    void TearDown() override {
        destroyImageProcessingDewarp(dewarp);
        destroyImageProcessingConvert(convert);
        destroyImageProcessingBlit(blit);
        destroyImageProcessing(framework);
        GlRenderTest::TearDown();
    }

    // Runs one job into a fresh w × h target and returns its pixels.
    Bytes runJob(ImageProcessingJobId job, std::uint32_t w, std::uint32_t h, bool* hasContent = nullptr) {
        const ResourceHandle image = createTargetImage(w, h);
        ImageProcessingTarget* target = framework->createRenderTarget(image, kImageProcessingTargetClear);
        framework->queueJob(job, target, {0, 0, std::int32_t(w), std::int32_t(h)}, 0);
        framework->processInputs();
        Bytes pixels = readRGBA(image, w, h);
        if (hasContent != nullptr) {
            *hasContent = framework->hasTargetContent(target);
        }
        framework->destroyRenderTarget(target);
        destroy(image);
        return pixels;
    }

    // A render target of several layers, like the converted picture of a dewarping video view.
    static ResourceHandle createLayeredImage(std::uint32_t w, std::uint32_t h, std::uint32_t layers) {
        ImageDescriptor desc;
        desc.desc.format = ERHIFormat::RGBA8_UNORM;
        desc.desc.width = w;
        desc.desc.height = h;
        desc.desc.layerCount = layers;
        desc.desc.mipCount = 1;
        desc.desc.usage = kRHITextureUsageSampled | kRHITextureUsageRenderTarget;
        ResourceContext* ctx = rsAcquireResourceContext();
        const ResourceHandle image = rsCreateImage(ctx, desc, nullptr, 0);
        EXPECT_TRUE(rsCommitResourceContext(ctx));
        return image;
    }

    ImageProcessing* framework = nullptr;
    ImageProcessingBlit* blit = nullptr;
    ImageProcessingConvert* convert = nullptr;
    ImageProcessingDewarp* dewarp = nullptr;
};

// --- framework ---

TEST_F(ImageProcessingTest, TargetsComeFromTheEndOfTheFreeListAndReturnToIt) {
    const ResourceHandle image = createTargetImage(4, 4);
    ImageProcessingTarget* first = framework->createRenderTarget(image, 0);
    ImageProcessingTarget* second = framework->createRenderTarget(image, 1);
    EXPECT_EQ(second + 1, first) << "record 63 first, then 62";
    EXPECT_EQ(first->image, image);
    EXPECT_TRUE(first->frameBuffer.valid());
    EXPECT_EQ(second->loadMode, 1u);
    framework->destroyRenderTarget(first);
    EXPECT_FALSE(first->frameBuffer.valid()) << "a freed record is cleared";
    EXPECT_EQ(framework->createRenderTarget(image, 0), first) << "a freed record is the next one handed out";
    framework->destroyRenderTarget(first);
    framework->destroyRenderTarget(second);
    framework->destroyRenderTarget(nullptr);
    destroy(image);
}

TEST_F(ImageProcessingTest, DroppedJobsGiveTheirRecordsBack) {
    const Bytes rgba(4 * 4 * 4, 0x80);
    const ResourceHandle source = createImage(ERHIFormat::RGBA8_UNORM, 4, 4, rgba, 16);
    const ResourceHandle image = createTargetImage(4, 4);
    ImageProcessingTarget* target = framework->createRenderTarget(image, 0);
    const BlitInput input{source, {}, {0, 0, 4, 4}, 1};
    ImageProcessingJobId job = 0;

    // A full queue: every further job is dropped. Far more than 64 dropped jobs must not exhaust the pool.
    for (std::uint32_t i = 0; i < kImageProcessingQueueRoom; ++i) {
        framework->queueJob(kImageProcessingNoJob, target, {0, 0, 4, 4}, 0);
    }
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(blit->createBlitJob(job, input), kImageProcessingNoJob)
            << "pool ran dry after " << i << " drops";
        framework->queueJob(job, target, {0, 0, 4, 4}, 0);
    }
    framework->processInputs();
    EXPECT_FALSE(framework->hasTargetContent(target)) << "cancelled and dropped entries draw nothing";

    // Destroying a target cancels its queued jobs and frees their records.
    std::vector<ImageProcessingJobId> jobs;
    for (int i = 0; i < 64; ++i) {
        jobs.push_back(blit->createBlitJob(job, input));
    }
    EXPECT_EQ(blit->createBlitJob(job, input), kImageProcessingNoJob) << "the 65th job finds no record";
    EXPECT_EQ(job, kImageProcessingNoJob);
    framework->queueJob(jobs[0], target, {0, 0, 4, 4}, 0);
    framework->queueJob(jobs[1], target, {0, 0, 4, 4}, 0);
    for (std::size_t i = 2; i < jobs.size(); ++i) {
        framework->cancelJob(jobs[i]); // not queued: nothing happens
    }
    framework->destroyRenderTarget(target);
    framework->processInputs();
    EXPECT_NE(blit->createBlitJob(job, input), kImageProcessingNoJob);
    EXPECT_EQ(job, jobs[1]) << "the records of the cancelled jobs went back to the head of the free list";
    framework->cancelJob(job); // never queued
    destroy(image);
    destroy(source);
}

TEST_F(ImageProcessingTest, AllSixteenStageSlotsAndNoMore) {
    struct NullStage final : ImageProcessingStage {
        bool process(ImageProcessingJobId, ImageProcessingContext&) override { return false; }
        void releaseJob(ImageProcessingJobId) override {}
    } stages[kImageProcessingMaxStages];
    std::vector<std::uint16_t> ids;
    std::uint16_t id = 0;
    while (framework->registerStage(&stages[ids.size()], id)) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids.size(), kImageProcessingMaxStages - 4) << "the three processors hold four slots";
    EXPECT_EQ(id, kImageProcessingNoStage);
    framework->unregisterStage(ids[3]);
    EXPECT_TRUE(framework->registerStage(&stages[0], id));
    EXPECT_EQ(id, ids[3]) << "a freed slot is reused first";
    ids[3] = id;
    for (std::uint16_t each : ids) {
        framework->unregisterStage(each);
    }
}

// --- colour conversion ---

struct Frame {
    ERHIFormat format;
    std::uint32_t width, height, rowPitch;
    Bytes y, cb, cr; // per pixel (y) and per chroma sample (cb, cr, (w + 1) / 2 × (h + 1) / 2)
};

// Random luma; chroma constant over blocks of 4 × 4 samples, so that every siting and filter agrees inside
// a block.
Frame makeFrame(ERHIFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t pad, unsigned seed) {
    std::mt19937 random(seed);
    Frame f{format, w, h, 0, {}, {}, {}};
    const std::uint32_t cw = (w + 1) / 2;
    const std::uint32_t ch = (h + 1) / 2;
    f.y.resize(std::size_t(w) * h);
    for (auto& v : f.y) {
        v = std::uint8_t(random() % 256);
    }
    f.cb.resize(std::size_t(cw) * ch);
    f.cr.resize(f.cb.size());
    std::vector<std::uint8_t> blockCb(64 * 64), blockCr(64 * 64);
    for (std::size_t i = 0; i < blockCb.size(); ++i) {
        blockCb[i] = std::uint8_t(16 + random() % 225);
        blockCr[i] = std::uint8_t(16 + random() % 225);
    }
    for (std::uint32_t y = 0; y < ch; ++y) {
        for (std::uint32_t x = 0; x < cw; ++x) {
            f.cb[y * cw + x] = blockCb[(y / 4) * 64 + x / 4];
            f.cr[y * cw + x] = blockCr[(y / 4) * 64 + x / 4];
        }
    }
    const std::uint32_t rowBytes = format == ERHIFormat::YUY2 ? cw * 4 : w;
    f.rowPitch = rowBytes + pad;
    return f;
}

bool chromaSettled(const Frame& f, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t cw = (f.width + 1) / 2;
    const auto block = [&](std::int64_t px, std::int64_t py) {
        px = std::clamp<std::int64_t>(px, 0, f.width - 1);
        py = std::clamp<std::int64_t>(py, 0, f.height - 1);
        const std::size_t i = std::size_t(py / 2) * cw + std::size_t(px / 2);
        return f.cb[i] * 256 + f.cr[i];
    };
    const int center = block(x, y);
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (block(std::int64_t(x) + dx, std::int64_t(y) + dy) != center) {
                return false;
            }
        }
    }
    return true;
}

// The frame in its memory layout: NV12 (luma rows, then CbCr rows), YUY2 (Y0 Cb Y1 Cr), or the planes of
// an R8 + RG8 frame.
Bytes packNV12(const Frame& f) {
    const std::uint32_t cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    Bytes out(std::size_t(f.rowPitch) * (f.height + ch), 0xEE);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        std::copy_n(&f.y[std::size_t(y) * f.width], f.width, &out[std::size_t(y) * f.rowPitch]);
    }
    for (std::uint32_t y = 0; y < ch; ++y) {
        for (std::uint32_t x = 0; x < cw; ++x) {
            std::uint8_t* p = &out[std::size_t(f.height + y) * f.rowPitch + x * 2];
            p[0] = f.cb[y * cw + x];
            p[1] = f.cr[y * cw + x];
        }
    }
    return out;
}

Bytes packYUY2(const Frame& f) {
    const std::uint32_t cw = (f.width + 1) / 2;
    Bytes out(std::size_t(f.rowPitch) * f.height, 0xEE);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < cw; ++x) {
            std::uint8_t* p = &out[std::size_t(y) * f.rowPitch + x * 4];
            p[0] = f.y[y * f.width + 2 * x];
            p[1] = f.cb[(y / 2) * cw + x];
            p[2] = 2 * x + 1 < f.width ? f.y[y * f.width + 2 * x + 1] : 0;
            p[3] = f.cr[(y / 2) * cw + x];
        }
    }
    return out;
}

Bytes packChroma(const Frame& f, bool toSigned) {
    Bytes out;
    for (std::size_t i = 0; i < f.cb.size(); ++i) {
        out.push_back(toSigned ? std::uint8_t(std::int8_t(int(f.cb[i]) - 128)) : f.cb[i]);
        out.push_back(toSigned ? std::uint8_t(std::int8_t(int(f.cr[i]) - 128)) : f.cr[i]);
    }
    return out;
}

// The conversion as the shaders define it, with the nearest chroma sample.
Bytes referenceConvert(const Frame& f, std::uint32_t selector, bool signedChroma) {
    const YuvMatrixRows& m = yuvMatrixRows(selector);
    const std::uint32_t cw = (f.width + 1) / 2;
    Bytes out(std::size_t(f.width) * f.height * 4);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const std::size_t c = std::size_t(y / 2) * cw + x / 2;
            double cb = f.cb[c] / 255.0 - 0.5, cr = f.cr[c] / 255.0 - 0.5;
            if (signedChroma) {
                cb = std::max((int(f.cb[c]) - 128) / 127.0, -1.0) * 0.5;
                cr = std::max((int(f.cr[c]) - 128) / 127.0, -1.0) * 0.5;
            }
            const double yuv[4] = {f.y[y * f.width + x] / 255.0, cb, cr, 1.0};
            for (int ch = 0; ch < 3; ++ch) {
                double v = 0;
                for (int k = 0; k < 4; ++k) {
                    v += m.rows[ch][k] * yuv[k];
                }
                out[(std::size_t(y) * f.width + x) * 4 + ch] =
                    std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            }
            out[(std::size_t(y) * f.width + x) * 4 + 3] = 255;
        }
    }
    return out;
}

// libswscale's conversion of the same frame to RGBA with the standard limited-range matrix. Its fixed-point
// arithmetic is itself up to one level off the exact matrix, so agreement is within 2.
Bytes swscaleConvert(const Frame& f, const Bytes& packed, int colorspace) {
    const AVPixelFormat format = f.format == ERHIFormat::YUY2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_NV12;
    SwsContext* sws = sws_getContext(
        int(f.width), int(f.height), format, int(f.width), int(f.height), AV_PIX_FMT_RGBA,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    EXPECT_NE(sws, nullptr);
    const int* coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const std::uint8_t* src[4] = {packed.data(), packed.data() + std::size_t(f.rowPitch) * f.height, nullptr,
                                  nullptr};
    const int srcStride[4] = {int(f.rowPitch), int(f.rowPitch), 0, 0};
    Bytes out(std::size_t(f.width) * f.height * 4);
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(f.width * 4), 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, int(f.height), dst, dstStride);
    sws_freeContext(sws);
    return out;
}

// Largest channel difference over the pixels where `counts` holds.
template<class Filter>
int maxDifference(const Bytes& a, const Bytes& b, std::uint32_t w, std::uint32_t h, Filter counts) {
    int worst = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (!counts(x, y)) {
                continue;
            }
            for (int ch = 0; ch < 4; ++ch) {
                const std::size_t i = (std::size_t(y) * w + x) * 4 + ch;
                worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
            }
        }
    }
    return worst;
}

TEST_F(ImageProcessingTest, ConversionMatchesTheReferences) {
    enum class Layout { NV12, YUY2, Planes, SignedPlanes, ThreePlanes };
    struct Case {
        const char* name;
        Layout layout;
        std::uint32_t width, height, pad, selector, linear;
        int swscaleColorspace; // 0: no libswscale comparison (its matrices are not the selector's)
    };
    const Case cases[] = {
        {"NV12 BT.601 limited", Layout::NV12, 64, 48, 0, 1, 0, SWS_CS_ITU601},
        {"NV12 BT.709 limited, odd size, padded rows", Layout::NV12, 37, 23, 11, 5, 0, SWS_CS_ITU709},
        {"NV12 selector 3 is BT.709 limited, linear", Layout::NV12, 64, 32, 4, 3, 1, SWS_CS_ITU709},
        {"NV12 BT.601 full range", Layout::NV12, 32, 32, 0, 2, 0, 0},
        {"YUY2 BT.709 limited", Layout::YUY2, 64, 32, 0, 0, 1, SWS_CS_ITU709},
        {"YUY2 BT.601 limited, odd size, padded rows", Layout::YUY2, 35, 19, 8, 1, 0, SWS_CS_ITU601},
        {"R8 + RG8 planes BT.709 full range", Layout::Planes, 33, 17, 0, 4, 0, 0},
        {"R8 + signed RG8 planes BT.601 limited", Layout::SignedPlanes, 32, 16, 0, 1, 0, 0},
        {"Y, Cb and Cr planes BT.709 limited, odd size", Layout::ThreePlanes, 37, 23, 1, 5, 0, SWS_CS_ITU709},
        {"Y, Cb and Cr planes BT.601 limited, linear", Layout::ThreePlanes, 64, 32, 0, 1, 1, SWS_CS_ITU601},
        {"Y, Cb and Cr planes BT.709 full range", Layout::ThreePlanes, 33, 17, 1, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ERHIFormat format = c.layout == Layout::YUY2 ? ERHIFormat::YUY2 : ERHIFormat::NV12;
        const Frame f = makeFrame(format, c.width, c.height, c.pad, c.width * 31 + c.height);
        // Three planes read chroma centred on 128, as the signed image does.
        const bool signedChroma = c.layout == Layout::SignedPlanes || c.layout == Layout::ThreePlanes;
        Bytes packed;
        ConvertInput input;
        std::vector<ResourceHandle> images;
        if (c.layout == Layout::NV12) {
            packed = packNV12(f);
            images.push_back(createImage(ERHIFormat::NV12, f.width, f.height, packed, f.rowPitch));
        } else if (c.layout == Layout::YUY2) {
            packed = packYUY2(f);
            images.push_back(createImage(ERHIFormat::YUY2, f.width, f.height, packed, f.rowPitch));
        } else if (c.layout == Layout::ThreePlanes) {
            // libswscale reads the same samples interleaved.
            packed = packNV12(f);
            const std::uint32_t cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
            images.push_back(createImage(ERHIFormat::R8_UNORM, f.width, f.height, f.y, f.width));
            images.push_back(createImage(ERHIFormat::R8_UNORM, cw, ch, f.cb, cw));
            images.push_back(createImage(ERHIFormat::R8_UNORM, cw, ch, f.cr, cw));
        } else {
            images.push_back(createImage(ERHIFormat::R8_UNORM, f.width, f.height, f.y, f.width));
            images.push_back(createImage(signedChroma ? ERHIFormat::RG8_SNORM : ERHIFormat::RG8_UNORM,
                                         (f.width + 1) / 2, (f.height + 1) / 2, packChroma(f, signedChroma),
                                         ((f.width + 1) / 2) * 2));
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            input.planes[i] = images[i];
        }
        input.source = {0, 0, std::int32_t(f.width), std::int32_t(f.height)};
        input.linearFilter = c.linear;
        input.colorMatrix = c.selector;
        ImageProcessingJobId job = 0;
        ASSERT_NE(convert->createConvertJob(job, input), kImageProcessingNoJob);
        bool hasContent = false;
        const Bytes gpu = runJob(job, f.width, f.height, &hasContent);
        EXPECT_TRUE(hasContent);

        const auto settled = [&](std::uint32_t x, std::uint32_t y) {
            return c.linear == 0 || chromaSettled(f, x, y);
        };
        EXPECT_LE(
            maxDifference(gpu, referenceConvert(f, c.selector, signedChroma), f.width, f.height, settled), 1);
        if (c.swscaleColorspace != 0) {
            const auto interior = [&](std::uint32_t x, std::uint32_t y) { return chromaSettled(f, x, y); };
            EXPECT_LE(maxDifference(gpu, swscaleConvert(f, packed, c.swscaleColorspace), f.width, f.height,
                                    interior),
                      2);
        }
        if (c.layout == Layout::ThreePlanes) {
            // The same picture as from luma and the chroma interleaved into a signed image (where the
            // chroma is not blended across samples: the software GPU blends 8-bit samples in 8 bits and
            // signed ones in floating point).
            ConvertInput interleaved = input;
            interleaved.planes[1] = createImage(ERHIFormat::RG8_SNORM, (f.width + 1) / 2, (f.height + 1) / 2,
                                                packChroma(f, true), ((f.width + 1) / 2) * 2);
            interleaved.planes[2] = {};
            ImageProcessingJobId signedJob = 0;
            ASSERT_NE(convert->createConvertJob(signedJob, interleaved), kImageProcessingNoJob);
            const Bytes fromSigned = runJob(signedJob, f.width, f.height);
            EXPECT_EQ(maxDifference(gpu, fromSigned, f.width, f.height, settled), 0);
            destroy(interleaved.planes[1]);
        }
        for (ResourceHandle image : images) {
            destroy(image);
        }
    }
}

TEST_F(ImageProcessingTest, SourceRectangleSelectsTheCrop) {
    // A 32 × 32 image whose pixels encode their own position; the blit and the conversion of an NV12 frame
    // both read (8, 4)-(24, 20) into a 16 × 16 target, and a reversed rectangle reads the whole image.
    Bytes rgba(32 * 32 * 4);
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            std::uint8_t* p = &rgba[(y * 32 + x) * 4];
            p[0] = std::uint8_t(x * 8);
            p[1] = std::uint8_t(y * 8);
            p[2] = 77;
            p[3] = 255;
        }
    }
    const ResourceHandle source = createImage(ERHIFormat::RGBA8_UNORM, 32, 32, rgba, 128);
    struct Case {
        ImageProcessingRect rect;
        std::uint32_t firstX, firstY, step;
    };
    for (const Case& c : {Case{{8, 4, 24, 20}, 8, 4, 1}, Case{{-1, 0, -5, 10}, 0, 0, 2}}) {
        ImageProcessingJobId job = 0;
        ASSERT_NE(blit->createBlitJob(job, {source, {}, c.rect, 0}), kImageProcessingNoJob);
        const Bytes out = runJob(job, 16, 16);
        for (std::uint32_t y = 0; y < 16; y += 5) {
            for (std::uint32_t x = 0; x < 16; x += 5) {
                const std::uint8_t* p = &out[(y * 16 + x) * 4];
                // Point sampling reads the texel under the output pixel's centre.
                EXPECT_EQ(p[0], (c.firstX + (2 * x + 1) * c.step / 2) * 8) << x << "," << y;
                EXPECT_EQ(p[1], (c.firstY + (2 * y + 1) * c.step / 2) * 8) << x << "," << y;
                EXPECT_EQ(p[2], 77);
            }
        }
    }
    destroy(source);
}

// Focus peaking: a frame that is dark on the left and bright on the right shows the highlight along the
// edge and the plain picture away from it.
TEST_F(ImageProcessingTest, FocusPeakingPaintsTheEdge) {
    constexpr std::uint32_t w = 32, h = 16;
    Frame f = makeFrame(ERHIFormat::NV12, w, h, 0, 1);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            f.y[y * w + x] = x < w / 2 ? 20 : 230;
        }
    }
    std::fill(f.cb.begin(), f.cb.end(), 128);
    std::fill(f.cr.begin(), f.cr.end(), 128);
    const Bytes nv12 = packNV12(f);
    Bytes rgba(w * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        std::fill_n(&rgba[i * 4], 3, f.y[i]);
        rgba[i * 4 + 3] = 255;
    }
    // NV12, RGBA, and Y, Cb and Cr in images of their own.
    const std::vector<std::vector<ResourceHandle>> frames = {
        {createImage(ERHIFormat::NV12, w, h, nv12, w)},
        {createImage(ERHIFormat::RGBA8_UNORM, w, h, rgba, w * 4)},
        {createImage(ERHIFormat::R8_UNORM, w, h, f.y, w),
         createImage(ERHIFormat::R8_UNORM, w / 2, h / 2, f.cb, w / 2),
         createImage(ERHIFormat::R8_UNORM, w / 2, h / 2, f.cr, w / 2)}};
    const FocusPeakingColor green{0, 1, 0};
    for (const std::vector<ResourceHandle>& frame : frames) {
        ConvertInput input;
        std::copy(frame.begin(), frame.end(), input.planes);
        input.source = {0, 0, w, h};
        input.colorMatrix = 2;
        ImageProcessingJobId job = 0;
        ASSERT_NE(convert->createFocusPeakingJob(job, input, green), kImageProcessingNoJob);
        const Bytes out = runJob(job, w, h);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = &out[(y * w + x) * 4];
                const bool onEdge = x == w / 2 - 1 || x == w / 2;
                if (onEdge) {
                    EXPECT_TRUE(p[0] == 0 && p[1] == 255 && p[2] == 0) << "edge pixel " << x << "," << y;
                } else {
                    const int expected = x < w / 2 ? 20 : 230;
                    EXPECT_NEAR(p[1], expected, 1) << "plain pixel " << x << "," << y;
                    EXPECT_NEAR(p[0], expected, 1);
                }
            }
        }
    }
    // YUY2 has no focus-peaking program: the draw is skipped and the target is not taken as converted.
    const Frame yuy2 = makeFrame(ERHIFormat::YUY2, 8, 8, 0, 2);
    const ResourceHandle packed = createImage(ERHIFormat::YUY2, 8, 8, packYUY2(yuy2), yuy2.rowPitch);
    ConvertInput input;
    input.planes[0] = packed;
    input.source = {0, 0, 8, 8};
    ImageProcessingJobId job = 0;
    ASSERT_NE(convert->createFocusPeakingJob(job, input, green), kImageProcessingNoJob);
    bool hasContent = true;
    const Bytes out = runJob(job, 8, 8, &hasContent);
    EXPECT_FALSE(hasContent);
    EXPECT_EQ(out[0], 255) << "the target keeps its clear colour (1, 0, 0, 1)";
    EXPECT_EQ(out[1], 0);
    for (const std::vector<ResourceHandle>& frame : frames) {
        for (ResourceHandle image : frame) {
            destroy(image);
        }
    }
    destroy(packed);
}

// --- dewarp ---

// A source whose red and green channels encode the texel position, so that a read-back pixel tells where
// the shader sampled.
constexpr std::uint32_t kSourceSize = 256;

ResourceHandle createPositionImage() {
    Bytes rgba(kSourceSize * kSourceSize * 4);
    for (std::uint32_t y = 0; y < kSourceSize; ++y) {
        for (std::uint32_t x = 0; x < kSourceSize; ++x) {
            std::uint8_t* p = &rgba[(y * kSourceSize + x) * 4];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 0;
            p[3] = 255;
        }
    }
    return testing_support::GlRenderTest::createImage(ERHIFormat::RGBA8_UNORM, kSourceSize, kSourceSize, rgba,
                                                      kSourceSize * 4);
}

DewarpLensTable equidistantTable(float scale, std::uint32_t hash) {
    DewarpLensTable table;
    for (std::uint32_t i = 0; i < kDewarpLensTableSize; ++i) {
        table.entries[i] = scale * float(i) / 256.0f;
    }
    table.hash = hash;
    return table;
}

DewarpVirtualPTZParams vptzParams(ResourceHandle source, const DewarpLensTable& table) {
    DewarpVirtualPTZParams p;
    p.source = source;
    p.sourceRect = {0, 0, std::int32_t(kSourceSize), std::int32_t(kSourceSize)};
    const float lens[14] = {0.5f, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    std::copy_n(lens, 14, p.lens);
    p.centre = {0.3f, 0.2f, 1.0f, 0};
    p.right = {1.0f, 0, 0, 0};
    p.up = {0, 1.0f, 0, 0};
    p.table = table;
    return p;
}

// Where the output pixel (x, y) of an n × n view read the source, against the mapping at its centre.
template<class Map>
void expectSampledLike(const Bytes& out, std::uint32_t n, Map map) {
    int checked = 0;
    for (std::uint32_t y = 2; y < n; y += 5) {
        for (std::uint32_t x = 2; x < n; x += 5) {
            float u = 0, v = 0;
            if (!map((x + 0.5f) / n, (y + 0.5f) / n, u, v) || u < 0.02f || u > 0.98f || v < 0.02f ||
                v > 0.98f) {
                continue;
            }
            const std::uint8_t* p = &out[(y * n + x) * 4];
            EXPECT_NEAR(p[0], u * kSourceSize - 0.5f, 1.5f) << "pixel " << x << "," << y;
            EXPECT_NEAR(p[1], v * kSourceSize - 0.5f, 1.5f) << "pixel " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

TEST_F(ImageProcessingTest, DewarpMappingsKnownPoints) {
    DewarpVirtualPTZParams p;
    const float lens[14] = {1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    std::copy_n(lens, 14, p.lens);
    p.table = equidistantTable(1.0f, 1);
    p.centre = {0, 0, 1, 0};
    p.right = {2, 0, 0, 0};
    p.up = {0, 2, 0, 0};
    float u = 0, v = 0;
    ASSERT_TRUE(dewarpVirtualPTZMap(p, 1.0f, 0.5f, u, v));
    EXPECT_NEAR(u, 0.75f, 1e-5f);
    EXPECT_NEAR(v, 0.5f, 1e-5f);
    EXPECT_FALSE(dewarpVirtualPTZMap(p, 0.5f, 0.5f, u, v)) << "the optical axis has no direction";

    DewarpPanoramaParams q;
    const float qlens[4] = {0.5f, 1, 0, 0};
    const float view[5] = {1, 0.5f, 0.5f, 1, 1};
    std::copy_n(qlens, 4, q.lens);
    std::copy_n(view, 5, q.view);
    dewarpPanorama180Map(q, 1.0f, 0.5f, u, v);
    EXPECT_NEAR(u, 1.0f, 1e-5f);
    EXPECT_NEAR(v, 0.5f, 1e-5f);
    dewarpPanorama180Map(q, 0.5f, 0.5f, u, v);
    EXPECT_NEAR(u, 0.5f, 1e-5f);
    EXPECT_NEAR(v, 0.5f, 1e-5f);
}

TEST_F(ImageProcessingTest, DewarpViewsMatchTheMappingAtSampledPixels) {
    const ResourceHandle source = createPositionImage();
    constexpr std::uint32_t n = 64;
    {
        SCOPED_TRACE("virtual PTZ");
        const DewarpVirtualPTZParams p = vptzParams(source, equidistantTable(0.9f, 7));
        ImageProcessingJobId job = 0;
        ASSERT_NE(dewarp->createVirtualPTZJob(job, p), kImageProcessingNoJob);
        expectSampledLike(runJob(job, n, n), n, [&](float s, float t, float& u, float& v) {
            return dewarpVirtualPTZMap(p, s, t, u, v);
        });
    }
    for (std::uint32_t mount : {0u, 2u}) {
        SCOPED_TRACE(mount == 0 ? "180-degree panorama" : "360-degree panorama");
        DewarpPanoramaParams p;
        p.source = source;
        p.sourceRect = {0, 0, std::int32_t(kSourceSize), std::int32_t(kSourceSize)};
        const float lens[4] = {0.45f, 1.0f, 0.01f, -0.02f};
        const float view[5] = {0.8f, 0.1f, 0.5f, mount == 0 ? 1.0f : -1.0f, 0.9f};
        std::copy_n(lens, 4, p.lens);
        std::copy_n(view, 5, p.view);
        p.mountMode = mount;
        p.table = equidistantTable(1.0f, 3);
        ImageProcessingJobId job = 0;
        ASSERT_NE(dewarp->createPanoramaJob(job, p), kImageProcessingNoJob);
        expectSampledLike(runJob(job, n, n), n, [&](float s, float t, float& u, float& v) {
            if (mount == 0) {
                dewarpPanorama180Map(p, s, t, u, v);
            } else {
                dewarpPanorama360Map(p, s, t, u, v);
            }
            return true;
        });
    }
    destroy(source);
}

// Two fisheye cameras in one batch: each view is drawn with its own lens table, also when the tables'
// hashes are 0 or when the shared table image was invalidated.
TEST_F(ImageProcessingTest, EachDewarpJobOfABatchSeesItsOwnLensTable) {
    const ResourceHandle source = createPositionImage();
    constexpr std::uint32_t n = 48;
    struct Case {
        std::uint32_t hashA, hashB;
        bool invalidate;
    };
    for (const Case& c : {Case{11, 12, false}, Case{0, 0, false}, Case{11, 11, true}}) {
        const DewarpVirtualPTZParams a = vptzParams(source, equidistantTable(0.6f, c.hashA));
        DewarpVirtualPTZParams b = vptzParams(source, equidistantTable(1.2f, c.hashB));
        if (c.hashA == c.hashB && c.hashA != 0) {
            b.table = a.table; // one camera: the same table under the same hash
        }
        if (c.invalidate) {
            dewarp->invalidateLensTable();
        }
        const ResourceHandle images[] = {createTargetImage(n, n), createTargetImage(n, n)};
        ImageProcessingTarget* targets[] = {framework->createRenderTarget(images[0], 0),
                                            framework->createRenderTarget(images[1], 0)};
        ImageProcessingJobId job = 0;
        dewarp->createVirtualPTZJob(job, a);
        framework->queueJob(job, targets[0], {0, 0, n, n}, 0);
        dewarp->createVirtualPTZJob(job, b);
        framework->queueJob(job, targets[1], {0, 0, n, n}, 0);
        framework->processInputs();
        const DewarpVirtualPTZParams* params[] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            expectSampledLike(readRGBA(images[i], n, n), n, [&](float s, float t, float& u, float& v) {
                return dewarpVirtualPTZMap(*params[i], s, t, u, v);
            });
            framework->destroyRenderTarget(targets[i]);
            destroy(images[i]);
        }
    }
    destroy(source);
}

// A picture of four layers, as the video view keeps while it dewarps: one conversion fills every layer
// with what a one-layer picture gets (a layer left out would keep the target's red clear colour), and a
// dewarp view reads the layered picture as it reads the one-layer one, not as black.
TEST_F(ImageProcessingTest, AJobFillsEveryLayerAndDewarpViewsReadTheLayeredPicture) {
    constexpr std::uint32_t w = 64, h = 48, layers = 4;
    const Frame f = makeFrame(ERHIFormat::NV12, w, h, 0, 5);
    const ResourceHandle frame = createImage(ERHIFormat::NV12, w, h, packNV12(f), f.rowPitch);
    ConvertInput input;
    input.planes[0] = frame;
    input.source = {0, 0, std::int32_t(w), std::int32_t(h)};
    input.colorMatrix = 1;
    const ResourceHandle pictures[] = {createTargetImage(w, h), createLayeredImage(w, h, layers)};
    ImageDescriptor layered;
    ASSERT_TRUE(rsGetImageDescriptor(pictures[1], &layered));
    EXPECT_EQ(layered.desc.layerCount, layers);
    for (const ResourceHandle picture : pictures) {
        ImageProcessingTarget* target = framework->createRenderTarget(picture, kImageProcessingTargetClear);
        ImageProcessingJobId job = 0;
        ASSERT_NE(convert->createConvertJob(job, input), kImageProcessingNoJob);
        framework->queueJob(job, target, {0, 0, std::int32_t(w), std::int32_t(h)}, 0);
        framework->processInputs();
        framework->destroyRenderTarget(target);
    }
    const Bytes flat = readRGBA(pictures[0], w, h);
    const Bytes all = testing_support::readImageRows(pictures[1], w * 4, h * layers);
    const auto everywhere = [](std::uint32_t, std::uint32_t) { return true; };
    for (std::uint32_t layer = 0; layer < layers; ++layer) {
        const Bytes one(all.begin() + std::ptrdiff_t(layer * flat.size()),
                        all.begin() + std::ptrdiff_t((layer + 1) * flat.size()));
        EXPECT_EQ(maxDifference(one, flat, w, h, everywhere), 0) << "layer " << layer;
    }

    constexpr std::uint32_t n = 32;
    Bytes views[2];
    for (int i = 0; i < 2; ++i) {
        DewarpVirtualPTZParams p = vptzParams(pictures[i], equidistantTable(0.9f, 0));
        p.sourceRect = {0, 0, std::int32_t(w), std::int32_t(h)};
        ImageProcessingJobId job = 0;
        ASSERT_NE(dewarp->createVirtualPTZJob(job, p), kImageProcessingNoJob);
        views[i] = runJob(job, n, n);
    }
    EXPECT_EQ(maxDifference(views[1], views[0], n, n, everywhere), 0);
    EXPECT_TRUE(std::any_of(views[1].begin(), views[1].end(), [](std::uint8_t b) {
        return b > 40 && b < 250;
    })) << "the view holds the picture";
    for (const ResourceHandle image : {frame, pictures[0], pictures[1]}) {
        destroy(image);
    }
}

// Without shader libraries every stage fails visibly: its targets are not taken as holding a picture.
class ImageProcessingWithoutShaders : public ImageProcessingTest {
protected:
    const char* shaderFolder() const override { return folder.c_str(); }
    std::string folder = makeFolder();
    static std::string makeFolder() {
        std::string pattern = "/tmp/kv-noshaders-XXXXXX";
        return ::mkdtemp(pattern.data());
    }
    ~ImageProcessingWithoutShaders() override { ::rmdir(folder.c_str()); }
};

TEST_F(ImageProcessingWithoutShaders, TargetsStayWithoutContent) {
    const Bytes rgba(8 * 8 * 4, 0x40);
    const ResourceHandle source = createImage(ERHIFormat::RGBA8_UNORM, 8, 8, rgba, 32);
    ImageProcessingJobId jobs[3] = {};
    blit->createBlitJob(jobs[0], {source, {}, {0, 0, 8, 8}, 1});
    ConvertInput input;
    input.planes[0] = source;
    input.source = {0, 0, 8, 8};
    convert->createFocusPeakingJob(jobs[1], input, {1, 1, 0});
    DewarpPanoramaParams pano;
    pano.source = source;
    dewarp->createPanoramaJob(jobs[2], pano);
    for (ImageProcessingJobId job : jobs) {
        ASSERT_NE(job, kImageProcessingNoJob);
        bool hasContent = true;
        const Bytes out = runJob(job, 8, 8, &hasContent);
        EXPECT_FALSE(hasContent);
        EXPECT_EQ(out[0], 255) << "cleared to (1, 0, 0, 1)";
    }
    destroy(source);
}

} // namespace
