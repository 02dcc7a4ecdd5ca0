#pragma once

// A render system over the recording fake device, with a private shader folder.

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "support/fake_rhi.h"
#include "support/shlb_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-render-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& name, const shlb::Bytes& bytes) const {
        const std::string full = path + "/" + name;
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return full;
    }
    std::string path;
};

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_rhi::reset();
        prepareShaderFolder();
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = dir.path.c_str();
        desc.backend = &fake_rhi::backend();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        ASSERT_NE(rs, nullptr);
    }
    void TearDown() override {
        gfx::rsDestroyRenderSystem(rs);
        EXPECT_EQ(fake_rhi::state().liveObjects, 0) << "RHI objects outlived the render system";
        EXPECT_EQ(fake_rhi::state().overruns, 0) << "a buffer was written past its end";
    }
    // Fixtures that need shader libraries at start-up write them here.
    virtual void prepareShaderFolder() {}

    gfx::ResourceHandle createShader(const shlb::Shader& shader) {
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        const shlb::Bytes record = shlb::shaderRecord(shader);
        const gfx::ResourceHandle h = gfx::rsCreateShader(ctx, record.data());
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    gfx::ResourceHandle createBuffer(std::uint64_t size, const void* data = nullptr, std::uint32_t type = 0) {
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        gfx::BufferDescriptor desc;
        desc.type = type;
        desc.sizeInBytes = size;
        desc.initialData = data;
        const gfx::ResourceHandle h = gfx::rsCreateBuffer(ctx, desc);
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    gfx::ResourceHandle createImage(std::uint32_t width, std::uint32_t height) {
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        gfx::ImageDescriptor desc;
        desc.desc.format = gfx::ERHIFormat::RGBA8_UNORM;
        desc.desc.width = width;
        desc.desc.height = height;
        const gfx::ResourceHandle h = gfx::rsCreateImage(ctx, desc, nullptr, 0);
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    gfx::ResourceHandle createFrameBuffer(gfx::ResourceHandle color) {
        gfx::ResourceContext* ctx = gfx::rsAcquireResourceContext();
        gfx::FrameBufferDescription desc;
        desc.colorAttachmentCount = 1;
        desc.colorAttachments[0].image = color;
        const gfx::ResourceHandle h = gfx::rsCreateFrameBuffer(ctx, desc);
        EXPECT_TRUE(gfx::rsCommitResourceContext(ctx));
        return h;
    }

    static gfx::DrawCall draw(gfx::ResourceHandle shader, std::uint32_t firstVertex,
                              std::uint32_t count = 3) {
        gfx::DrawCall d;
        d.shader = shader;
        d.firstElement = firstVertex;
        d.elementCount = count;
        return d;
    }

    // firstVertex of every executed draw, in execution order.
    static std::vector<std::uint64_t> drawOrder() {
        std::vector<std::uint64_t> order;
        for (const fake_rhi::Call& c : fake_rhi::state().calls) {
            if (c.op == fake_rhi::Op::Draw || c.op == fake_rhi::Op::DrawIndexed) {
                order.push_back(c.a[0]);
            }
        }
        return order;
    }

    TempDir dir;
    gfx::RenderSystem* rs = nullptr;
};

} // namespace testing_support
