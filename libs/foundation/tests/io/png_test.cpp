#include "io/png.h"

#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <lodepng.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::RecordingHeap;

Bytes encode(const Bytes& raw, unsigned width, unsigned height, LodePNGColorType type, unsigned depth) {
    unsigned char* out = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(lodepng_encode_memory(&out, &size, raw.data(), width, height, type, depth), 0u);
    Bytes png(out, out + size);
    std::free(out);
    return png;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// A well-formed header (with a valid checksum) that claims another size.
void setHeaderSize(Bytes& png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = crc32(&png[12], 17);
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

// 5 x 3 RGBA with distinct pixels.
Bytes rgbaPixels() {
    Bytes raw(5 * 3 * 4);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return raw;
}

} // namespace

TEST(PNGDecode, EveryFormatBecomesEightBitRGBA) {
    const Bytes rgba = rgbaPixels();
    // 16-bit: each sample's high byte is the 8-bit value; the low byte must be dropped, not mixed in.
    Bytes rgba16;
    for (std::uint8_t v : rgba) {
        rgba16.push_back(v);
        rgba16.push_back(static_cast<std::uint8_t>(0xFF - v));
    }
    Bytes grey(5 * 3);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<std::uint8_t>(i * 17);
    }
    Bytes greyAsRGBA;
    for (std::uint8_t v : grey) {
        greyAsRGBA.insert(greyAsRGBA.end(), {v, v, v, 255});
    }

    struct Case {
        const char* name;
        Bytes png;
        Bytes expected;
    } cases[] = {
        {"8-bit RGBA", encode(rgba, 5, 3, LCT_RGBA, 8), rgba},
        {"16-bit RGBA", encode(rgba16, 5, 3, LCT_RGBA, 16), rgba},
        {"8-bit grey", encode(grey, 5, 3, LCT_GREY, 8), greyAsRGBA},
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        io::PNGImage image = io::decodePNG(&heap, c.png.data(), c.png.size());
        ASSERT_NE(image.pixels, nullptr) << c.name;
        EXPECT_EQ(image.width, 5u);
        EXPECT_EQ(image.height, 3u);
        EXPECT_EQ(image.stride, 20u);
        EXPECT_EQ(image.heap, &heap);
        EXPECT_EQ(heap.requests.front().alignment, 8u);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + 60), c.expected) << c.name;
        io::freePNG(&image);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(PNGDecode, DamagedDataGiveAnEmptyImageWithoutAllocating) {
    const Bytes good = encode(rgbaPixels(), 5, 3, LCT_RGBA, 8);
    Bytes huge = good;
    setHeaderSize(huge, 100000, 100000);
    Bytes badChecksum = good;
    badChecksum[30] ^= 0x40;
    struct Case {
        const char* name;
        Bytes png;
    } cases[] = {
        {"header claims 100000 x 100000", huge},
        {"cut in the image data", Bytes(good.begin(), good.end() - 20)},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"header checksum wrong", badChecksum},
        {"not a PNG", Bytes(64, 0x42)},
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        io::PNGImage image = io::decodePNG(&heap, c.png.data(), c.png.size());
        EXPECT_EQ(image.pixels, nullptr) << c.name;
        EXPECT_EQ(image.width, 0u) << c.name;
        EXPECT_TRUE(heap.requests.empty()) << c.name;
    }
    EXPECT_EQ(io::decodePNG(nullptr, nullptr, 0).pixels, nullptr);
}

TEST(PNGDecodeInto, PixelsLandInTheCallersBufferWhenTheyFit) {
    const Bytes png = encode(rgbaPixels(), 5, 3, LCT_RGBA, 8);
    alignas(8) std::uint8_t buffer[96];
    io::PNGImage image = io::decodePNGInto(png.data(), png.size(), buffer, 60);
    ASSERT_EQ(image.pixels, buffer);
    EXPECT_EQ(image.heap, nullptr);
    EXPECT_EQ(Bytes(buffer, buffer + 60), rgbaPixels());
    io::freePNG(&image); // nothing to give back
    EXPECT_EQ(image.pixels, nullptr);

    EXPECT_EQ(io::decodePNGInto(png.data(), png.size(), buffer, 59).pixels, nullptr);
    // The block starts at an 8-byte boundary inside the buffer, so a misaligned buffer needs room for that.
    EXPECT_EQ(io::decodePNGInto(png.data(), png.size(), buffer + 1, 60).pixels, nullptr);
    EXPECT_EQ(io::decodePNGInto(png.data(), png.size(), buffer + 1, 80).pixels, buffer + 8);
}

TEST(PNGSignature, NeedsAllEightBytes) {
    const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00};
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
    EXPECT_TRUE(io::isPNGData(signature, 8));
    EXPECT_TRUE(io::isPNGData(signature, 9));
    EXPECT_FALSE(io::isPNGData(signature, 7));
    EXPECT_FALSE(io::isPNGData(jpeg, 8));
    EXPECT_FALSE(io::isPNGData(nullptr, 8));
}
