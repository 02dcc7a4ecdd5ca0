// The RHI's formats, buffers, textures and descriptors on a headless OpenGL device.

#include "support/gl_records.h"
#include "support/rhi_device_fixture.h"
#include "support/rhi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace gfx;
using testing_support::RhiTest;

namespace {

using RhiDeathTest = RhiTest;

// --- Formats --------------------------------------------------------------------------------------------

struct FormatRow {
    ERHIFormat format;
    std::uint32_t byteSize, bitsPerPixel, components, isSigned;
};

TEST(RhiFormatTable, SizesAndChannelsOfTheEdgeRows) {
    const FormatRow rows[] = {
        {ERHIFormat::UNKNOWN, 0, 0, 0, 0},
        {ERHIFormat::R8_SNORM, 1, 8, 1, 1},
        {ERHIFormat::BGRA8_UNORM, 4, 32, 4, 0},
        {ERHIFormat::R16_FLOAT, 2, 16, 1, 1},
        {ERHIFormat::RGB32_FLOAT, 12, 96, 3, 1},
        {ERHIFormat::RGBA32_UINT, 16, 128, 4, 0},
        {ERHIFormat::D16_UNORM, 2, 16, 1, 0},
        {ERHIFormat::D24_UNORM_S8_UINT, 4, 32, 2, 0},
        {ERHIFormat::D32_FLOAT, 4, 32, 1, 0}, // float, but not signed
        {ERHIFormat::D32_FLOAT_S8X24_UINT, 8, 64, 2, 0},
        {ERHIFormat::NV12, 0, 12, 3, 0},
        {ERHIFormat::YUY2, 0, 16, 3, 0},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        EXPECT_EQ(rhiFormatByteSize(row.format), row.byteSize);
        const RHIFormatInfo& info = rhiFormatInfo(row.format);
        EXPECT_EQ(info.format, row.format);
        EXPECT_EQ(info.bitsPerPixel, row.bitsPerPixel);
        EXPECT_EQ(info.componentCount, row.components);
        EXPECT_EQ(info.isSigned, row.isSigned);
    }
}

TEST(RhiFormatTable, NativeFormatsMapToTheFirstMatchingEntry) {
    EXPECT_EQ(rhiFormatFromNative(GL_R8), ERHIFormat::R8_UNORM);
    // BGRA8 and YUY2 are stored as RGBA8 too; the first entry wins.
    EXPECT_EQ(rhiFormatFromNative(GL_RGBA8), ERHIFormat::RGBA8_UNORM);
    EXPECT_EQ(rhiFormatFromNative(GL_DEPTH24_STENCIL8), ERHIFormat::D24_UNORM_S8_UINT);
    EXPECT_EQ(rhiFormatFromNative(0), ERHIFormat::UNKNOWN);
}

TEST(RhiFormatTableDeathTest, ANativeFormatOutsideTheTableIsReported) {
    setenv("KV_ASSERT_DIALOG", "0", 1);
    EXPECT_DEATH(rhiFormatFromNative(GL_RGB10_A2), "Mapping to RHI format not possible!");
}

// --- Device and pools ------------------------------------------------------------------------------------

TEST_F(RhiTest, CapsDescribeTheOpenGLDevice) {
    const RHIDeviceCaps& caps = rhiGetCaps(device);
    EXPECT_EQ(std::memcmp(&caps.apiTag, "gles", 4), 0);
    EXPECT_EQ(caps.featureBits, 27u);
    EXPECT_EQ(caps.bufferAlignmentInBytes, 256u);
    EXPECT_EQ(caps.reserved2, 1u);
    EXPECT_EQ(caps.maxTextureDimension2D, caps.tier == 2 ? 16384u : 8192u);
    EXPECT_NE(rhiGetNativeDevice(device), nullptr);
}

TEST_F(RhiTest, AFullPoolRefusesTheNextObjectUntilOneIsDestroyed) {
    std::vector<RHITextureSampler*> samplers;
    for (int i = 0; i < 1024; ++i) {
        samplers.push_back(rhiCreateTextureSampler(device, RHISamplerDesc{}));
        ASSERT_NE(samplers.back(), nullptr) << i;
    }
    EXPECT_EQ(rhiCreateTextureSampler(device, RHISamplerDesc{}), nullptr);
    RHITextureSampler* freed = samplers[500];
    rhiDestroyTextureSampler(freed);
    samplers[500] = rhiCreateTextureSampler(device, RHISamplerDesc{});
    EXPECT_EQ(samplers[500], freed); // the freed slot is the one taken
    for (RHITextureSampler* sampler : samplers) {
        rhiDestroyTextureSampler(sampler);
    }
}

TEST_F(RhiTest, ObjectsDestroyedOnAnotherThreadAreReleasedOnTheDevicesThread) {
    RHITexture* texture =
        testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 4, 4, kRHITextureUsageSampled);
    RHIBuffer* buffer = testing_support::createBuffer(device, ERHIBufferKind::Vertex, nullptr, 64, 16);
    const GLuint textureName = testing_support::glRecord(texture)->name;
    const GLuint bufferName = testing_support::glRecord(buffer)->name;
    std::thread other([&] {
        rhiDestroyTexture(texture);
        rhiDestroyBuffer(buffer);
    });
    other.join();
    const gl::Api& api = testing_support::glRecord(device)->gl;
    EXPECT_TRUE(api.IsTexture(textureName)); // no native call was made on the other thread
    rhiCollectDeferredReleases(device);
    EXPECT_FALSE(api.IsTexture(textureName));
    auto isBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(
        testing_support::glRecord(device)->context.loader()("glIsBuffer"));
    EXPECT_FALSE(isBuffer(bufferName));
}

// --- Buffers --------------------------------------------------------------------------------------------

TEST_F(RhiTest, BufferUpdatesAndCopiesLandAtTheirOffsets) {
    std::uint8_t initial[512];
    for (int i = 0; i < 512; ++i) {
        initial[i] = std::uint8_t(i);
    }
    RHIBuffer* constants = testing_support::createBuffer(device, ERHIBufferKind::Constant, initial, 512, 0);
    RHIBuffer* target = testing_support::createBuffer(device, ERHIBufferKind::Vertex, initial, 512, 4);
    const std::uint8_t patch[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    rhiBufferUpdateData(cmd, constants, patch, 4, 256); // appends without discarding
    rhiBufferCopy(cmd, constants, 254, target, 10, 4);
    rhiBufferCopy(cmd, constants, 0, target, 0, 0); // copies nothing

    std::uint8_t bytes[16] = {};
    testing_support::glRecord(device)->gl.GetNamedBufferSubData(testing_support::glRecord(target)->name, 0,
                                                                16, bytes);
    const std::uint8_t expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 254, 255, 0xA1, 0xA2, 14, 15};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);

    // A write at offset 0 starts a new round of the constant ring; the rest may be discarded, the written
    // bytes are there.
    rhiBufferUpdateData(cmd, constants, patch, 4, 0);
    testing_support::glRecord(device)->gl.GetNamedBufferSubData(testing_support::glRecord(constants)->name, 0,
                                                                4, bytes);
    EXPECT_EQ(std::memcmp(bytes, patch, 4), 0);
    rhiDestroyBuffer(constants);
    rhiDestroyBuffer(target);
}

// --- Textures -------------------------------------------------------------------------------------------

// Every colour format keeps the bytes it was created with (odd width: rows are not padded).
TEST_F(RhiTest, EveryColourFormatRoundTripsItsInitialData) {
    constexpr std::uint32_t kWidth = 3;
    constexpr std::uint32_t kHeight = 2;
    for (std::uint32_t value = 1; value <= static_cast<std::uint32_t>(ERHIFormat::RGBA32_FLOAT); ++value) {
        const auto format = static_cast<ERHIFormat>(value);
        SCOPED_TRACE(value);
        const std::uint32_t rowPitch = rhiFormatByteSize(format) * kWidth;
        std::vector<std::uint8_t> pixels(rowPitch * kHeight);
        // Below 0x70 no byte makes a half or single float NaN or infinite, or an SNORM -128.
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = std::uint8_t((i * 7 + 1) % 0x70);
        }
        RHITexture* texture = testing_support::createTexture2D(
            device, format, kWidth, kHeight, kRHITextureUsageSampled, pixels.data(), rowPitch);
        ASSERT_NE(testing_support::glRecord(texture)->name, 0u);
        const RHITextureMapping mapping = rhiTextureMap(cmd, texture, ERHIMapAccess::Read);
        EXPECT_EQ(mapping.rowPitch, rowPitch);
        EXPECT_EQ(mapping.depthPitch, rowPitch * kHeight);
        EXPECT_EQ(std::memcmp(mapping.data, pixels.data(), pixels.size()), 0);
        rhiTextureUnmap(cmd, texture);
        rhiDestroyTexture(texture);
    }
}

TEST_F(RhiTest, VideoFormatsKeepTheirPlaneLayout) {
    // NV12 4 x 2: two luma rows, then one row of CbCr pairs.
    const std::uint8_t nv12[12] = {10, 11, 12, 13, 14, 15, 16, 17, 100, 200, 101, 201};
    RHITexture* planes =
        testing_support::createTexture2D(device, ERHIFormat::NV12, 4, 2, kRHITextureUsageSampled, nv12, 4);
    RHITextureMapping mapping = rhiTextureMap(cmd, planes, ERHIMapAccess::Read);
    EXPECT_EQ(mapping.rowPitch, 4u);
    ASSERT_EQ(mapping.depthPitch, 12u);
    EXPECT_EQ(std::memcmp(mapping.data, nv12, 12), 0);
    rhiTextureUnmap(cmd, planes);

    // YUY2 4 x 2: Y0 Cb Y1 Cr per pixel pair, held as two RGBA8 texels per row.
    std::uint8_t yuy2[16];
    for (int i = 0; i < 16; ++i) {
        yuy2[i] = std::uint8_t(i * 13);
    }
    RHITexture* packed =
        testing_support::createTexture2D(device, ERHIFormat::YUY2, 4, 2, kRHITextureUsageSampled, yuy2, 8);
    mapping = rhiTextureMap(cmd, packed, ERHIMapAccess::Read);
    EXPECT_EQ(mapping.rowPitch, 8u);
    EXPECT_EQ(std::memcmp(mapping.data, yuy2, 16), 0);
    rhiTextureUnmap(cmd, packed);
    EXPECT_EQ(testing_support::glRecord(device)->gl.GetError(), GLenum(GL_NO_ERROR));
    rhiDestroyTexture(planes);
    rhiDestroyTexture(packed);
}

TEST_F(RhiTest, DepthFormatsTakeTheClearValues) {
    for (ERHIFormat format : {ERHIFormat::D16_UNORM, ERHIFormat::D24_UNORM_S8_UINT, ERHIFormat::D32_FLOAT,
                              ERHIFormat::D32_FLOAT_S8X24_UINT}) {
        SCOPED_TRACE(static_cast<int>(format));
        RHITexture* depth =
            testing_support::createTexture2D(device, format, 2, 2, kRHITextureUsageDepthStencil);
        RHIFrameBufferDesc desc;
        desc.depthAttachment.texture = depth;
        RHIFrameBuffer* frameBuffer = rhiCreateFrameBuffer(device, desc);
        rhiFrameBufferClear(cmd, frameBuffer, kRHIClearDepth | kRHIClearStencil, nullptr, 0.25f, 7);
        const RHITextureMapping mapping = rhiTextureMap(cmd, depth, ERHIMapAccess::Read);
        const auto* bytes = static_cast<const std::uint8_t*>(mapping.data);
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, 4);
        float value = 0;
        std::memcpy(&value, bytes, 4);
        switch (format) {
        case ERHIFormat::D16_UNORM:
            EXPECT_NEAR(word & 0xFFFF, 0.25 * 65535, 1);
            break;
        case ERHIFormat::D24_UNORM_S8_UINT:
            EXPECT_NEAR(word >> 8, 0.25 * 16777215, 1);
            EXPECT_EQ(word & 0xFF, 7u);
            break;
        case ERHIFormat::D32_FLOAT:
            EXPECT_FLOAT_EQ(value, 0.25f);
            break;
        default:
            EXPECT_FLOAT_EQ(value, 0.25f);
            EXPECT_EQ(bytes[4], 7u);
            break;
        }
        rhiTextureUnmap(cmd, depth);
        rhiDestroyFrameBuffer(frameBuffer);
        rhiDestroyTexture(depth);
    }
}

