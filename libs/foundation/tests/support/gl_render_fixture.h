#pragma once

// A render system on the headless OpenGL device (EGL, llvmpipe) that loads the program's own shader
// libraries, with helpers to create images and read them back.

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "support/image_readback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testing_support {

class GlRenderTest : public ::testing::Test {
public:
    // The folder whose libraries the render system loads; a test of missing programs passes an empty one.
    virtual const char* shaderFolder() const { return KV_RENDER_SHADER_DIR; }

    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaderFolder();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        ASSERT_NE(rs, nullptr);
    }
    void TearDown() override {
        gfx::rsExecute();
        gfx::rsDestroyRenderSystem(rs);
    }

    // An image with tightly packed rows (or rows of rowPitch bytes), NV12 planes one after the other.
    static gfx::ResourceHandle createImage(gfx::ERHIFormat format, std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::uint8_t>& pixels, std::uint32_t rowPitch,
                                           std::uint32_t usage = gfx::kRHITextureUsageSampled) {
        gfx::ImageDescriptor desc;
        desc.desc.format = format;
        desc.desc.width = width;
        desc.desc.height = height;
        desc.desc.usage = usage;
        gfx::RHISubresourceData data;
        data.data = pixels.data();
        data.byteSize = pixels.size();
        data.rowPitch = rowPitch;
        data.slicePitch = pixels.size();
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        const gfx::ResourceHandle h = gfx::rsCreateImage(ctx, desc, pixels.empty() ? nullptr : &data, 1);
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    static gfx::ResourceHandle createTargetImage(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t mips = 1) {
        gfx::ImageDescriptor desc;
        desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        desc.desc.width = width;
        desc.desc.height = height;
        desc.desc.mipCount = mips;
        desc.desc.usage = gfx::kRHITextureUsageSampled | gfx::kRHITextureUsageRenderTarget;
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        const gfx::ResourceHandle h = gfx::rsCreateImage(ctx, desc, nullptr, 0);
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    static void destroy(gfx::ResourceHandle h) { EXPECT_TRUE(gfx::rsDestroyResources(1, &h)); }

    // RGBA8 pixels of mip 0, tightly packed; executes the commit queue first.
    static std::vector<std::uint8_t> readRGBA(gfx::ResourceHandle image, std::uint32_t width,
                                              std::uint32_t height) {
        return readImageRows(image, width * 4, height);
    }

    gfx::RenderSystem* rs = nullptr;
};

} // namespace testing_support
