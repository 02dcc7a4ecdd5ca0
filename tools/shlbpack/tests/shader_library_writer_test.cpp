// Byte layout of the records and files the packer writes.

#include "shlbpack/shader_library_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace shlbpack;

namespace {

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

ShaderDef twoProgramShader() {
    ShaderDef shader;
    shader.name = "mesh/default";
    shader.programs = {{"vs", Stage::Vertex, "", "void main() {}"}, {"ps", Stage::Pixel, "", "x"}};
    VariantDef first;
    first.tag = "first";
    first.vertexShader = "vs";
    first.pixelShader = "ps";
    first.features = {"A", "B"};
    first.attributes = {{"POSITION", 0, gfx::ERHIFormat::RGB32_FLOAT, 0, gfx::kRHIAppendAlignedElement}};
    first.states = defaultRenderStates();
    VariantDef second = first;
    second.tag = "second";
    second.features = {"C"};
    second.renderTargetMasks = {1};
    second.flags = 0x11;
    second.order = 9;
    second.requiredCaps = 4;
    second.minTier = 2;
    second.word = 0xABCD;
    second.pixelShader.reset();
    shader.variants = {first, second};
    return shader;
}

TEST(ShaderRecord, HeaderTablesAndVariantFieldsSitAtTheirOffsets) {
    std::vector<std::uint8_t> record;
    std::string error;
    ASSERT_TRUE(buildShaderRecord(twoProgramShader(), &record, &error)) << error;

    const char id[16] = {'m', 'e', 's', 'h', '/', 'd', 'e', 'f', 'a', 'u', 'l', 't', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record.data(), id, 16), 0);
    EXPECT_EQ(u32At(record, 16), record.size());
    EXPECT_EQ(record[20] | record[21] << 8, 2);     // programs
    EXPECT_EQ(record[22], 2);                       // variants
    EXPECT_EQ(record[23], 3);                       // feature entries
    EXPECT_EQ(u32At(record, 24), 0u);               // variants right after the header
    EXPECT_EQ(u32At(record, 28), 2 * kVariantSize); // then the programs
    const std::size_t second = 36 + kVariantSize;
    EXPECT_EQ(u32At(record, second + 16), 0x11u); // flags
    EXPECT_EQ(record[second + 20], 9);            // ordering byte
    EXPECT_EQ(u32At(record, second + 24), 4u);    // required capability bits (low word)
    EXPECT_EQ(u32At(record, second + 32), 2u);    // minimum tier
    EXPECT_EQ(record[36 + 36], 0);                // first variant: features 0 and 1
    EXPECT_EQ(record[36 + 37], 2);
    EXPECT_EQ(record[second + 36], 2); // second variant: feature 2
    EXPECT_EQ(record[second + 37], 1);
    EXPECT_EQ(record[second + 38], 1); // attributes
    EXPECT_EQ(record[36 + 39], 0);     // no render-target entries: the default
    EXPECT_EQ(record[second + 39], 1);
    EXPECT_EQ(u32At(record, second + 372), 1u); // its write mask
    EXPECT_EQ(u32At(record, second + 432), 0xABCDu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[second + 144])), "POSITION");
    EXPECT_EQ(u32At(record, second + 144 + 20), std::uint32_t(gfx::ERHIFormat::RGB32_FLOAT));
    EXPECT_EQ(record[second + 144 + 26] | record[second + 144 + 27] << 8, 0xFFFF);
    EXPECT_EQ(record[second + 436], 0);    // vertex program
    EXPECT_EQ(record[second + 437], 0xFF); // no pixel program
    EXPECT_EQ(record[second + 438], 0xFF); // no geometry program

    // Program 1: {0, size with terminator, identifier, code} at table + 4 * P + its offset.
    const std::size_t table = 36 + u32At(record, 28);
    const std::size_t program = table + 8 + u32At(record, table + 4);
    EXPECT_EQ(u32At(record, program + 4), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&record[program + 24]), "x");
    const std::size_t features = 36 + u32At(record, 32);
    EXPECT_STREQ(reinterpret_cast<const char*>(&record[features + 2 * kFeatureSize]), "C");
}

TEST(ShaderRecord, ShadersThatDoNotFitTheRecordAreRefused) {
    const struct {
        const char* expected;
        void (*spoil)(ShaderDef&);
    } cases[] = {
        {"1 to 16 characters", [](ShaderDef& s) { s.name = "a/name/of/seventeen"; }},
        {"longer than 16", [](ShaderDef& s) { s.variants[0].tag = "a tag of more than sixteen"; }},
        {"unknown program", [](ShaderDef& s) { s.variants[0].pixelShader = "nope"; }},
        {"more than 8 vertex attributes", [](ShaderDef& s) { s.variants[0].attributes.resize(9); }},
        {"more than 4 render targets", [](ShaderDef& s) { s.variants[0].renderTargetMasks.resize(5, 7); }},
        {"longer than 32", [](ShaderDef& s) { s.variants[0].features = {std::string(33, 'f')}; }},
    };
    for (const auto& c : cases) {
        ShaderDef shader = twoProgramShader();
        c.spoil(shader);
        std::vector<std::uint8_t> record;
        std::string error;
        EXPECT_FALSE(buildShaderRecord(shader, &record, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(ShaderLibraryFile, HeaderThenOneLibraryPerInterface) {
    Manifest manifest;
    manifest.libraries = {{"gles", {twoProgramShader()}}, {"d3d_", {}}};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(buildShaderLibraryFile(manifest, &bytes, &error)) << error;
    EXPECT_EQ(std::memcmp(bytes.data(), "shdl", 4), 0);
    EXPECT_EQ(u32At(bytes, 4), 1u);
    EXPECT_EQ(u32At(bytes, 8), 12u);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, "slis", 4), 0);
    EXPECT_EQ(bytes[12 + 8], 0x82); // two libraries: a count word
    EXPECT_EQ(u32At(bytes, 12 + 9), 2u);
    EXPECT_EQ(u32At(bytes, 12 + 4), bytes.size() - 12 - 9);
    EXPECT_EQ(std::memcmp(bytes.data() + 25, "slib", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 34, "targ", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 43, "gles", 4), 0);

    manifest.libraries[0].shaders.push_back(twoProgramShader());
    EXPECT_FALSE(buildShaderLibraryFile(manifest, &bytes, &error));
    EXPECT_NE(error.find("appears twice"), std::string::npos);
}

} // namespace
