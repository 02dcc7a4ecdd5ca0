// Pipeline states, samplers, draws and framebuffers of the RHI on a headless OpenGL device: each case draws
// into a small target and reads the pixels back.

#include "support/gl_records.h"
#include "support/rhi_device_fixture.h"
#include "support/rhi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gfx;
using testing_support::ColorVertex;
using testing_support::pixelAt;

namespace {

constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFFFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;

// Two counter-clockwise triangles over [x0, x1] x [y0, y1] in clip space (y up).
std::vector<ColorVertex> quad(float x0, float y0, float x1, float y1, float r, float g, float b,
                              float a = 1) {
    return {{x0, y0, r, g, b, a}, {x1, y0, r, g, b, a}, {x1, y1, r, g, b, a},
            {x0, y0, r, g, b, a}, {x1, y1, r, g, b, a}, {x0, y1, r, g, b, a}};
}

std::vector<ColorVertex> clockwise(std::vector<ColorVertex> vertices) {
    for (std::size_t i = 0; i + 2 < vertices.size(); i += 3) {
        std::swap(vertices[i + 1], vertices[i + 2]);
    }
    return vertices;
}

class RhiDrawTest : public testing_support::RhiTest {
protected:
    // An 8 x 8 RGBA8 target with a pass begun on it (cleared to `clear`).
    void beginTarget(std::initializer_list<float> clear = {0, 0, 1, 1}, RHITexture* depth = nullptr) {
        target = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, kSize, kSize,
                                                  kRHITextureUsageSampled | kRHITextureUsageRenderTarget);
        frameBuffer = testing_support::createFrameBuffer(device, target, clear, kRHILoadActionClear, depth);
        testing_support::beginPass(cmd, frameBuffer, kSize, kSize);
    }
    std::vector<std::uint8_t> endTarget() {
        rhiFrameBufferStore(cmd, frameBuffer);
        return testing_support::readTexture(cmd, target);
    }
    // Lets the next beginTarget start on a fresh target.
    void releaseTarget() {
        rhiDestroyFrameBuffer(frameBuffer);
        rhiDestroyTexture(target);
        frameBuffer = nullptr;
        target = nullptr;
    }
    void TearDown() override {
        releaseTarget();
        RhiTest::TearDown();
    }

    // A triangle-strip pipeline of position and texture coordinate pairs, drawing with `pixelShader`.
    RHIRenderPipelineState* createTexturedPipeline(const char* pixelShader = testing_support::kTexturedPS) {
        const RHIVertexAttribute layout[] = {
            {"POSITION", 0, ERHIFormat::RG32_FLOAT, 0, kRHIAppendAlignedElement},
            {"TEXCOORD", 0, ERHIFormat::RG32_FLOAT, 0, kRHIAppendAlignedElement}};
        testing_support::PipelineOptions strip;
        strip.topology = ERHIPrimitiveTopology::TriangleStrip;
        return testing_support::createPipeline(device, testing_support::kTexturedVS, pixelShader, layout, 2,
                                               strip);
    }
    // The four strip vertices covering the whole target, texture rows top first.
    RHIBuffer* createFullTargetQuad() {
        const float vertices[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
        return testing_support::createBuffer(device, ERHIBufferKind::Vertex, vertices, sizeof(vertices), 16);
    }
    // Draws the strip in `buffer` with one texture (and its sampler, when given) in the pixel stage.
    void drawTexturedQuad(RHIRenderPipelineState* state, RHIBuffer* buffer, RHITextureSampler* sampler,
                          RHITextureResourceDescriptor* view) {
        const std::uint64_t offset = 0;
        const std::uint64_t stride = 16;
        rhiSetRenderPipelineState(cmd, state);
        rhiSetVertexBuffers(cmd, &buffer, &offset, &stride, 1);
        if (sampler != nullptr) {
            rhiShaderSetTextureSamplers(cmd, kRHIStagePixel, &sampler, 1);
        }
        rhiShaderSetTextureResources(cmd, kRHIStagePixel, &view, 1);
        rhiDraw(cmd, 0, 4, 1);
    }

    static constexpr std::uint32_t kSize = 8;
    RHITexture* target = nullptr;
    RHIFrameBuffer* frameBuffer = nullptr;
};

using RhiDrawDeathTest = RhiDrawTest;

TEST_F(RhiDrawTest, ClipSpaceTopIsTheFirstRowAndCounterClockwiseFacesFront) {
    testing_support::PipelineOptions options;
    options.states.rasterizer.cullMode = ERHICullMode::Back;
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device, options);
    beginTarget();
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, 0, 1, 1, 1, 0, 0)); // top half
    testing_support::drawColorTriangles(cmd, device, state, clockwise(quad(-1, -1, 1, 0, 0, 1, 0))); // culled
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 3, 0), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 3, 3), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 3, 4), kBlue);
    EXPECT_EQ(pixelAt(pixels, kSize, 3, 7), kBlue);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiDrawTest, ATexturedQuadShowsTheFirstTexelRowAtTheTop) {
    const std::uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite}; // rows top first
    RHITexture* texture = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 2, 2,
                                                           kRHITextureUsageSampled, texels, 8);
    RHITextureResourceDescriptor* view =
        rhiCreateTextureResourceDescriptor(device, {ERHIFormat::UNKNOWN, texture});
    RHISamplerDesc samplerDesc;
    samplerDesc.minFilter = ERHIFilter::Point;
    samplerDesc.magFilter = ERHIFilter::Point;
    RHITextureSampler* sampler = rhiCreateTextureSampler(device, samplerDesc);
    RHIRenderPipelineState* state = createTexturedPipeline();
    RHIBuffer* buffer = createFullTargetQuad();

    beginTarget();
    drawTexturedQuad(state, buffer, sampler, view);
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 1), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 1), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 6), kBlue);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 6), kWhite);

    rhiDestroyBuffer(buffer);
    rhiDestroyRenderPipelineState(state);
    rhiDestroyTextureSampler(sampler);
    rhiDestroyTextureResourceDescriptor(view);
    rhiDestroyTexture(texture);
}

