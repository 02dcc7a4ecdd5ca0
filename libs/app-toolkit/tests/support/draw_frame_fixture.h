#pragma once

// The drawing and graphics contexts on the headless vector context (EGL, llvmpipe): one frame drawn into a
// fresh surface cleared to white and read back as RGBA8.

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "gfx/resource_context.h"
#include "gfx/rhi/rhi_framebuffer.h"
#include "support/memory_io_manager.h"
#include "support/vg_render_fixture.h"

#include <cstring>
#include <functional>
#include <memory>

namespace testing_support {

class DrawFrameTest : public VgRenderTest {
protected:
    void SetUp() override {
        VgRenderTest::SetUp();
        graphics = std::make_unique<UIGraphicsContextImpl>(renderer, nullptr, &io);
        graphics->initialize();
        draw = std::make_unique<UIDrawContextImpl>(renderer, graphics.get(), nullptr);
    }
    void TearDown() override {
        draw.reset();
        if (graphics != nullptr) {
            graphics->uninitialize();
            graphics.reset();
        }
        VgRenderTest::TearDown();
    }

    // One frame of width x height device pixels at the scale: `before` runs after prepareFrame and before the
    // screen pass (where the window renders its bitmap targets), `scene` inside the screen pass.
    Pixels frame(std::uint32_t width, std::uint32_t height, float scale,
                 const std::function<void(UIDrawContextImpl&)>& scene,
                 const std::function<void(UIDrawContextImpl&)>& before = nullptr) {
        vg_rs::beginFrame(renderer, scale);
        vg_rs::Surface surface = vg_rs::createSurface(width, height, 0);
        draw->prepareFrame(0, width, height, scale);
        if (before) {
            before(*draw);
        }
        beginWhiteScreen(surface.renderPass, width, height);
        draw->setOrigin({0, 0});
        scene(*draw);
        draw->endDraw();
        draw->purgeReleasedImages();
        vg_rs::endFrame(renderer);
        gfx::rsExecute();
        Pixels out = readRGBA(surface.targetTex, width, height);
        vg_rs::destroySurface(surface);
        vg_rs::beginFrame(nullptr, scale);
        vg_rs::endFrame(nullptr);
        gfx::rsExecute();
        return out;
    }

    // The screen pass on the framebuffer at the prepared frame's scale, cleared to white, origin (0, 0).
    void beginWhiteScreen(gfx::ResourceHandle frameBuffer, std::uint32_t width, std::uint32_t height) {
        const float white[4] = {1, 1, 1, 1};
        std::uint32_t clear[4];
        std::memcpy(clear, white, sizeof clear);
        draw->beginDraw(frameBuffer.id, 0, 0, width, height, clear);
        draw->setOrigin({0, 0});
    }

    // A framebuffer on the image that keeps its contents between passes, as the window's does.
    static gfx::ResourceHandle keepingFrameBuffer(gfx::ResourceHandle image) {
        gfx::FrameBufferDescription fb;
        fb.colorAttachmentCount = 1;
        fb.colorAttachments[0].image = image;
        fb.colorAttachments[0].loadAction = gfx::kRHILoadActionLoad;
        fb.colorAttachments[0].storeAction = gfx::kRHIStoreActionStore;
        gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
        const gfx::ResourceHandle frameBuffer = gfx::rsCreateFrameBuffer(resources, fb);
        EXPECT_TRUE(gfx::rsCommitResourceContext(resources));
        return frameBuffer;
    }

    static const std::uint8_t* pixelAt(const Pixels& p, std::uint32_t width, int x, int y) {
        return p.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }

    MemoryIOManager io;
    std::unique_ptr<UIGraphicsContextImpl> graphics;
    std::unique_ptr<UIDrawContextImpl> draw;
};

} // namespace testing_support