TEST_F(RhiTest, MipCountZeroStopsAtAWidthOfTwo) {
    const struct {
        std::uint32_t width, mipCount, resolved;
    } cases[] = {{1024, 0, 9}, {1, 0, 1}, {4, 0, 1}, {8, 0, 2}, {64, 3, 3}};
    for (const auto& c : cases) {
        RHITextureDesc desc;
        desc.format = ERHIFormat::RGBA8_UNORM;
        desc.width = c.width;
        desc.height = c.width;
        desc.mipCount = c.mipCount;
        RHITexture* texture = rhiCreateTexture(device, desc, nullptr, 0);
        EXPECT_EQ(rhiTextureGetMipCount(texture), c.resolved) << c.width;
        EXPECT_NE(testing_support::glRecord(texture)->name, 0u);
        rhiTextureGenerateMipMaps(cmd, texture);
        rhiDestroyTexture(texture);
    }
    EXPECT_EQ(testing_support::glRecord(device)->gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RhiTest, RegionUpdatesWriteOnlyTheirBox) {
    std::vector<std::uint8_t> zero(4 * 4 * 4, 0);
    RHITexture* texture = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 4, 4,
                                                           kRHITextureUsageSampled, zero.data(), 16);
    const std::uint32_t patch[2] = {0xFF0000FF, 0xFF00FF00};
    RHITextureRegion region;
    region.x = 1;
    region.y = 2;
    region.width = 2;
    region.height = 0; // counts as one row
    rhiTextureUpdateData(cmd, texture, region, patch, 8, 8);
    const std::vector<std::uint8_t> pixels = testing_support::readTexture(cmd, texture);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint32_t expected = 0;
            if (y == 2 && (x == 1 || x == 2)) {
                expected = patch[x - 1];
            }
            EXPECT_EQ(testing_support::pixelAt(pixels, 4, x, y), expected) << x << "," << y;
        }
    }
    rhiDestroyTexture(texture);
}

TEST_F(RhiTest, MappingWritesBackOnlyForWriteAccess) {
    const std::uint32_t original[4] = {1, 2, 3, 4};
    RHITexture* texture = testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 2, 2,
                                                           kRHITextureUsageSampled, original, 8);

    RHITextureMapping mapping = rhiTextureMap(cmd, texture, ERHIMapAccess::Read);
    static_cast<std::uint32_t*>(mapping.data)[0] = 99; // a Read mapping is not written back
    rhiTextureUnmap(cmd, texture);
    EXPECT_EQ(testing_support::pixelAt(testing_support::readTexture(cmd, texture), 2, 0, 0), 1u);

    mapping = rhiTextureMap(cmd, texture, ERHIMapAccess::Write);
    const std::uint32_t replacement[4] = {5, 6, 7, 8};
    for (int row = 0; row < 2; ++row) {
        std::memcpy(static_cast<std::uint8_t*>(mapping.data) + row * mapping.rowPitch, replacement + row * 2,
                    8);
    }
    rhiTextureUnmap(cmd, texture);
    const std::vector<std::uint8_t> pixels = testing_support::readTexture(cmd, texture);
    EXPECT_EQ(testing_support::pixelAt(pixels, 2, 0, 0), 5u);
    EXPECT_EQ(testing_support::pixelAt(pixels, 2, 1, 1), 8u);

    mapping = rhiTextureMap(cmd, texture, ERHIMapAccess::ReadWrite);
    EXPECT_EQ(static_cast<std::uint32_t*>(mapping.data)[1], 6u);
    static_cast<std::uint32_t*>(mapping.data)[1] = 60;
    rhiTextureUnmap(cmd, texture);
    EXPECT_EQ(testing_support::pixelAt(testing_support::readTexture(cmd, texture), 2, 1, 0), 60u);
    rhiDestroyTexture(texture);
}

