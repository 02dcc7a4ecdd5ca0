// Swap chains in a real SDL window: the test starts its own X server (Xvfb), draws through the swap chain's
// framebuffer, presents, and reads back what the window shows.

#include "support/gl_records.h"
#include "support/rhi_fixture.h"
#include "support/sdl_video_on_xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Bool) that it uses as names.
#include "support/x11_window_pixels.h"

#include <string>
#include <vector>

using namespace gfx;

namespace {

testing_support::XvfbServer g_server;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class RhiSwapChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        std::string error;
        ASSERT_TRUE(testing_support::startSdlVideoOnXvfb(g_server, "320x240x24", &error)) << error;
    }
    static void TearDownTestSuite() { testing_support::stopSdlVideoOnXvfb(g_server); }

    void SetUp() override {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("swap chain", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
        device = rhiCreateDevice(nullptr);
        ASSERT_NE(device, nullptr);
        cmd = rhiGetCommandBuffer(rhiGetCommandContext(device), 0);
        ASSERT_TRUE(testing_support::glRecord(device)->context.isSdl()); // the window's context was adopted
    }

    void TearDown() override {
        rhiDestroyDevice(device);
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
    }

    // Draws red over the top half of the swap chain's back buffer and presents it.
    void drawTopHalfAndPresent(RHISwapChain* swapChain) {
        const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
        RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
        testing_support::beginPass(cmd, rhiSwapChainGetFrameBuffer(swapChain), desc.width, desc.height);
        testing_support::drawColorTriangles(cmd, device, state,
                                            {{-1, 0, 1, 0, 0, 1},
                                             {1, 0, 1, 0, 0, 1},
                                             {1, 1, 1, 0, 0, 1},
                                             {-1, 0, 1, 0, 0, 1},
                                             {1, 1, 1, 0, 0, 1},
                                             {-1, 1, 1, 0, 0, 1}});
        rhiFrameBufferStore(cmd, rhiSwapChainGetFrameBuffer(swapChain));
        rhiSwapChainPresent(swapChain);
        rhiDestroyRenderPipelineState(state);
    }

    // One pass on the swap chain's framebuffer that fills the band between the two heights (-1 bottom, 1 top)
    // with the colour, or draws nothing when the colour is null.
    void passFillingBand(RHISwapChain* swapChain, float from, float to, const float* rgb) {
        const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
        RHIFrameBuffer* frameBuffer = rhiSwapChainGetFrameBuffer(swapChain);
        testing_support::beginPass(cmd, frameBuffer, desc.width, desc.height);
        if (rgb != nullptr) {
            RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
            const float r = rgb[0], g = rgb[1], b = rgb[2];
            testing_support::drawColorTriangles(cmd, device, state,
                                                {{-1, from, r, g, b, 1},
                                                 {1, from, r, g, b, 1},
                                                 {1, to, r, g, b, 1},
                                                 {-1, from, r, g, b, 1},
                                                 {1, to, r, g, b, 1},
                                                 {-1, to, r, g, b, 1}});
            rhiDestroyRenderPipelineState(state);
        }
        rhiFrameBufferStore(cmd, frameBuffer);
    }

    // What the X server shows in the window, rows top first, as 0xRRGGBB.
    std::vector<std::uint32_t> windowPixels() {
        return testing_support::x11WindowPixels(window, kWidth, kHeight);
    }

    // The swap chain framebuffer's depth-stencil target, null until a draw needed one.
    static RHITexture* frameBufferDepth(RHISwapChain* swapChain) {
        return testing_support::glRecord(rhiSwapChainGetFrameBuffer(swapChain))->depthAttachment.texture;
    }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    RHIDevice* device = nullptr;
    RHICommandBuffer* cmd = nullptr;
};

constexpr std::uint32_t kSwapchainRed = 0xFF0000;
constexpr std::uint32_t kSwapchainBlack = 0x000000;

