#include "io/io_manager_linux.h"
#include "scn/light_environment.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

// Records the environment each view hands its renderables.
class EnvironmentProbe final : public gfx::IRenderable {
public:
    void onAddedToScene(gfx::RenderScene*) override {}
    void onRemovedFromScene(gfx::RenderScene*) override {}
    void renderToView(const gfx::RenderViewState&, gfx::RenderViewContext& context) override {
        seen = context.environment;
    }
    void update(gfx::RenderScene*, std::uint32_t, std::uint64_t) override {}
    void* seen = reinterpret_cast<void*>(1);
};

class LightEnvironmentTest : public testing_support::RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        createShader(testing_support::shlb::simpleShader("env/skybox"));
        gfx::rsExecute();
        scene = gfx::createRenderScene(nullptr, gfx::RenderSceneDesc{});
        gfx::RenderViewDesc viewDesc;
        viewDesc.width = 32;
        viewDesc.height = 32;
        view = scene->createView(viewDesc);
        scene->addRenderable(&probe, 0xFFFFFFFF);
    }
    void TearDown() override {
        scene->removeRenderable(&probe);
        scene->destroyView(view);
        gfx::destroyRenderScene(scene);
        gfx::rsExecute();
        RenderSystemTest::TearDown();
    }
    std::size_t skyboxDraws() {
        testing_support::fake_rhi::state().calls.clear();
        scene->renderAllViews();
        gfx::rsExecute();
        return testing_support::fake_rhi::callsOf(Op::Draw).size();
    }

    testing_support::IsolatedIOManager io;
    gfx::RenderScene* scene = nullptr;
    gfx::RenderView* view = nullptr;
    EnvironmentProbe probe;
};

TEST_F(LightEnvironmentTest, TheSkyboxIsDrawnOnlyWhenAddedAndTheEnvironmentGoesWithIt) {
    // The texture files are missing: the environment is still bound, with empty texture handles.
    scn::SceneLightEnvironment* bound = scn::createSceneLightEnvironment({scene, &io.manager(), false});
    EXPECT_EQ(skyboxDraws(), 0u);
    EXPECT_EQ(probe.seen, &bound->record());
    EXPECT_FALSE(bound->record().brdf.valid());
    scn::destroySceneLightEnvironment(bound);
    skyboxDraws();
    EXPECT_EQ(probe.seen, nullptr);

    scn::SceneLightEnvironment* drawn = scn::createSceneLightEnvironment({scene, &io.manager(), true});
    EXPECT_EQ(scene->getRenderable(0), drawn);
    EXPECT_EQ(skyboxDraws(), 1u);
    scn::destroySceneLightEnvironment(drawn);
    EXPECT_EQ(skyboxDraws(), 0u);
}

TEST_F(LightEnvironmentTest, TheBuiltTexturesLoadWithTheirSizesAndLevels) {
    io::IOManagerOverrides built;
    built.resourcesPath = KV_DATA_DIR;
    io::IOManagerLinux resources(nullptr, "Kelvara", "Kelvara", &built);
    testing_support::fake_rhi::state().calls.clear();
    scn::SceneLightEnvironment* environment = scn::createSceneLightEnvironment({scene, &resources, false});
    gfx::rsExecute();
    EXPECT_TRUE(environment->record().brdf.valid());
    EXPECT_TRUE(environment->record().diffuse.valid());
    EXPECT_TRUE(environment->record().specular.valid());

    struct Made {
        gfx::ERHITextureType type;
        gfx::ERHIFormat format;
        std::uint32_t width, layers, levels;
        auto operator<=>(const Made&) const = default;
    };
    std::set<Made> made;
    for (const auto& call : testing_support::fake_rhi::callsOf(Op::CreateTexture)) {
        const auto* texture = static_cast<const gfx::fake::FakeTexture*>(call.object);
        made.insert({texture->desc.type, texture->desc.format, texture->desc.width, texture->desc.layerCount,
                     texture->desc.mipCount});
    }
    const std::set<Made> expected = {
        {gfx::ERHITextureType::Texture2D, gfx::ERHIFormat::RGBA8_UNORM, 128, 1, 1},
        {gfx::ERHITextureType::TextureCube, gfx::ERHIFormat::RGBA16_FLOAT, 16, 6, 1},
        {gfx::ERHITextureType::TextureCube, gfx::ERHIFormat::RGBA16_FLOAT, 64, 6, 7},
    };
    // Beside the view's own targets.
    EXPECT_TRUE(std::includes(made.begin(), made.end(), expected.begin(), expected.end()))
        << made.size() << " textures";
    // The specular cube's levels are read by roughness: the sampler blends them.
    const auto samplers = testing_support::fake_rhi::callsOf(Op::CreateSampler);
    ASSERT_EQ(samplers.size(), 1u);
    EXPECT_EQ(static_cast<const gfx::fake::FakeTextureSampler*>(samplers[0].object)->desc.mipFilter,
              gfx::kRHIMipLinear);
    scn::destroySceneLightEnvironment(environment);
}

