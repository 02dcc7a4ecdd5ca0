// The packer end to end: program files, the GLSL validator, the output file and its depfile.

#include "shlbpack/packer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class PackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shlbpack-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        writeAll(dir / "a.vert", "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n");
        writeAll(dir / "m.json", R"({"libraries": [{"target": "gles", "shaders": [{"name": "s",
            "programs": [{"name": "vs", "stage": "vertex", "file": "a.vert"}],
            "variants": [{"vertexShader": "vs"}]}]}]})");
        options.manifestPath = (dir / "m.json").string();
        options.outputPath = (dir / "out.shlb").string();
        options.validatorPath = KV_GLSLANG_VALIDATOR;
        options.depfilePath = (dir / "out.shlb.d").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    shlbpack::PackOptions options;
};

TEST_F(PackerTest, WritesTheLibraryAndADepfileNamingEveryInput) {
    std::string error;
    ASSERT_TRUE(shlbpack::pack(options, &error)) << error;
    EXPECT_EQ(readAll(dir / "out.shlb").substr(0, 4), "shdl");
    EXPECT_EQ(readAll(dir / "out.shlb.d"),
              options.outputPath + ": " + options.manifestPath + " " + (dir / "a.vert").string() + "\n");
}

TEST_F(PackerTest, AProgramTheValidatorRejectsLeavesThePreviousFile) {
    writeAll(dir / "out.shlb", "previous");
    writeAll(dir / "a.vert", "#version 450\nvoid main() { gl_Position = undefinedThing; }\n");
    std::string error;
    EXPECT_FALSE(shlbpack::pack(options, &error));
    EXPECT_NE(error.find("a.vert: rejected by the GLSL validator"), std::string::npos) << error;
    EXPECT_EQ(readAll(dir / "out.shlb"), "previous");
}

TEST_F(PackerTest, MissingInputsAreNamed) {
    fs::remove(dir / "a.vert");
    std::string error;
    EXPECT_FALSE(shlbpack::pack(options, &error));
    EXPECT_NE(error.find("cannot read " + (dir / "a.vert").string()), std::string::npos) << error;
    options.manifestPath = (dir / "none.json").string();
    EXPECT_FALSE(shlbpack::pack(options, &error));
    EXPECT_NE(error.find("cannot read the manifest"), std::string::npos) << error;
}

// The committed test libraries of the render system must be what their manifests produce today.
TEST_F(PackerTest, TheCommittedFixtureLibrariesAreCurrent) {
    for (const char* name : {"rhitest", "changed/rhitest"}) {
        const fs::path fixtures = fs::path(KV_SHADER_FIXTURE_DIR);
        options.manifestPath = (fixtures / (std::string(name) + ".json")).string();
        options.outputPath = (dir / "fresh.shlb").string();
        options.depfilePath.clear();
        std::string error;
        ASSERT_TRUE(shlbpack::pack(options, &error)) << error;
        EXPECT_EQ(readAll(dir / "fresh.shlb"), readAll(fixtures / (std::string(name) + ".shlb")))
            << name << ".shlb is stale: re-run shlbpack on " << name << ".json";
    }
}

} // namespace