TEST_F(RhiSwapChainTest, PresentShowsTheBackBufferTopRowFirst) {
    RHISwapChain* swapChain = rhiCreateSwapChain(device, {window, -1, -1});
    ASSERT_NE(swapChain, nullptr);
    const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
    EXPECT_EQ(desc.width, std::uint32_t(kWidth));
    EXPECT_EQ(desc.height, std::uint32_t(kHeight));
    EXPECT_EQ(desc.clientWidth, std::uint32_t(kWidth));
    EXPECT_EQ(desc.clientHeight, std::uint32_t(kHeight));
    EXPECT_EQ(desc.bufferCount, 2u);

    drawTopHalfAndPresent(swapChain);
    const std::vector<std::uint32_t> pixels = windowPixels();
    EXPECT_EQ(pixels[5 * kWidth + 10], kSwapchainRed);
    EXPECT_EQ(pixels[(kHeight / 2 - 1) * kWidth + 10], kSwapchainRed);
    EXPECT_EQ(pixels[(kHeight / 2) * kWidth + 10], kSwapchainBlack); // the first pass cleared to opaque black
    EXPECT_EQ(pixels[(kHeight - 1) * kWidth + 60], kSwapchainBlack);
    rhiDestroySwapChain(swapChain);
}

// The depth-stencil target is made when a draw first tests depth, at the back buffer's size, and starts from
// what the frame's clears left: 0 from the first pass, or the value of a later explicit clear.
TEST_F(RhiSwapChainTest, DepthIsMadeWhenADrawFirstNeedsItWithTheClearedValue) {
    RHISwapChain* swapChain = rhiCreateSwapChain(device, {window, -1, -1});
    ASSERT_NE(swapChain, nullptr);
    drawTopHalfAndPresent(swapChain); // colour only: no depth target
    EXPECT_EQ(frameBufferDepth(swapChain), nullptr);

    struct Case {
        float cleared; // < 0: no explicit clear in the pass
        std::uint32_t expected;
    };
    for (const Case& c : {Case{-1.0f, 0u}, Case{1.0f, 0xFFFFFFu}}) {
        rhiSwapChainResize(swapChain, kWidth / (c.cleared < 0 ? 1 : 2), kHeight / (c.cleared < 0 ? 1 : 2));
        const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
        RHIFrameBuffer* frameBuffer = rhiSwapChainGetFrameBuffer(swapChain);
        testing_support::PipelineOptions options;
        options.states.depth.testEnable = 1;
        options.states.depth.compare = ERHICompareFunc::GreaterEqual; // writes nothing
        RHIRenderPipelineState* state = testing_support::createColorPipeline(device, options);
        testing_support::beginPass(cmd, frameBuffer, desc.width, desc.height);
        EXPECT_EQ(frameBufferDepth(swapChain), nullptr);
        if (c.cleared >= 0) {
            rhiFrameBufferClear(cmd, frameBuffer, kRHIClearDepth, nullptr, c.cleared, 0);
        }
        testing_support::drawColorTriangles(cmd, device, state,
                                            {{-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}});
        rhiFrameBufferStore(cmd, frameBuffer);
        RHITexture* depth = frameBufferDepth(swapChain);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(rhiTextureGetDesc(depth).width, desc.width);
        EXPECT_EQ(rhiTextureGetDesc(depth).format, ERHIFormat::D24_UNORM_S8_UINT);
        const RHITextureMapping mapping = rhiTextureMap(cmd, depth, ERHIMapAccess::Read);
        EXPECT_EQ(static_cast<const std::uint32_t*>(mapping.data)[0] >> 8, c.expected) << c.cleared;
        rhiTextureUnmap(cmd, depth);
        rhiSwapChainPresent(swapChain);
        rhiDestroyRenderPipelineState(state);
    }
    rhiDestroySwapChain(swapChain);
}

