#include "io/jpeg.h"
#include "io/ktx_reader.h"
#include "io/stream.h"
#include "scn/image_ktx.h"
#include "support/isolated_io_manager.h"
#include "support/render_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using testing_support::fake_rhi::Op;

struct KtxLayout {
    const char* name;
    std::uint32_t width, height, depth, arrays, faces, levels;
    gfx::ERHITextureType type;
    std::uint32_t layers; // what the texture gets
};

void ktxPut(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// A KTX 1.1 file with a byte pattern that differs per level, layer and byte; the pattern's bytes per
// sub-resource come back in `expected` (level-major, like the layout).
std::vector<std::uint8_t> writeKtx(std::uint32_t internalFormat, std::uint32_t glType,
                                   const KtxLayout& layout, std::vector<std::vector<std::uint8_t>>* expected,
                                   std::uint32_t keyValueBytes = 0) {
    std::vector<std::uint8_t> file = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const std::uint32_t value :
         {0x04030201u, glType, 1u, 0u, internalFormat, 0u, layout.width, layout.height, layout.depth,
          layout.arrays, layout.faces, layout.levels, keyValueBytes}) {
        ktxPut(file, value);
    }
    file.insert(file.end(), keyValueBytes, 0x55);
    const gfx::ERHIFormat format = gfx::ktxTextureFormat(internalFormat, glType);
    const std::uint32_t width = layout.width;
    const std::uint32_t height = std::max(layout.height, 1u);
    const std::uint32_t depth = std::max(layout.depth, 1u);
    const std::uint32_t layers = std::max(layout.arrays, 1u) * std::max(layout.faces, 1u);
    const bool facesApart = layout.faces >= 2 && layout.arrays <= 1;
    for (std::uint32_t level = 0; level < std::max(layout.levels, 1u); ++level) {
        const gfx::ImageExtent e = gfx::imageMipSize({width, height, depth}, level);
        const std::uint64_t faceSize = gfx::imageSurfaceSize(e.width, e.height, e.depth, format);
        // Rows are padded to 4 bytes with 0xAA; the padding counts in imageSize, which for a non-array cube
        // map is the size of one face.
        const std::uint64_t rowSize = gfx::imageSurfaceSize(e.width, 1, 1, format);
        const std::uint64_t rows = faceSize / rowSize;
        const std::uint64_t storedSize = (rowSize + 3) / 4 * 4 * rows;
        ktxPut(file, static_cast<std::uint32_t>(facesApart ? storedSize : storedSize * layers));
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            std::vector<std::uint8_t> face(faceSize);
            for (std::size_t i = 0; i < face.size(); ++i) {
                face[i] = static_cast<std::uint8_t>(level * 31 + layer * 7 + i);
            }
            for (std::uint64_t row = 0; row < rows; ++row) {
                const auto start = face.begin() + static_cast<std::ptrdiff_t>(row * rowSize);
                file.insert(file.end(), start, start + static_cast<std::ptrdiff_t>(rowSize));
                file.insert(file.end(), (4 - rowSize % 4) % 4, 0xAA);
            }
            if (expected != nullptr) {
                expected->push_back(face);
            }
        }
    }
    return file;
}

// Reads a file the way the loader does, into buffers of the sizes the render system lays out.
bool readKtx(std::vector<std::uint8_t>& file, gfx::KtxInfo* info,
             std::vector<std::vector<std::uint8_t>>* faces) {
    io::BufferRWStream stream(file.data(), file.size());
    if (!gfx::ktxReadHeader(stream, info)) {
        return false;
    }
    const gfx::RHITextureDesc& d = info->desc.desc;
    std::vector<gfx::RHISubresourceData> records;
    faces->clear();
    for (std::uint32_t level = 0; level < d.mipCount; ++level) {
        const gfx::ImageExtent e = gfx::imageMipSize({d.width, d.height, d.depth}, level);
        for (std::uint32_t layer = 0; layer < d.layerCount; ++layer) {
            faces->emplace_back(gfx::imageSurfaceSize(e.width, e.height, e.depth, d.format), 0xEE);
        }
    }
    for (auto& face : *faces) {
        gfx::RHISubresourceData record;
        record.data = face.data();
        record.byteSize = face.size();
        records.push_back(record);
    }
    const gfx::ImageLayout layout{d.width,       d.height,   d.depth,
                                  d.layerCount,  d.mipCount, static_cast<std::uint32_t>(records.size()),
                                  records.data()};
    return gfx::ktxReadData(stream, *info, layout);
}

