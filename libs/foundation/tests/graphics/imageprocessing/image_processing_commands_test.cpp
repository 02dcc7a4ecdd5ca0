// What the image processing stages ask of the device, over the recording fake device: passes, viewports,
// mipmaps, the constant blocks byte for byte, and lens table uploads.

#include "support/fake_rhi.h"
#include "support/render_test_support.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace gfx;
using testing_support::fake_rhi::Op;

class Commands : public testing_support::RenderSystemTest {
protected:
    void prepareShaderFolder() override {
        std::vector<testing_support::shlb::Shader> shaders;
        for (const char* name : {"nv12_to_rgb", "yuy2_to_rgb", "focuspeeking_nv1", "focuspeeking_rgb",
                                 "blit_rgba", "dewarp_vptz", "dewarp_pano180", "dewarp_pano360"}) {
            shaders.push_back(testing_support::shlb::simpleShader(name));
        }
        dir.write("imageprocessing.shlb",
                  testing_support::shlb::libraryFile({{testing_support::shlb::kGles, shaders}}));
    }
    void SetUp() override {
        RenderSystemTest::SetUp();
        framework = createImageProcessingRHI(nullptr, nullptr);
        convert = createImageProcessingConvertRHI(nullptr, framework);
        dewarp = createImageProcessingDewarpRHI(nullptr, framework);
    }
    void TearDown() override {
        destroyImageProcessingDewarp(dewarp);
        destroyImageProcessingConvert(convert);
        destroyImageProcessing(framework);
        RenderSystemTest::TearDown();
    }

    ResourceHandle image(ERHIFormat format, std::uint32_t w, std::uint32_t h) {
        ResourceContext* ctx = rsAcquireResourceContext();
        ImageDescriptor desc;
        desc.desc.format = format;
        desc.desc.width = w;
        desc.desc.height = h;
        const ResourceHandle handle = rsCreateImage(ctx, desc, nullptr, 0);
        EXPECT_TRUE(rsCommitResourceContext(ctx));
        return handle;
    }

    // The bytes of constant buffer binding 0 of every draw, in execution order.
    static std::vector<std::vector<float>> drawnConstants() {
        std::vector<std::vector<float>> out;
        const std::vector<testing_support::fake_rhi::Call> calls = testing_support::fake_rhi::state().calls;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op != Op::Draw) {
                continue;
            }
            for (std::size_t j = i; j-- > 0;) {
                if (calls[j].op == Op::SetBuffers && calls[j].a[0] == kRHIStagePixel) {
                    const auto* buffer = reinterpret_cast<const RHIBuffer*>(calls[j].a[2]);
                    std::vector<float> values(calls[j].a[4] / 4);
                    std::memcpy(values.data(),
                                testing_support::fake_rhi::fakeRecord(buffer)->bytes.data() + calls[j].a[3],
                                values.size() * 4);
                    out.push_back(values);
                    break;
                }
            }
        }
        return out;
    }

    ImageProcessing* framework = nullptr;
    ImageProcessingConvert* convert = nullptr;
    ImageProcessingDewarp* dewarp = nullptr;
};

TEST_F(Commands, QueuedJobsDrawInOnePassEachWithTheirViewportAndMipmaps) {
    const ResourceHandle frame = image(ERHIFormat::NV12, 1920, 1080);
    const ResourceHandle target = image(ERHIFormat::RGBA8_UNORM, 200, 100);
    ImageProcessingTarget* t = framework->createRenderTarget(target, 0);
    rsExecute();
    testing_support::fake_rhi::state().calls.clear();
    framework->processInputs();
    rsExecute();
    EXPECT_TRUE(testing_support::fake_rhi::callsOf(Op::FrameBufferLoad).empty())
        << "an empty queue records nothing";

    ConvertInput input;
    input.planes[0] = frame;
    input.source = {0, 0, 1920, 1080};
    input.colorMatrix = 1;
    ImageProcessingJobId job = 0;
    convert->createConvertJob(job, input);
    framework->queueJob(job, t, {10, 20, 110, 70}, kImageProcessingGenerateMips);
    framework->processInputs();
    rsExecute();
    const auto viewports = testing_support::fake_rhi::callsOf(Op::SetViewport);
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back().a[0], 10u);
    EXPECT_EQ(viewports.back().a[1], 20u);
    EXPECT_EQ(viewports.back().a[2], 100u);
    EXPECT_EQ(viewports.back().a[3], 50u);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::GenerateMips).size(), 1u)
        << "also for a target of one mip level";
    EXPECT_TRUE(framework->hasTargetContent(t));

    // The NV12 block of selector 1: texture rectangle, chroma adjustment, BT.601 limited rows, pixel widths.
    const std::vector<std::vector<float>> blocks = drawnConstants();
    ASSERT_EQ(blocks.size(), 1u);
    const float expected[24] = {0,
                                0,
                                1,
                                1,
                                1,
                                1,
                                -0.5f,
                                -0.5f,
                                1.1643828f,
                                0,
                                1.5960274f,
                                -0.072753906f,
                                1.1643828f,
                                -0.39176172f,
                                -0.81296873f,
                                -0.072753906f,
                                1.1643828f,
                                2.0172305f,
                                0,
                                -0.072753906f,
                                2.0f / 1920,
                                1.0f / 1920,
                                0,
                                0};
    ASSERT_GE(blocks[0].size(), 24u);
    EXPECT_EQ(std::memcmp(blocks[0].data(), expected, sizeof(expected)), 0);
    framework->destroyRenderTarget(t);
    const ResourceHandle handles[] = {frame, target};
    ASSERT_TRUE(rsDestroyResources(2, handles));
}

