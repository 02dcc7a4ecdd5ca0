#include "shlbpack/manifest.h"

#include <gtest/gtest.h>

using namespace shlbpack;

namespace {

TEST(Manifest, FieldsTakeTheirNamedValuesAndDefaults) {
    const char* json = R"({"libraries": [{"target": "gles", "shaders": [{
        "name": "debugvis/solid",
        "programs": [{"name": "vs", "stage": "vertex", "file": "solid.vert"},
                     {"name": "ps", "stage": "pixel", "file": "/abs/solid.frag"}],
        "variants": [{}, {
            "tag": "t", "flags": 3, "order": 127, "requiredCaps": 4, "minTier": 2, "features": ["F"],
            "vertexShader": "vs",
            "attributes": [{"semantic": "POSITION", "index": 1, "format": "RGB32_FLOAT", "slot": 2, "offset": 8},
                           {"semantic": "COLOR", "format": "RGBA8_UNORM", "offset": "append"}],
            "blend": {"enable": true, "srcColor": "SrcAlpha", "destColor": "InvSrcAlpha", "colorOp": "Subtract"},
            "rasterizer": {"cull": "Back", "fill": "Wireframe", "depthBias": -2, "slopeScaledDepthBias": 1.5},
            "depth": {"test": true, "compare": "LessEqual", "write": true},
            "stencil": {"enable": true, "readMask": 15, "front": {"pass": "Replace", "compare": "Equal"}},
            "topology": "LineList", "renderTargets": [{"writeMask": 1}], "word": 9
        }]}]}]})";
    Manifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(json, "/base", &manifest, &error)) << error;
    const ShaderDef& shader = manifest.libraries.at(0).shaders.at(0);
    EXPECT_EQ(shader.programs[0].file, "/base/solid.vert");
    EXPECT_EQ(shader.programs[1].file, "/abs/solid.frag");
    EXPECT_EQ(shader.programs[1].stage, Stage::Pixel);

    const VariantDef& plain = shader.variants[0];
    EXPECT_FALSE(plain.vertexShader.has_value());
    EXPECT_EQ(plain.topology, gfx::ERHIPrimitiveTopology::TriangleList);
    EXPECT_EQ(plain.states.stencil.front.compare, gfx::ERHICompareFunc::Always);
    EXPECT_EQ(plain.states.blend.srcColor, gfx::ERHIBlendFactor::One);

    const VariantDef& full = shader.variants[1];
    EXPECT_EQ(full.flags, 3u);
    EXPECT_EQ(full.order, 127);
    EXPECT_EQ(full.requiredCaps, 4u);
    EXPECT_EQ(full.attributes[0].offset, 8);
    EXPECT_EQ(full.attributes[0].inputSlot, 2);
    EXPECT_EQ(full.attributes[1].offset, gfx::kRHIAppendAlignedElement);
    EXPECT_EQ(full.states.blend.colorOp, gfx::ERHIBlendOp::Subtract);
    EXPECT_EQ(full.states.rasterizer.depthBias, -2);
    EXPECT_FLOAT_EQ(full.states.rasterizer.slopeScaledDepthBias, 1.5f);
    EXPECT_EQ(full.states.depth.compare, gfx::ERHICompareFunc::LessEqual);
    EXPECT_EQ(full.states.stencil.readMask, 15);
    EXPECT_EQ(full.states.stencil.writeMask, 0xFF);
    EXPECT_EQ(full.states.stencil.front.passOp, gfx::ERHIStencilOp::Replace);
    EXPECT_EQ(full.states.stencil.front.failOp, gfx::ERHIStencilOp::Keep);
    EXPECT_EQ(full.topology, gfx::ERHIPrimitiveTopology::LineList);
    EXPECT_EQ(full.renderTargetMasks, std::vector<std::uint32_t>{1});
}

TEST(Manifest, ErrorsNameTheEntryAndTheProblem) {
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {"{", "manifest: "},
        {"{}", "\"libraries\" is missing"},
        {R"({"libraries": [{"target": "gl", "shaders": []}]})", "four characters"},
        {R"({"libraries": [{"target": "gles", "shaders": [{"name": "s", "variants": [{"topology": "Fan"}]}]}]})",
         "shader \"s\" variant 0: \"topology\" has the unknown value \"Fan\""},
        {R"({"libraries": [{"target": "gles", "shaders": [{"name": "s", "variants": [{"order": 128}]}]}]})",
         "\"order\" must be an integer from 0 to 127"},
        {R"({"libraries": [{"target": "gles", "shaders": [{"name": "s", "programs": [{"name": "p"}]}]}]})",
         "needs \"file\" or \"source\""},
        {R"({"libraries": [{"target": "gles", "shaders": [{"name": "s", "variants": [
            {"attributes": [{"semantic": "P", "format": "RGB24"}]}]}]}]})",
         "\"format\" has the unknown value \"RGB24\""},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        std::string error;
        EXPECT_FALSE(parseManifest(c.json, "", &manifest, &error)) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

} // namespace