TEST(KtxReaderTest, EveryLayoutReadsEveryLevelAndLayer) {
    const KtxLayout layouts[] = {
        {"zeros count as one", 8, 4, 0, 0, 0, 0, gfx::ERHITextureType::Texture2D, 1},
        {"2-D with mips", 16, 8, 0, 0, 1, 5, gfx::ERHITextureType::Texture2D, 1},
        {"1-D", 1, 0, 0, 0, 1, 1, gfx::ERHITextureType::Texture1D, 1},
        {"1-D with mips", 16, 0, 0, 0, 1, 5, gfx::ERHITextureType::Texture1D, 1},
        {"a column of texels is 2-D", 1, 8, 0, 0, 1, 4, gfx::ERHITextureType::Texture2D, 1},
        {"odd width with mips", 5, 3, 0, 0, 1, 3, gfx::ERHITextureType::Texture2D, 1},
        {"3-D", 4, 4, 4, 0, 1, 3, gfx::ERHITextureType::Texture3D, 1},
        {"2-D array", 8, 8, 0, 3, 1, 2, gfx::ERHITextureType::Texture2DArray, 3},
        {"cube", 8, 8, 0, 0, 6, 4, gfx::ERHITextureType::TextureCube, 6},
    };
    for (const KtxLayout& layout : layouts) {
        std::vector<std::vector<std::uint8_t>> expected;
        std::vector<std::uint8_t> file = writeKtx(33323, 5121, layout, &expected, 12);
        gfx::KtxInfo info;
        std::vector<std::vector<std::uint8_t>> faces;
        ASSERT_TRUE(readKtx(file, &info, &faces)) << layout.name;
        EXPECT_EQ(info.desc.desc.type, layout.type) << layout.name;
        EXPECT_EQ(info.desc.desc.layerCount, layout.layers) << layout.name;
        EXPECT_EQ(info.desc.desc.mipCount, std::max(layout.levels, 1u)) << layout.name;
        EXPECT_EQ(info.desc.desc.format, gfx::ERHIFormat::RG8_UNORM) << layout.name;
        EXPECT_EQ(faces, expected) << layout.name;
    }
}

TEST(KtxReaderTest, EveryFormatOfTheTableReads) {
    const std::uint32_t formats[] = {33321, 33322, 33323, 33324, 33325, 33326, 33327, 33328, 33329,
                                     33330, 33331, 33332, 33333, 33334, 33335, 33336, 33337, 33338,
                                     33339, 33340, 34836, 34837, 34842, 36208, 36214, 36220, 36226,
                                     36232, 36238, 36756, 36757, 36759, 36760, 36761, 36763};
    // A full mip chain and an odd width: rows of 1-, 2-, 6- and 12-byte texels need padding in the file.
    const KtxLayout layouts[] = {{"full chain", 4, 4, 0, 0, 1, 3, gfx::ERHITextureType::Texture2D, 1},
                                 {"odd width", 3, 2, 0, 0, 1, 1, gfx::ERHITextureType::Texture2D, 1}};
    for (const std::uint32_t format : formats) {
        for (const KtxLayout& layout : layouts) {
            std::vector<std::vector<std::uint8_t>> expected;
            std::vector<std::uint8_t> file = writeKtx(format, 5121, layout, &expected);
            gfx::KtxInfo info;
            std::vector<std::vector<std::uint8_t>> faces;
            ASSERT_TRUE(readKtx(file, &info, &faces)) << format << " " << layout.name;
            EXPECT_EQ(faces, expected) << format << " " << layout.name;
        }
    }
    EXPECT_EQ(gfx::ktxTextureFormat(33321, 5120), gfx::ERHIFormat::R8_SNORM);
    EXPECT_EQ(gfx::ktxTextureFormat(33321, 5121), gfx::ERHIFormat::R8_UNORM);
    EXPECT_EQ(gfx::ktxTextureFormat(33324, 5122), gfx::ERHIFormat::RG16_SNORM);
    EXPECT_EQ(gfx::ktxTextureFormat(32856, 5121), gfx::ERHIFormat::UNKNOWN); // RGBA8
}

void ktxSet(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    std::memcpy(file.data() + at, &value, 4);
}

