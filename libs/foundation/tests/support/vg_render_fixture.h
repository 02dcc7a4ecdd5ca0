#pragma once

// The vector context drawing headless (EGL, llvmpipe) into a surface, read back as RGBA8, and compared with
// stored goldens (tests/data/goldens/<name>.png) or another rasteriser's drawing.
// KV_UPDATE_GOLDENS=1 writes the goldens instead of comparing with them.

#include "gfx/render_system.h"
#include "io/png.h"
#include "support/gl_render_fixture.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

using Pixels = std::vector<std::uint8_t>;

struct Difference {
    int largest = 0;
    double mean = 0;
    int pixelsOver64 = 0;
};

// Per pixel the largest difference of the three colour channels.
inline Difference compare(const Pixels& a, const Pixels& b) {
    Difference d;
    long long sum = 0;
    for (std::size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(a[p + c]) - int(b[p + c])));
        }
        d.largest = std::max(d.largest, worst);
        sum += worst;
        d.pixelsOver64 += worst > 64;
    }
    d.mean = a.empty() ? 0.0 : double(sum) / double(a.size() / 4);
    return d;
}

inline void expectGolden(const Pixels& pixels, std::uint32_t width, std::uint32_t height, const char* name) {
    const std::string path = std::string(KV_TEST_DATA_DIR) + "/goldens/" + name + ".png";
    if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
        ASSERT_EQ(lodepng_encode32_file(path.c_str(), pixels.data(), width, height), 0u);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    io::PNGImage golden = io::decodePNG(nullptr, file.data(), file.size());
    ASSERT_EQ(golden.width, width) << path;
    ASSERT_EQ(golden.height, height);
    const Pixels stored(golden.pixels, golden.pixels + pixels.size());
    io::freePNG(&golden);
    const Difference d = compare(pixels, stored);
    // The same renderer on another machine may round a few edge pixels differently.
    EXPECT_LE(d.pixelsOver64, int(width * height / 200)) << name;
    EXPECT_LT(d.mean, 2.0) << name;
}

class VgRenderTest : public testing_support::GlRenderTest {
protected:
    void SetUp() override {
        GlRenderTest::SetUp();
        renderer = vg_rs::createRenderer();
        vg_rs::initialize(renderer);
        ctx = renderer->context;
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        vg_rs::shutdown(renderer);
        vg_rs::destroyRenderer(renderer);
        GlRenderTest::TearDown();
    }

    // Draws one frame into a fresh width x height surface cleared to white and reads it back.
    Pixels renderSized(std::uint32_t width, std::uint32_t height, float ratio,
                       const std::function<void(vg::Context*)>& scene, vg::FrameCounts* counts = nullptr) {
        vg_rs::beginFrame(renderer, ratio);
        vg_rs::Surface surface = vg_rs::createSurface(width, height, 0);
        const float white[4] = {1, 1, 1, 1};
        std::uint32_t clear[4];
        std::memcpy(clear, white, sizeof clear);
        vg_rs::beginPass(renderer, surface.renderPass, static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height), ratio, clear, false);
        scene(ctx);
        vg_rs::endPass(renderer);
        if (counts != nullptr) {
            *counts = vg::getFrameCounts(ctx);
        }
        return endFrameAndRead(surface, width, height, ratio);
    }

    // Ends the frame, reads the surface back, destroys it and runs one empty frame after it.
    Pixels endFrameAndRead(vg_rs::Surface& surface, std::uint32_t width, std::uint32_t height, float ratio) {
        vg_rs::endFrame(renderer);
        gfx::rsExecute();
        Pixels out = readRGBA(surface.targetTex, width, height);
        vg_rs::destroySurface(surface);
        vg_rs::beginFrame(nullptr, ratio);
        vg_rs::endFrame(nullptr);
        gfx::rsExecute();
        return out;
    }

    vg_rs::Renderer* renderer = nullptr;
    vg::Context* ctx = nullptr;
};

} // namespace testing_support