// A 32 x 32 texture drawn over the 8 x 8 target is minified to level 2: red level 0, green level 1, blue
// from level 2 on. The sampler's mip filter decides whether the levels are read at all.
TEST_F(RhiDrawTest, TheMipFilterPicksTheMinifiedLevelOrLevelZero) {
    constexpr std::uint32_t kLevels = 6;
    RHITextureDesc desc;
    desc.format = ERHIFormat::RGBA8_UNORM;
    desc.width = desc.height = 32;
    desc.mipCount = kLevels;
    std::vector<std::vector<std::uint32_t>> levels;
    RHISubresourceData data[kLevels];
    for (std::uint32_t level = 0; level < kLevels; ++level) {
        const std::uint32_t side = 32u >> level;
        levels.emplace_back(side * side, level == 0 ? kRed : (level == 1 ? kGreen : kBlue));
        data[level].data = levels.back().data();
        data[level].rowPitch = side * 4;
        data[level].slicePitch = data[level].byteSize = std::uint64_t{side} * side * 4;
    }
    RHITexture* texture = rhiCreateTexture(device, desc, data, kLevels);
    ASSERT_NE(texture, nullptr);
    RHITextureResourceDescriptor* view =
        rhiCreateTextureResourceDescriptor(device, {ERHIFormat::UNKNOWN, texture});
    RHIRenderPipelineState* state = createTexturedPipeline();
    RHIBuffer* buffer = createFullTargetQuad();

    const struct {
        std::uint32_t mipFilter;
        ERHIFilter minFilter;
        std::uint32_t expected;
    } kCases[] = {
        {kRHIMipPoint, ERHIFilter::Linear, kBlue},  {kRHIMipNearest, ERHIFilter::Point, kBlue},
        {kRHIMipLinear, ERHIFilter::Linear, kBlue}, {kRHIMipLinear, ERHIFilter::Point, kBlue},
        {kRHIMipNone, ERHIFilter::Linear, kRed},    {kRHIMipNone, ERHIFilter::Point, kRed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "mip filter " << c.mipFilter << " min filter " << int(c.minFilter));
        RHISamplerDesc samplerDesc;
        samplerDesc.minFilter = c.minFilter;
        samplerDesc.mipFilter = c.mipFilter;
        RHITextureSampler* sampler = rhiCreateTextureSampler(device, samplerDesc);
        beginTarget();
        drawTexturedQuad(state, buffer, sampler, view);
        const std::vector<std::uint8_t> pixels = endTarget();
        for (const std::uint32_t at : {1u, 4u, 6u}) {
            EXPECT_EQ(pixelAt(pixels, kSize, at, at), c.expected) << at;
        }
        rhiDestroyTextureSampler(sampler);
        releaseTarget();
    }

    rhiDestroyBuffer(buffer);
    rhiDestroyRenderPipelineState(state);
    rhiDestroyTextureResourceDescriptor(view);
    rhiDestroyTexture(texture);
}

// Setting fewer textures than before unbinds the slots past the new count: a program reading the pixel
// stage's second slot sees the second texture, then nothing.
TEST_F(RhiDrawTest, FewerTexturesUnbindTheSlotsPastTheCount) {
    static const char* const kSecondSlotPS = R"(#version 450
layout(binding = 17) uniform sampler2D second;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(second, vUV); }
)";
    const std::uint32_t red = kRed;
    const std::uint32_t green = kGreen;
    RHITexture* first = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 1, 1,
                                                         kRHITextureUsageSampled, &red, 4);
    RHITexture* second = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 1, 1,
                                                          kRHITextureUsageSampled, &green, 4);
    RHITextureResourceDescriptor* views[2] = {
        rhiCreateTextureResourceDescriptor(device, {ERHIFormat::UNKNOWN, first}),
        rhiCreateTextureResourceDescriptor(device, {ERHIFormat::UNKNOWN, second})};
    RHISamplerDesc samplerDesc;
    samplerDesc.minFilter = ERHIFilter::Point;
    samplerDesc.magFilter = ERHIFilter::Point;
    RHITextureSampler* sampler = rhiCreateTextureSampler(device, samplerDesc);
    RHITextureSampler* samplers[2] = {sampler, sampler};
    RHIRenderPipelineState* state = createTexturedPipeline(kSecondSlotPS);
    const float left[] = {-1, 1, 0, 0, 0, 1, 1, 0, -1, -1, 0, 1, 0, -1, 1, 1};
    const float right[] = {0, 1, 0, 0, 1, 1, 1, 0, 0, -1, 0, 1, 1, -1, 1, 1};
    RHIBuffer* leftBuffer =
        testing_support::createBuffer(device, ERHIBufferKind::Vertex, left, sizeof(left), 16);
    RHIBuffer* rightBuffer =
        testing_support::createBuffer(device, ERHIBufferKind::Vertex, right, sizeof(right), 16);

    beginTarget({0, 0, 1, 1});
    const std::uint64_t offset = 0;
    const std::uint64_t stride = 16;
    rhiSetRenderPipelineState(cmd, state);
    rhiShaderSetTextureSamplers(cmd, kRHIStagePixel, samplers, 2);
    rhiShaderSetTextureResources(cmd, kRHIStagePixel, views, 2);
    rhiSetVertexBuffers(cmd, &leftBuffer, &offset, &stride, 1);
    rhiDraw(cmd, 0, 4, 1);
    rhiShaderSetTextureResources(cmd, kRHIStagePixel, views, 1);
    rhiSetVertexBuffers(cmd, &rightBuffer, &offset, &stride, 1);
    rhiDraw(cmd, 0, 4, 1);
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 4), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 4), kBlack) << "the second slot is unbound";

    rhiDestroyBuffer(leftBuffer);
    rhiDestroyBuffer(rightBuffer);
    rhiDestroyRenderPipelineState(state);
    rhiDestroyTextureSampler(sampler);
    rhiDestroyTextureResourceDescriptor(views[0]);
    rhiDestroyTextureResourceDescriptor(views[1]);
    rhiDestroyTexture(first);
    rhiDestroyTexture(second);
}

TEST_F(RhiDrawTest, NV12ViewsReadOnePlaneEach) {
    // 2 x 2 luma (all 64), one CbCr pair (32, 192).
    const std::uint8_t nv12[6] = {64, 64, 64, 64, 32, 192};
    RHITexture* texture =
        testing_support::createTexture2D(device, ERHIFormat::NV12, 2, 2, kRHITextureUsageSampled, nv12, 2);
    RHIBuffer* buffer = createFullTargetQuad();
    RHIRenderPipelineState* state = createTexturedPipeline();

    const struct {
        ERHIFormat viewFormat;
        std::uint32_t expected;
    } views[] = {{ERHIFormat::R8_UNORM, 0xFF000040},
                 {ERHIFormat::UNKNOWN, 0xFF000040},
                 {ERHIFormat::RG8_UNORM, 0xFF00C020}};
    for (const auto& v : views) {
        RHITextureResourceDescriptor* view =
            rhiCreateTextureResourceDescriptor(device, {v.viewFormat, texture});
        beginTarget();
        drawTexturedQuad(state, buffer, nullptr, view);
        EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), v.expected) << static_cast<int>(v.viewFormat);
        releaseTarget();
        rhiDestroyTextureResourceDescriptor(view);
    }
    rhiDestroyRenderPipelineState(state);
    rhiDestroyBuffer(buffer);
    rhiDestroyTexture(texture);
}

// Appended attributes follow each other across formats of different sizes; an explicit offset restarts the
// count. A wrong offset would read the colour from the wrong bytes.
TEST_F(RhiDrawTest, AppendedAttributesFollowThePreviousOne) {
    const char* vs = R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUnused;
layout(location = 2) in vec4 inColor;
layout(location = 0) out vec4 vColor;
void main() { vColor = inColor + vec4(inUnused * 0.0, 0.0, 0.0); gl_Position = vec4(inPosition, 1.0); }
)";
    struct Vertex {
        float position[3];     // RGB32_FLOAT at 0
        float unused[2];       // RG32_FLOAT at 12
        std::uint8_t color[4]; // RGBA8_UNORM at 20
    };
    static_assert(sizeof(Vertex) == 24);
    const RHIVertexAttribute layout[] = {
        {"POSITION", 0, ERHIFormat::RGB32_FLOAT, 0, kRHIAppendAlignedElement},
        {"TEXCOORD", 0, ERHIFormat::RG32_FLOAT, 0, kRHIAppendAlignedElement},
        {"COLOR", 0, ERHIFormat::RGBA8_UNORM, 0, kRHIAppendAlignedElement}};
    RHIRenderPipelineState* state =
        testing_support::createPipeline(device, vs, testing_support::kColorPS, layout, 3, {});
    std::vector<Vertex> vertices;
    for (const ColorVertex& v : quad(-1, -1, 1, 1, 0, 0, 0)) {
        vertices.push_back({{v.x, v.y, 0}, {7, 7}, {0, 255, 0, 255}});
    }
    RHIBuffer* buffer = testing_support::createBuffer(device, ERHIBufferKind::Vertex, vertices.data(),
                                                      vertices.size() * sizeof(Vertex), sizeof(Vertex));
    beginTarget();
    const std::uint64_t offset = 0;
    const std::uint64_t stride = sizeof(Vertex);
    rhiSetRenderPipelineState(cmd, state);
    rhiSetVertexBuffers(cmd, &buffer, &offset, &stride, 1);
    rhiDraw(cmd, 0, 6, 1);
    EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), kGreen);
    rhiDestroyBuffer(buffer);
    rhiDestroyRenderPipelineState(state);

    // An explicit offset 8, then an appended R32_FLOAT at 8 + 8 = 16.
    const char* vs2 = R"(#version 450
layout(location = 0) in vec2 inPosition;
layout(location = 1) in float inRed;
layout(location = 0) out vec4 vColor;
void main() { vColor = vec4(inRed, 0.0, 0.0, 1.0); gl_Position = vec4(inPosition, 0.0, 1.0); }
)";
    const RHIVertexAttribute layout2[] = {{"POSITION", 0, ERHIFormat::RG32_FLOAT, 0, 8},
                                          {"COLOR", 0, ERHIFormat::R32_FLOAT, 0, kRHIAppendAlignedElement}};
    state = testing_support::createPipeline(device, vs2, testing_support::kColorPS, layout2, 2, {});
    std::vector<float> packed;
    for (const ColorVertex& v : quad(-1, -1, 1, 1, 0, 0, 0)) {
        packed.insert(packed.end(), {0.5f, 0.5f, v.x, v.y, 1.0f});
    }
    buffer =
        testing_support::createBuffer(device, ERHIBufferKind::Vertex, packed.data(), packed.size() * 4, 20);
    const std::uint64_t stride2 = 20;
    testing_support::beginPass(cmd, frameBuffer, kSize, kSize);
    rhiSetRenderPipelineState(cmd, state);
    rhiSetVertexBuffers(cmd, &buffer, &offset, &stride2, 1);
    rhiDraw(cmd, 0, 6, 1);
    EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), kRed);
    rhiDestroyBuffer(buffer);
    rhiDestroyRenderPipelineState(state);
}

// A pipeline state's vertex array takes the buffer bindings when it draws, not the previous state's on its
// way to its own (Mesa compiles the vertex program again for a vertex array that changed a few times), and
// buffers set before the state are still the ones it draws with.
TEST_F(RhiDrawTest, AStateTakesTheBuffersOfItsDrawsNotThoseOfTheStateBefore) {
    const std::uint32_t green = kGreen;
    RHITexture* texture = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 1, 1,
                                                           kRHITextureUsageSampled, &green, 4);
    RHITextureResourceDescriptor* view =
        rhiCreateTextureResourceDescriptor(device, {ERHIFormat::UNKNOWN, texture});
    RHIRenderPipelineState* first = createTexturedPipeline();
    RHIRenderPipelineState* second = createTexturedPipeline();
    RHIBuffer* firstQuad = createFullTargetQuad();
    RHIBuffer* secondQuad = createFullTargetQuad();
    const float left[] = {-1, 1, 0, 0, 0, 1, 1, 0, -1, -1, 0, 1, 0, -1, 1, 1};
    RHIBuffer* leftQuad =
        testing_support::createBuffer(device, ERHIBufferKind::Vertex, left, sizeof(left), 16);
    const gl::Api& api = testing_support::glRecord(device)->gl;
    const auto boundBuffer = [&api](RHIRenderPipelineState* state) {
        GLint name = 0;
        api.GetVertexArrayIndexediv(testing_support::glRecord(state)->vertexArray, 0,
                                    GL_VERTEX_BINDING_BUFFER, &name);
        return GLuint(name);
    };

    beginTarget({0, 0, 1, 1});
    drawTexturedQuad(first, firstQuad, nullptr, view);
    drawTexturedQuad(second, secondQuad, nullptr, view);
    rhiSetRenderPipelineState(cmd, first);
    EXPECT_EQ(boundBuffer(first), testing_support::glRecord(firstQuad)->name);
    std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 4), kGreen);

    releaseTarget();
    beginTarget({0, 0, 1, 1});
    const std::uint64_t offset = 0;
    const std::uint64_t stride = 16;
    rhiSetVertexBuffers(cmd, &leftQuad, &offset, &stride, 1);
    rhiSetRenderPipelineState(cmd, second);
    rhiShaderSetTextureResources(cmd, kRHIStagePixel, &view, 1);
    rhiDraw(cmd, 0, 4, 1);
    EXPECT_EQ(boundBuffer(second), testing_support::glRecord(leftQuad)->name);
    pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 4), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 4), kBlue) << "only the left quad is drawn";

    for (RHIBuffer* buffer : {firstQuad, secondQuad, leftQuad}) {
        rhiDestroyBuffer(buffer);
    }
    rhiDestroyRenderPipelineState(first);
    rhiDestroyRenderPipelineState(second);
    rhiDestroyTextureResourceDescriptor(view);
    rhiDestroyTexture(texture);
}

TEST_F(RhiDrawTest, ConstantRangesSelectTheirShareOfTheBuffer) {
    const char* ps = R"(#version 450
layout(std140, binding = 16) uniform Params { vec4 color; };
layout(location = 0) in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = color + vColor * 0.0; }
)";
    RHIRenderPipelineState* state = testing_support::createPipeline(
        device, testing_support::kColorVS, ps, testing_support::colorVertexLayout(), 2, {});
    float constants[128] = {};
    constants[1] = 1;  // offset 0: green
    constants[64] = 1; // offset 256: red
    constants[67] = 1;
    constants[3] = 1;
    RHIBuffer* buffer =
        testing_support::createBuffer(device, ERHIBufferKind::Constant, constants, sizeof(constants), 0);
    beginTarget();
    const RHIBufferRange range{256, 256};
    rhiShaderSetBufferResources(cmd, kRHIStagePixel, 0, &buffer, 1, &range);
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 0, 0, 0));
    EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), kRed);

    testing_support::beginPass(cmd, frameBuffer, kSize, kSize);
    rhiShaderSetBufferResources(cmd, kRHIStagePixel, 0, &buffer, 1, nullptr); // the whole buffer from 0
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 0, 0, 0));
    EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), kGreen);
    rhiDestroyBuffer(buffer);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiDrawTest, IndexedDrawsAddTheBaseVertexAndFirstIndex) {
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
    std::vector<ColorVertex> vertices(4, ColorVertex{5, 5, 1, 0, 0, 1}); // off screen
    const ColorVertex corners[4] = {
        {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 0, 1}, {1, 1, 0, 1, 0, 1}, {-1, 1, 0, 1, 0, 1}};
    vertices.insert(vertices.end(), corners, corners + 4);
    const std::uint16_t indices[] = {3, 3, 3, 0, 1, 2, 0, 2, 3}; // the first three are skipped
    RHIBuffer* vertexBuffer =
        testing_support::createBuffer(device, ERHIBufferKind::Vertex, vertices.data(),
                                      vertices.size() * sizeof(ColorVertex), sizeof(ColorVertex));
    RHIBuffer* indexBuffer =
        testing_support::createBuffer(device, ERHIBufferKind::Index, indices, sizeof(indices), 2);
    beginTarget();
    const std::uint64_t offset = 0;
    const std::uint64_t stride = sizeof(ColorVertex);
    rhiSetRenderPipelineState(cmd, state);
    rhiSetIndexBuffer(cmd, indexBuffer);
    rhiSetVertexBuffers(cmd, &vertexBuffer, &offset, &stride, 1);
    rhiDrawIndexed(cmd, 3, 6, 4, 1);
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 0, 0), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 7, 7), kGreen);
    rhiDestroyBuffer(indexBuffer);
    rhiDestroyBuffer(vertexBuffer);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiDrawTest, TheScissorClipsUntilItIsRemoved) {
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
    beginTarget();
    rhiSetScissor(cmd, 0, 0, 4, kSize);
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 1, 0, 0));
    std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 3, 5), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 4, 5), kBlue);

    testing_support::beginPass(cmd, frameBuffer, kSize, kSize); // the pass begin's clear ignores the scissor
    rhiSetScissor(cmd, 0, 0, 4, 4);
    pixels = testing_support::readTexture(cmd, target);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 6), kBlue);
    rhiSetScissor(cmd, 0, 0, 0, 4); // width 0: no scissor rectangle
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 0, 1, 0));
    pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 6), kGreen);
    rhiDestroyRenderPipelineState(state);
}

// Viewport and scissor rectangles count rows from the top, like the render system's coordinates.
TEST_F(RhiDrawTest, ViewportAndScissorRectanglesStartAtTheTopLeft) {
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
    beginTarget();
    const float topLeft[6] = {0, 0, 4, 4, 0, 1};
    rhiSetViewport(cmd, topLeft);
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 1, 0, 0));
    std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 1), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 6), kBlue);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 1), kBlue);

    testing_support::beginPass(cmd, frameBuffer, kSize, kSize);
    rhiSetScissor(cmd, 4, 0, 4, 4); // top right
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 0, 1, 0));
    pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 1), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 6), kBlue);
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 1), kBlue);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiDrawTest, WriteMaskAndBlendingShapeTheOutput) {
    const struct {
        std::uint32_t writeMask;
        bool blend;
        std::uint32_t expected; // white at half alpha over blue
    } cases[] = {
        {7, false, 0x80FFFFFF},  // 7 is all four channels
        {15, false, 0x80FFFFFF}, // so is 15
        {1, false, 0xFFFF00FF},  // red only
        {8, false, 0x80FF0000},  // alpha only
        {7, true, 0x80FF8080},   // source alpha over the target
    };
    for (const auto& c : cases) {
        testing_support::PipelineOptions options;
        options.writeMask = c.writeMask;
        if (c.blend) {
            RHIBlendDesc& blend = options.states.blend;
            blend.enable = 1;
            blend.srcColor = ERHIBlendFactor::SrcAlpha;
            blend.destColor = ERHIBlendFactor::InvSrcAlpha;
            blend.srcAlpha = ERHIBlendFactor::Zero;
            blend.destAlpha = ERHIBlendFactor::SrcAlpha;
        }
        RHIRenderPipelineState* state = testing_support::createColorPipeline(device, options);
        beginTarget();
        testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 1, 1, 1, 128.0f / 255.0f));
        const std::uint32_t pixel = pixelAt(endTarget(), kSize, 4, 4);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), int((c.expected >> (8 * channel)) & 0xFF), 1)
                << "mask " << c.writeMask << " blend " << c.blend << " channel " << channel;
        }
        rhiDestroyFrameBuffer(frameBuffer);
        rhiDestroyTexture(target);
        frameBuffer = nullptr;
        target = nullptr;
        rhiDestroyRenderPipelineState(state);
    }
}

TEST_F(RhiDrawTest, LoadActionsAndClearsDecideWhatAPassStartsWith) {
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
    beginTarget({0, 0, 1, 1});
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, -1, 1, 1, 1, 0, 0));
    EXPECT_EQ(pixelAt(endTarget(), kSize, 0, 0), kRed);

    // Load action 1 keeps what the previous pass drew.
    RHIFrameBuffer* keep =
        testing_support::createFrameBuffer(device, target, {0, 1, 0, 1}, kRHILoadActionLoad);
    testing_support::beginPass(cmd, keep, kSize, kSize);
    rhiFrameBufferStore(cmd, keep);
    EXPECT_EQ(pixelAt(testing_support::readTexture(cmd, target), kSize, 0, 0), kRed);

    // Flags 6 without a depth attachment do nothing; flag 1 without a colour clears to opaque black.
    rhiFrameBufferClear(cmd, keep, kRHIClearDepth | kRHIClearStencil, nullptr, 0, 0);
    EXPECT_EQ(pixelAt(testing_support::readTexture(cmd, target), kSize, 0, 0), kRed);
    rhiSetScissor(cmd, 0, 0, 1, 1); // clears ignore the scissor and the write mask
    rhiFrameBufferClear(cmd, keep, kRHIClearColor, nullptr, 0, 0);
    const std::vector<std::uint8_t> pixels = testing_support::readTexture(cmd, target);
    EXPECT_EQ(pixelAt(pixels, kSize, 0, 0), kBlack);
    EXPECT_EQ(pixelAt(pixels, kSize, 7, 7), kBlack);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    rhiFrameBufferClear(cmd, keep, kRHIClearColor, grey, 0, 0);
    EXPECT_NEAR(int(pixelAt(testing_support::readTexture(cmd, target), kSize, 3, 3) & 0xFF), 128, 1);
    rhiDestroyFrameBuffer(keep);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiDrawTest, TheStencilReferenceMarksAndTestsAnArea) {
    RHITexture* depth = testing_support::createTexture2D(device, ERHIFormat::D24_UNORM_S8_UINT, kSize, kSize,
                                                         kRHITextureUsageDepthStencil);
    testing_support::PipelineOptions mark;
    RHIStencilDesc& write = mark.states.stencil;
    write.enable = 1;
    write.front = {ERHIStencilOp::Keep, ERHIStencilOp::Keep, ERHIStencilOp::Replace, ERHICompareFunc::Always};
    write.back = write.front;
    mark.writeMask = 0;
    testing_support::PipelineOptions test;
    RHIStencilDesc& equal = test.states.stencil;
    equal.enable = 1;
    equal.writeMask = 0;
    equal.front = {ERHIStencilOp::Keep, ERHIStencilOp::Keep, ERHIStencilOp::Keep, ERHICompareFunc::Equal};
    equal.back = equal.front;
    RHIRenderPipelineState* marker = testing_support::createColorPipeline(device, mark);
    RHIRenderPipelineState* tester = testing_support::createColorPipeline(device, test);

    beginTarget({0, 0, 1, 1}, depth);
    rhiSetRenderPipelineState(cmd, marker);
    rhiSetStencilReference(cmd, 3);
    testing_support::drawColorTriangles(cmd, device, marker, quad(-1, -1, 0, 1, 1, 1, 1)); // left half := 3
    rhiSetRenderPipelineState(cmd, tester);
    rhiSetStencilReference(cmd, 3);
    testing_support::drawColorTriangles(cmd, device, tester, quad(-1, -1, 1, 1, 0, 1, 0));
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 1, 4), kGreen);
    EXPECT_EQ(pixelAt(pixels, kSize, 6, 4), kBlue);
    EXPECT_EQ(testing_support::glRecord(marker)->stencilReference,
              3u); // the reference stays with its pipeline state
    rhiDestroyRenderPipelineState(marker);
    rhiDestroyRenderPipelineState(tester);
    rhiDestroyTexture(depth);
}