TEST(KtxReaderTest, DamagedOrUnsupportedFilesGiveNothing) {
    const KtxLayout layout{"", 8, 8, 0, 0, 1, 3, gfx::ERHITextureType::Texture2D, 1};
    const std::vector<std::uint8_t> good = writeKtx(33321, 5121, layout, nullptr);
    struct Case {
        const char* name;
        void (*damage)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"big-endian", [](std::vector<std::uint8_t>& f) { ktxSet(f, 12, 0x01020304); }},
        {"unknown format", [](std::vector<std::uint8_t>& f) { ktxSet(f, 28, 32856); }},
        {"array of cube maps",
         [](std::vector<std::uint8_t>& f) {
             ktxSet(f, 48, 2);
             ktxSet(f, 52, 6);
         }},
        {"width 0", [](std::vector<std::uint8_t>& f) { ktxSet(f, 36, 0); }},
        {"huge width", [](std::vector<std::uint8_t>& f) { ktxSet(f, 36, 0x7FFFFFFF); }},
        {"more levels than halvings", [](std::vector<std::uint8_t>& f) { ktxSet(f, 56, 9); }},
        {"image size too big", [](std::vector<std::uint8_t>& f) { ktxSet(f, 64, 65); }},
        {"image size too small", [](std::vector<std::uint8_t>& f) { ktxSet(f, 64, 63); }},
        {"key-value data past the end", [](std::vector<std::uint8_t>& f) { ktxSet(f, 60, 0x10000000); }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = good;
        c.damage(file);
        gfx::KtxInfo info;
        std::vector<std::vector<std::uint8_t>> faces;
        EXPECT_FALSE(readKtx(file, &info, &faces)) << c.name;
    }
    // Whole, well-formed files whose layout no graphics device creates: a cube map with non-square faces
    // (either side the longer one) and a cube map with depth.
    for (const KtxLayout& layout :
         {KtxLayout{"wide cube", 8, 4, 0, 0, 6, 1, gfx::ERHITextureType::TextureCube, 6},
          KtxLayout{"tall cube", 4, 8, 0, 0, 6, 3, gfx::ERHITextureType::TextureCube, 6},
          KtxLayout{"deep cube", 8, 8, 4, 0, 6, 1, gfx::ERHITextureType::TextureCube, 6}}) {
        std::vector<std::uint8_t> file = writeKtx(33321, 5121, layout, nullptr);
        gfx::KtxInfo info;
        std::vector<std::vector<std::uint8_t>> faces;
        EXPECT_FALSE(readKtx(file, &info, &faces)) << layout.name;
    }
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<std::uint8_t> file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        gfx::KtxInfo info;
        std::vector<std::vector<std::uint8_t>> faces;
        EXPECT_FALSE(readKtx(file, &info, &faces)) << cut;
    }
}

class TextureLoaderTest : public testing_support::RenderSystemTest {
protected:
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = io.work() / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    testing_support::IsolatedIOManager io;
};

TEST_F(TextureLoaderTest, FilesBecomeTexturesByTheirEndingOrContent) {
    const KtxLayout cube{"", 8, 8, 0, 0, 6, 2, gfx::ERHITextureType::TextureCube, 6};
    const std::vector<std::uint8_t> ktx = writeKtx(34842, 5131, cube, nullptr);
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    std::uint32_t size[2] = {};
    const gfx::ResourceHandle fromFile =
        gfx::loadTextureFile(context, &io.manager(), writeFile("env.ktx", ktx).c_str(), size);
    EXPECT_TRUE(fromFile.valid());
    EXPECT_EQ(size[0], 8u);
    // Endings are compared exactly: an upper-case ".KTX" goes the image way and fails there.
    EXPECT_FALSE(
        gfx::loadTextureFile(context, &io.manager(), writeFile("env.KTX", ktx).c_str(), nullptr).valid());
    std::vector<std::uint8_t> dds(200, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    EXPECT_FALSE(
        gfx::loadTextureFile(context, &io.manager(), writeFile("a.dds", dds).c_str(), nullptr).valid());
    EXPECT_FALSE(gfx::loadTextureFromMemory(context, dds.data(), dds.size(), nullptr).valid());
    EXPECT_FALSE(
        gfx::loadTextureFile(context, &io.manager(), (io.work() / "missing.ktx").c_str(), nullptr).valid());

    std::vector<std::uint8_t> pixels(16 * 8 * 4, 200);
    io::EncodedJPEG jpeg = io::encodeJPEG(nullptr, pixels.data(), 16, 8, 64, io::kJPEGEncodeRGBA, 90);
    ASSERT_NE(jpeg.data, nullptr);
    const gfx::ResourceHandle image = gfx::loadTextureFromMemory(context, jpeg.data, jpeg.size, size);
    io::freeEncodedJPEG(&jpeg);
    EXPECT_TRUE(image.valid());
    EXPECT_EQ(size[0], 16u);
    EXPECT_EQ(size[1], 8u);
    ASSERT_TRUE(gfx::rsCommitResourceContext(context));
    gfx::rsExecute();

    const auto created = testing_support::fake_rhi::callsOf(Op::CreateTexture);
    ASSERT_GE(created.size(), 2u);
    const auto* cubeTexture = static_cast<const gfx::fake::FakeTexture*>(created[created.size() - 2].object);
    EXPECT_EQ(cubeTexture->desc.type, gfx::ERHITextureType::TextureCube);
    EXPECT_EQ(cubeTexture->desc.format, gfx::ERHIFormat::RGBA16_FLOAT);
    EXPECT_EQ(cubeTexture->desc.layerCount, 6u);
    EXPECT_EQ(cubeTexture->desc.mipCount, 2u);
    EXPECT_EQ(created[created.size() - 2].a[0], 12u); // sub-resources
    const auto* rgba = static_cast<const gfx::fake::FakeTexture*>(created.back().object);
    EXPECT_EQ(rgba->desc.format, gfx::ERHIFormat::RGBA8_UNORM);

    const gfx::ResourceHandle handles[] = {fromFile, image};
    EXPECT_TRUE(gfx::rsDestroyResources(2, handles));
    gfx::rsExecute();
}

} // namespace