TEST_F(RhiTest, ANativeTextureIsWrappedWithoutTakingItsOwnership) {
    GLuint name = 0;
    const gl::Api& api = testing_support::glRecord(device)->gl;
    api.CreateTextures(GL_TEXTURE_2D_ARRAY, 1, &name);
    api.TextureStorage3D(name, 2, GL_RG16F, 8, 4, 3);
    RHITextureDesc desc;
    ASSERT_TRUE(rhiDescribeNativeTexture(device, name, &desc));
    EXPECT_EQ(desc.type, ERHITextureType::Texture2DArray);
    EXPECT_EQ(desc.format, ERHIFormat::RG16_FLOAT);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 4u);
    EXPECT_EQ(desc.layerCount, 3u);
    EXPECT_EQ(desc.mipCount, 2u);
    EXPECT_EQ(desc.usage, kRHITextureUsageSampled | kRHITextureUsageRenderTarget);

    RHITexture* wrapped = rhiCreateTextureFromNative(device, name);
    ASSERT_NE(wrapped, nullptr);
    rhiDestroyTexture(wrapped);
    EXPECT_TRUE(api.IsTexture(name));
    api.DeleteTextures(1, &name);
    EXPECT_FALSE(rhiDescribeNativeTexture(device, 12345, &desc));
}

TEST_F(RhiDeathTest, MisuseOfTexturesIsReported) {
    RHITexture* texture =
        testing_support::createTexture2D(device, ERHIFormat::RGBA8_UNORM, 2, 2, kRHITextureUsageSampled);
    EXPECT_DEATH(
        {
            rhiTextureMap(cmd, texture, ERHIMapAccess::Read);
            rhiTextureMap(cmd, texture, ERHIMapAccess::Read);
        },
        "Texture is already mapped!");
    // The checks below fail before any GL call, so a forked child without the driver's threads reaches them
    // just as a freshly started one would (the read-back above needs the fully started child).
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(rhiTextureUnmap(cmd, texture), "Texture was not mapped via rhiTextureMap");
    EXPECT_DEATH(rhiTextureMap(cmd, texture, static_cast<ERHIMapAccess>(0)),
                 "Invalid access mode for rhiTextureMap");

    RHITextureDesc arrayDesc;
    arrayDesc.type = ERHITextureType::Texture2DArray;
    arrayDesc.format = ERHIFormat::RGBA8_UNORM;
    arrayDesc.width = 2;
    arrayDesc.height = 2;
    arrayDesc.layerCount = 2;
    RHITexture* array = rhiCreateTexture(device, arrayDesc, nullptr, 0);
    EXPECT_DEATH(rhiTextureMap(cmd, array, ERHIMapAccess::Read),
                 "Function not implemented on this platform.");

    RHITextureDesc unknownType = arrayDesc;
    unknownType.type = static_cast<ERHITextureType>(6);
    EXPECT_DEATH(rhiCreateTexture(device, unknownType, nullptr, 0), "Unsupported texture type");
    rhiDestroyTexture(array);
    rhiDestroyTexture(texture);
}

} // namespace