// The split-sum terms by plain quadrature over the hemisphere (no importance sampling): GGX with
// alpha = roughness^2, Smith-Schlick with k = alpha / 2, Schlick's Fresnel weight.
void lightEnvironmentReferenceBrdf(double nDotV, double roughness, double& scale, double& bias) {
    const double pi = 3.14159265358979;
    const double alpha = roughness * roughness;
    const double k = alpha / 2;
    const double vx = std::sqrt(1 - nDotV * nDotV);
    const int thetaSteps = 1024;
    const int phiSteps = 512;
    scale = bias = 0;
    for (int i = 0; i < thetaSteps; ++i) {
        const double theta = (i + 0.5) * (pi / 2) / thetaSteps;
        const double nDotL = std::cos(theta);
        for (int j = 0; j < phiSteps; ++j) {
            const double phi = (j + 0.5) * 2 * pi / phiSteps;
            const double lx = std::sin(theta) * std::cos(phi);
            const double ly = std::sin(theta) * std::sin(phi);
            double hx = lx + vx;
            double hy = ly;
            double hz = nDotL + nDotV;
            const double length = std::sqrt(hx * hx + hy * hy + hz * hz);
            hx /= length;
            hy /= length;
            hz /= length;
            const double vDotH = vx * hx + nDotV * hz;
            const double d = alpha * alpha / (pi * std::pow(hz * hz * (alpha * alpha - 1) + 1, 2));
            const double g = nDotV / (nDotV * (1 - k) + k) * nDotL / (nDotL * (1 - k) + k);
            // BRDF without Fresnel, times the cosine: D G / (4 NdotV).
            const double term =
                d * g / (4 * nDotV) * std::sin(theta) * (pi / 2 / thetaSteps) * (2 * pi / phiSteps);
            const double fresnel = std::pow(1 - vDotH, 5);
            scale += (1 - fresnel) * term;
            bias += fresnel * term;
        }
    }
}

TEST(LightEnvironmentBrdfTest, TheLookupTableHoldsTheSplitSumTerms) {
    unsigned char* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    const std::string path = std::string(KV_DATA_DIR) + "/textures/environment/brdf_lut.png";
    ASSERT_EQ(lodepng_decode32_file(&pixels, &width, &height, path.c_str()), 0u) << path;
    ASSERT_EQ(width, 128u);
    ASSERT_EQ(height, 128u);
    auto texel = [&](unsigned column, unsigned row, int channel) {
        return pixels[(row * width + column) * 4 + channel] / 255.0;
    };
    // Head-on and mirror-like: everything is reflected, nothing of it by Fresnel.
    EXPECT_NEAR(texel(127, 0, 0), 1.0, 0.01);
    EXPECT_NEAR(texel(127, 0, 1), 0.0, 0.01);
    // Columns are NdotV, rows roughness, both at texel centres.
    for (const auto& [column, row] : {std::pair{63u, 63u}, std::pair{95u, 31u}, std::pair{31u, 95u},
                                      std::pair{127u, 127u}, std::pair{15u, 63u}}) {
        double scale = 0;
        double bias = 0;
        lightEnvironmentReferenceBrdf((column + 0.5) / 128, (row + 0.5) / 128, scale, bias);
        EXPECT_NEAR(texel(column, row, 0), scale, 0.02) << column << "," << row;
        EXPECT_NEAR(texel(column, row, 1), bias, 0.02) << column << "," << row;
        EXPECT_LE(texel(column, row, 0) + texel(column, row, 1), 1.0 + 1.0 / 255);
    }
    free(pixels);
}

float lightEnvironmentHalf(const std::uint8_t* bytes) {
    const unsigned half = bytes[0] | (bytes[1] << 8);
    const int exponent = static_cast<int>((half >> 10) & 0x1F);
    const float magnitude = exponent == 0
                                ? std::ldexp(static_cast<float>(half & 0x3FF), -24)
                                : std::ldexp(static_cast<float>((half & 0x3FF) | 0x400), exponent - 25);
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// Faces +X, -X, +Y, -Y, +Z, -Z with +Y up: the sky above is blue, the ground below brown and darker.
TEST(LightEnvironmentCubeTest, TheCubeMapsSeeTheSkyAboveAndTheGroundBelow) {
    for (const auto& [name, side] : {std::pair{"env_diffuse.ktx", 16u}, std::pair{"env_spec.ktx", 64u}}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(KV_DATA_DIR) + "/textures/environment/" + name, std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const std::uint64_t faceSize = std::uint64_t{side} * side * 8;
        ASSERT_GE(file.size(), 68 + 6 * faceSize);
        std::uint32_t imageSize = 0;
        std::memcpy(&imageSize, file.data() + 64, 4);
        EXPECT_EQ(imageSize, faceSize) << "one face's size";
        auto centre = [&, side = side](int face, int channel) {
            return lightEnvironmentHalf(file.data() + 68 + face * faceSize +
                                        ((side / 2) * side + side / 2) * 8 + channel * 2);
        };
        EXPECT_GT(centre(2, 2), centre(2, 0)) << "blue above";
        EXPECT_GT(centre(3, 0), centre(3, 2)) << "brown below";
        EXPECT_GT(centre(2, 2), centre(3, 2));
        EXPECT_EQ(centre(2, 3), 1.0f);
    }
}

TEST(LightEnvironmentGeometryTest, TheSkyboxIsAClosedCubeOfTwelveTriangles) {
    float vertices[scn::SceneLightEnvironment::kSkyboxVertexCount * 3];
    scn::SceneLightEnvironment::skyboxVertices(vertices);
    std::set<std::tuple<float, float, float>> corners;
    for (int v = 0; v < 36; ++v) {
        corners.insert({vertices[v * 3], vertices[v * 3 + 1], vertices[v * 3 + 2]});
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(std::abs(vertices[v * 3 + axis]), 1000.0f);
        }
    }
    EXPECT_EQ(corners.size(), 8u);
    // The first face: (+,+,-) (-,-,-) (+,-,-).
    EXPECT_EQ(vertices[3], -1000.0f);
    EXPECT_EQ(vertices[7], -1000.0f);
}

} // namespace