// A frame's first pass clears the back buffer; a later pass of the same frame (the screen pass resumed after
// an off-screen one) continues on what the frame drew; the pass after a present clears again.
TEST_F(RhiSwapChainTest, OnlyTheFramesFirstPassClears) {
    RHISwapChain* swapChain = rhiCreateSwapChain(device, {window, -1, -1});
    ASSERT_NE(swapChain, nullptr);
    const float red[3] = {1, 0, 0};
    const float blue[3] = {0, 0, 1};
    passFillingBand(swapChain, 0, 1, red);
    passFillingBand(swapChain, -1, -0.5f, blue);
    rhiSwapChainPresent(swapChain);
    std::vector<std::uint32_t> pixels = windowPixels();
    EXPECT_EQ(pixels[5 * kWidth + 10], kSwapchainRed); // the first pass's drawing stays
    EXPECT_EQ(pixels[(kHeight - 2) * kWidth + 10], 0x0000FFu);
    EXPECT_EQ(pixels[(kHeight / 2 + 2) * kWidth + 10], kSwapchainBlack);

    passFillingBand(swapChain, 0, 0, nullptr); // the next frame: its first pass clears
    passFillingBand(swapChain, -1, -0.5f, blue);
    rhiSwapChainPresent(swapChain);
    pixels = windowPixels();
    EXPECT_EQ(pixels[5 * kWidth + 10], kSwapchainBlack);
    EXPECT_EQ(pixels[(kHeight - 2) * kWidth + 10], 0x0000FFu);
    rhiDestroySwapChain(swapChain);
}

TEST_F(RhiSwapChainTest, ResizeRebuildsTheTargetsOnlyWhenTheSizeChanges) {
    RHISwapChain* swapChain = rhiCreateSwapChain(device, {window, kWidth, kHeight});
    ASSERT_NE(swapChain, nullptr);
    const RHITexture* backBuffer = testing_support::glRecord(swapChain)->backBuffer;
    const GLuint backBufferName = testing_support::glRecord(backBuffer)->name;

    rhiSwapChainResize(swapChain, kWidth, kHeight); // unchanged: the same targets
    EXPECT_EQ(testing_support::glRecord(swapChain)->backBuffer->name, backBufferName);
    rhiSwapChainResize(swapChain, 0, 0); // ignored
    rhiSwapChainResize(swapChain, -5, 20);
    EXPECT_EQ(rhiSwapChainGetDesc(swapChain).width, std::uint32_t(kWidth));

    rhiSwapChainResize(swapChain, kWidth / 2, kHeight / 2);
    const RHISwapChainDesc desc = rhiSwapChainGetDesc(swapChain);
    EXPECT_EQ(desc.width, std::uint32_t(kWidth / 2));
    EXPECT_EQ(desc.height, std::uint32_t(kHeight / 2));
    EXPECT_EQ(desc.clientWidth, std::uint32_t(kWidth)); // the window keeps its size
    ASSERT_NE(rhiSwapChainGetFrameBuffer(swapChain), nullptr);

    // A smaller back buffer is stretched over the window.
    drawTopHalfAndPresent(swapChain);
    const std::vector<std::uint32_t> pixels = windowPixels();
    EXPECT_EQ(pixels[2 * kWidth + 2], kSwapchainRed);
    EXPECT_EQ(pixels[(kHeight - 3) * kWidth + kWidth - 3], kSwapchainBlack);
    rhiDestroySwapChain(swapChain);
}

TEST_F(RhiSwapChainTest, AWindowWithoutOpenGLGetsNoSwapChain) {
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(rhiCreateSwapChain(device, {plain, -1, -1}), nullptr);
    EXPECT_EQ(rhiCreateSwapChain(device, {nullptr, 16, 16}), nullptr);
    SDL_DestroyWindow(plain);
    const RHISwapChainDesc none = rhiSwapChainGetDesc(nullptr);
    EXPECT_EQ(none.width, 0u);
    EXPECT_EQ(none.bufferCount, 0u);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The window system's OpenGL libraries keep two small blocks until the process ends and are unloaded
// before the leak checker runs, so their stacks name no module and cannot be suppressed on their own.
// Leak checking of the RHI itself runs in the headless tests.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif
