// Pipeline states built from shader library variants: the packed fixture library is read record by record
// and its "gles" variants are drawn.

#include "support/gl_records.h"
#include "support/rhi_device_fixture.h"
#include "support/rhi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace gfx;
using testing_support::pixelAt;

namespace {

std::uint32_t u32At(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The "shad" payloads of the library for one interface tag, found by walking the archive's records.
std::vector<std::vector<std::uint8_t>> shaderRecords(const std::vector<std::uint8_t>& file,
                                                     const char* target) {
    std::vector<std::vector<std::uint8_t>> records;
    EXPECT_EQ(std::memcmp(file.data(), "shdl", 4), 0);
    std::size_t position = u32At(file.data() + 8);
    bool inTarget = false;
    while (position + 9 <= file.size()) {
        const std::uint8_t* header = file.data() + position;
        const std::uint32_t size = u32At(header + 4);
        const std::uint8_t type = header[8];
        const std::size_t payload = position + 9;
        if ((type & 0x3F) == 2) { // enter containers
            position = payload + ((type & 0x80) ? 4 : 0);
            continue;
        }
        if (std::memcmp(header, "targ", 4) == 0) {
            inTarget = std::memcmp(file.data() + payload, target, 4) == 0;
        }
        if (std::memcmp(header, "shad", 4) == 0 && inTarget) {
            records.emplace_back(file.begin() + std::ptrdiff_t(payload),
                                 file.begin() + std::ptrdiff_t(payload + size));
        }
        position = payload + size;
    }
    return records;
}

const std::uint8_t* variantOf(const std::vector<std::uint8_t>& record, const char* tag) {
    const std::uint8_t count = record[22];
    const std::uint8_t* table = record.data() + 36 + u32At(record.data() + 24);
    for (std::uint8_t i = 0; i < count; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(table + 440 * i), tag, 16) == 0) {
            return table + 440 * i;
        }
    }
    return nullptr;
}

class RhiShaderPipelineTest : public testing_support::RhiTest {
protected:
    void SetUp() override {
        RhiTest::SetUp();
        std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/shaders/rhitest.shlb", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        records = shaderRecords(file, "gles");
        ASSERT_EQ(records.size(), 2u);
    }

    // Draws a half-transparent white quad over blue with the state and returns the centre pixel.
    std::uint32_t drawWith(RHIRenderPipelineState* state) {
        RHITexture* target = testing_support::createTexture2D(
            device, ERHIFormat::RGBA8_UNORM, 4, 4, kRHITextureUsageSampled | kRHITextureUsageRenderTarget);
        RHIFrameBuffer* frameBuffer = testing_support::createFrameBuffer(device, target, {0, 0, 1, 1});
        testing_support::beginPass(cmd, frameBuffer, 4, 4);
        const float a = 128.0f / 255.0f;
        testing_support::drawColorTriangles(cmd, device, state,
                                            {{-1, -1, 1, 1, 1, a},
                                             {1, -1, 1, 1, 1, a},
                                             {1, 1, 1, 1, 1, a},
                                             {-1, -1, 1, 1, 1, a},
                                             {1, 1, 1, 1, 1, a},
                                             {-1, 1, 1, 1, 1, a}});
        rhiFrameBufferStore(cmd, frameBuffer);
        const std::uint32_t pixel = pixelAt(testing_support::readTexture(cmd, target), 4, 2, 2);
        rhiDestroyFrameBuffer(frameBuffer);
        rhiDestroyTexture(target);
        return pixel;
    }

    std::vector<std::uint8_t> file;
    std::vector<std::vector<std::uint8_t>> records;
};

std::string shaderId(const std::vector<std::uint8_t>& record) {
    const auto* text = reinterpret_cast<const char*>(record.data());
    return std::string(text, strnlen(text, 16)); // a 16-character name has no terminator
}

TEST_F(RhiShaderPipelineTest, OnlyTheLibraryOfThisInterfaceIsRead) {
    EXPECT_EQ(shaderId(records[0]), "rhitest/color");
    EXPECT_EQ(shaderId(records[1]), "rhitest/textured");
    EXPECT_EQ(shaderRecords(file, "d3d_").size(), 1u);
}

TEST_F(RhiShaderPipelineTest, VariantsBecomePipelineStatesThatDrawAsDescribed) {
    const struct {
        const char* tag;
        std::uint32_t expected; // half-transparent white over blue
    } cases[] = {
        {"plain", 0x80FFFFFF},    // no render-target entries: all four channels
        {"red-only", 0xFFFF00FF}, // entry 0 with mask 1
        {"blend", 0xFFFF8080},    // source alpha over the target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::uint8_t* variant = variantOf(records[0], c.tag);
        ASSERT_NE(variant, nullptr);
        RHIRenderPipelineState* state = rhiCreateShaderPipelineState(device, records[0].data(), variant);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(testing_support::glRecord(state)->program, 0u);
        const std::uint32_t pixel = drawWith(state);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), int((c.expected >> (8 * channel)) & 0xFF), 1)
                << "channel " << channel;
        }
        rhiDestroyRenderPipelineState(state);
    }
}

// The variants of one shader link one program between them; it lives until the last of their states goes, and
// each state keeps its own fixed states.
TEST_F(RhiShaderPipelineTest, VariantsOfAShaderShareOneProgramThatOutlivesEachOfTheirStates) {
    RHIRenderPipelineState* plain =
        rhiCreateShaderPipelineState(device, records[0].data(), variantOf(records[0], "plain"));
    RHIRenderPipelineState* blend =
        rhiCreateShaderPipelineState(device, records[0].data(), variantOf(records[0], "blend"));
    RHIRenderPipelineState* strip =
        rhiCreateShaderPipelineState(device, records[1].data(), variantOf(records[1], "strip"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(strip, nullptr);
    const GLuint shared = testing_support::glRecord(plain)->program;
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(testing_support::glRecord(blend)->program, shared);
    EXPECT_NE(testing_support::glRecord(strip)->program, shared);
    rhiDestroyRenderPipelineState(strip);

    rhiDestroyRenderPipelineState(plain);
    EXPECT_NEAR(int((drawWith(blend) >> 8) & 0xFF), 0x80, 1); // still drawn, still blended
    rhiDestroyRenderPipelineState(blend);

    plain = rhiCreateShaderPipelineState(device, records[0].data(), variantOf(records[0], "plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(testing_support::glRecord(plain)->program, 0u);
    EXPECT_NEAR(int(drawWith(plain) >> 24), 0x80, 1); // linked afresh: all four channels written
    rhiDestroyRenderPipelineState(plain);
}

TEST_F(RhiShaderPipelineTest, TheVariantsFixedStatesArePassedOn) {
    const std::uint8_t* variant = variantOf(records[0], "blend");
    RHIRenderPipelineState* state = rhiCreateShaderPipelineState(device, records[0].data(), variant);
    EXPECT_EQ(testing_support::glRecord(state)->states.blend.enable, 1u);
    EXPECT_EQ(testing_support::glRecord(state)->states.blend.srcColor, ERHIBlendFactor::SrcAlpha);
    EXPECT_EQ(testing_support::glRecord(state)->states.rasterizer.cullMode, ERHICullMode::Back);
    EXPECT_EQ(testing_support::glRecord(state)->topology, GLenum(GL_TRIANGLES));
    rhiDestroyRenderPipelineState(state);

    RHIRenderPipelineState* strip =
        rhiCreateShaderPipelineState(device, records[1].data(), variantOf(records[1], "strip"));
    EXPECT_EQ(testing_support::glRecord(strip)->topology, GLenum(GL_TRIANGLE_STRIP));
    rhiDestroyRenderPipelineState(strip);
}

TEST_F(RhiShaderPipelineTest, AStageIndexAtOrBeyondTheProgramCountMeansNoProgram) {
    std::vector<std::uint8_t> variant(variantOf(records[0], "plain"), variantOf(records[0], "plain") + 440);
    variant[438] = 2; // the geometry stage names program 2 of two: none
    RHIRenderPipelineState* state = rhiCreateShaderPipelineState(device, records[0].data(), variant.data());
    EXPECT_NE(testing_support::glRecord(state)->program,
              0u); // linked from the vertex and pixel programs alone
    rhiDestroyRenderPipelineState(state);

    variant[436] = 200; // no vertex program: nothing to link
    variant[437] = 200;
    state = rhiCreateShaderPipelineState(device, records[0].data(), variant.data());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(testing_support::glRecord(state)->program, 0u);
    rhiDestroyRenderPipelineState(state);
}

TEST_F(RhiShaderPipelineTest, ProgramsOutsideTheRecordAreLeftOut) {
    std::vector<std::uint8_t> record = records[0];
    const std::uint32_t tableOffset = 36 + u32At(record.data() + 28);
    const std::uint32_t huge = 0x7FFFFFF0;
    std::memcpy(record.data() + tableOffset, &huge, 4); // program 0 points far past the record's end
    RHIRenderPipelineState* state =
        rhiCreateShaderPipelineState(device, record.data(), variantOf(record, "plain"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(testing_support::glRecord(state)->program, 0u);
    rhiDestroyRenderPipelineState(state);
}

} // namespace
