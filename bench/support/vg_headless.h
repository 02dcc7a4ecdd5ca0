#pragma once

// The vector renderer on the render system's OpenGL device (headless EGL), with one off-screen surface of
// the given size to draw frames into. Benchmarks keep one per process; KV_RENDER_SHADER_DIR names the
// folder of the packed shader libraries.

#include "gfx/render_system.h"
#include "vg_rs/adapter.h"

#include <cstdint>
#include <cstdlib>

namespace bench_support {

struct VgHeadless {
    VgHeadless(const char* shaderFolder, std::uint32_t width, std::uint32_t height) {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaderFolder;
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        renderer = vg_rs::createRenderer();
        vg_rs::initialize(renderer);
        vg_rs::beginFrame(nullptr, 1.0f);
        surface = vg_rs::createSurface(width, height, 0);
        vg_rs::endFrame(nullptr);
        gfx::rsExecute();
    }
    gfx::RenderSystem* rs;
    vg_rs::Renderer* renderer;
    vg_rs::Surface surface;
};

} // namespace bench_support