TEST_F(Commands, SelectorsAndFocusPeakingBlocks) {
    const ResourceHandle nv12 = image(ERHIFormat::NV12, 64, 32);
    const ResourceHandle rgba = image(ERHIFormat::RGBA8_UNORM, 64, 32);
    const ResourceHandle target = image(ERHIFormat::RGBA8_UNORM, 64, 32);
    ImageProcessingTarget* t = framework->createRenderTarget(target, 0);
    ConvertInput input;
    input.planes[0] = nv12;
    input.source = {0, 0, 64, 32};
    ImageProcessingJobId job = 0;
    for (std::uint32_t selector : {0u, 3u, 5u}) {
        input.colorMatrix = selector;
        convert->createConvertJob(job, input);
        framework->queueJob(job, t, {0, 0, 64, 32}, 0);
    }
    input.planes[0] = rgba;
    convert->createFocusPeakingJob(job, input, {0.25f, 0.5f, 0.75f});
    framework->queueJob(job, t, {0, 0, 64, 32}, 0);
    rsExecute();
    testing_support::fake_rhi::state().calls.clear();
    framework->processInputs();
    rsExecute();
    const std::vector<std::vector<float>> blocks = drawnConstants();
    ASSERT_EQ(blocks.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(blocks[i][10], 1.7927421f) << "BT.709 limited for selector " << i;
    }
    const float focus[8] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f / 64, 1.0f / 32, 0, 0};
    EXPECT_EQ(std::memcmp(blocks[3].data() + 20, focus, sizeof(focus)), 0);
    framework->destroyRenderTarget(t);
    const ResourceHandle handles[] = {nv12, rgba, target};
    ASSERT_TRUE(rsDestroyResources(3, handles));
}

TEST_F(Commands, LensTablesUploadOnlyWhenTheyChange) {
    const ResourceHandle source = image(ERHIFormat::RGBA8_UNORM, 1280, 960);
    const ResourceHandle target = image(ERHIFormat::RGBA8_UNORM, 32, 32);
    ImageProcessingTarget* t = framework->createRenderTarget(target, 0);
    DewarpVirtualPTZParams p;
    p.source = source;
    p.sourceRect = {160, 0, 1120, 960};
    p.table.hash = 42;
    const auto uploadsOf = [&](std::vector<DewarpVirtualPTZParams> jobs, bool invalidate) {
        if (invalidate) {
            dewarp->invalidateLensTable();
        }
        for (const DewarpVirtualPTZParams& params : jobs) {
            ImageProcessingJobId job = 0;
            dewarp->createVirtualPTZJob(job, params);
            framework->queueJob(job, t, {0, 0, 32, 32}, 0);
        }
        rsExecute();
        testing_support::fake_rhi::state().calls.clear();
        framework->processInputs();
        rsExecute();
        return testing_support::fake_rhi::callsOf(Op::TextureUpdate).size() +
               testing_support::fake_rhi::callsOf(Op::CreateTexture).size();
    };
    EXPECT_EQ(uploadsOf({p, p}, false), 1u) << "two jobs of one camera: one upload";
    EXPECT_EQ(uploadsOf({p}, false), 0u) << "the table is still there";
    EXPECT_EQ(uploadsOf({p}, true), 1u) << "after invalidateLensTable";
    DewarpVirtualPTZParams other = p;
    other.table.hash = 43;
    EXPECT_EQ(uploadsOf({p, other}, false), 1u) << "the second camera's table goes into an image of its own";
    DewarpVirtualPTZParams unhashed = p;
    unhashed.table.hash = 0;
    EXPECT_EQ(uploadsOf({unhashed}, false), 1u) << "hash 0 always uploads";

    const std::vector<std::vector<float>> blocks = drawnConstants();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FLOAT_EQ(blocks[0][32], 0.125f);
    EXPECT_FLOAT_EQ(blocks[0][33], 0.0f);
    EXPECT_FLOAT_EQ(blocks[0][34], 0.75f);
    EXPECT_FLOAT_EQ(blocks[0][35], 1.0f);
    framework->destroyRenderTarget(t);
    const ResourceHandle handles[] = {source, target};
    ASSERT_TRUE(rsDestroyResources(2, handles));
}

} // namespace