TEST_F(RhiDrawTest, AMultisampledTargetIsResolvedAtPassEnd) {
    RHITextureDesc desc;
    desc.type = ERHITextureType::Texture2DMultisample;
    desc.format = ERHIFormat::RGBA8_UNORM;
    desc.usage = kRHITextureUsageRenderTarget;
    desc.width = kSize;
    desc.height = kSize;
    desc.sampleCount = 4;
    RHITexture* multisampled = rhiCreateTexture(device, desc, nullptr, 0);
    ASSERT_NE(testing_support::glRecord(multisampled)->name, 0u);
    target = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, kSize, kSize,
                                              kRHITextureUsageRenderTarget);
    RHIFrameBufferDesc fbDesc;
    fbDesc.colorAttachmentCount = 1;
    fbDesc.colorAttachments[0].texture = multisampled;
    fbDesc.colorAttachments[0].loadAction = kRHILoadActionClear;
    fbDesc.colorAttachments[0].storeAction = kRHIStoreActionResolve;
    fbDesc.colorAttachments[0].resolveTarget = target;
    fbDesc.colorAttachments[0].clear = {{0, 0, 1, 1}};
    frameBuffer = rhiCreateFrameBuffer(device, fbDesc);
    RHIRenderPipelineState* state = testing_support::createColorPipeline(device);
    testing_support::beginPass(cmd, frameBuffer, kSize, kSize);
    testing_support::drawColorTriangles(cmd, device, state, quad(-1, 0, 1, 1, 1, 0, 0));
    const std::vector<std::uint8_t> pixels = endTarget();
    EXPECT_EQ(pixelAt(pixels, kSize, 2, 1), kRed);
    EXPECT_EQ(pixelAt(pixels, kSize, 2, 6), kBlue);
    rhiDestroyRenderPipelineState(state);
    rhiDestroyTexture(multisampled);
}

TEST_F(RhiDrawTest, ProgramsThatDoNotCompileGiveAStateThatDrawsNothing) {
    RHIRenderPipelineState* broken = testing_support::createPipeline(
        device, "#version 450\nvoid main() { undefined(); }\n", testing_support::kColorPS,
        testing_support::colorVertexLayout(), 2, {});
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(testing_support::glRecord(broken)->program, 0u);
    beginTarget();
    testing_support::drawColorTriangles(cmd, device, broken, quad(-1, -1, 1, 1, 1, 0, 0));
    EXPECT_EQ(pixelAt(endTarget(), kSize, 4, 4), kBlue);
    EXPECT_EQ(testing_support::glRecord(device)->gl.GetError(), GLenum(GL_NO_ERROR));
    rhiDestroyRenderPipelineState(broken);
}

TEST_F(RhiDrawDeathTest, OutOfRangeBindingsAreReported) {
    RHIBuffer* bytes = testing_support::createBuffer(device, ERHIBufferKind::Index, nullptr, 16, 1);
    EXPECT_DEATH(rhiSetIndexBuffer(cmd, bytes), "Invalid stride only 2 or 4 byte indices are supported!");
    RHITextureSampler* samplers[16] = {};
    EXPECT_DEATH(rhiShaderSetTextureSamplers(cmd, kRHIStagePixel, samplers, 16),
                 "numSamplers < MAX_NUM_SAMPLERS");
    EXPECT_DEATH(rhiSetStencilReference(cmd, 1), "state != nullptr");
    rhiDestroyBuffer(bytes);
}

} // namespace
