#include "video/decoder/frame_transfer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace video {
namespace {

struct Picture {
    Picture(uint32_t width, uint32_t height, uint32_t seed) : width(width), height(height) {
        std::mt19937 random(seed);
        lumaPitch = width + 13;
        chromaPitch = width / 2 + 7;
        luma.resize(size_t(lumaPitch) * height);
        u.resize(size_t(chromaPitch) * (height / 2 + 1));
        v.resize(u.size());
        for (auto* plane : {&luma, &u, &v}) {
            for (uint8_t& b : *plane) {
                b = static_cast<uint8_t>(random());
            }
        }
    }
    FramePlanes planes() const {
        FramePlanes p;
        p.luma = luma.data();
        p.chromaU = u.data();
        p.chromaV = v.data();
        p.lumaPitch = lumaPitch;
        p.chromaUPitch = p.chromaVPitch = chromaPitch;
        p.width = static_cast<uint16_t>(width);
        p.height = static_cast<uint16_t>(height);
        return p;
    }
    uint32_t width, height, lumaPitch, chromaPitch;
    std::vector<uint8_t> luma, u, v;
};

constexpr uint8_t kUntouched = 0xA5;

// Destination images with padded rows, filled with a marker that must survive outside the picture.
struct Nv12 {
    Nv12(uint32_t width, uint32_t height)
        : lumaPitch(width + 32), chromaPitch((width / 2) * 2 + 32),
          luma(size_t(lumaPitch) * height, kUntouched),
          chroma(size_t(chromaPitch) * (height / 2 + 1), kUntouched) {}
    uint32_t lumaPitch, chromaPitch;
    std::vector<uint8_t> luma, chroma;
};

Nv12 reference(const Picture& p, uint8_t offset) {
    Nv12 out(p.width, p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            out.luma[y * out.lumaPitch + x] = p.luma[y * p.lumaPitch + x];
        }
    }
    for (uint32_t y = 0; y < p.height / 2; ++y) {
        for (uint32_t x = 0; x < p.width / 2; ++x) {
            out.chroma[y * out.chromaPitch + 2 * x] =
                static_cast<uint8_t>(p.u[y * p.chromaPitch + x] + offset);
            out.chroma[y * out.chromaPitch + 2 * x + 1] =
                static_cast<uint8_t>(p.v[y * p.chromaPitch + x] + offset);
        }
    }
    return out;
}

TEST(ConvertYUV420PtoNV12, MatchesThePlainReferenceForEverySizeAndFormat) {
    // Vector paths (chroma columns a multiple of 8, with and without 32-column blocks), the plain path, odd
    // widths and heights, and the smallest pictures.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1920, 1080}, {1928, 1080}, {1281, 721}, {1280, 720},
                                                   {48, 2},      {16, 16},     {17, 3},     {2, 2},
                                                   {1, 1},       {3, 5},       {352, 288},  {3840, 2160}};
    for (const auto& [width, height] : sizes) {
        for (uint32_t format : {1u, kChromaFormatSigned}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << " format " << format);
            const Picture picture(width, height, width * 31 + height);
            const Nv12 expected = reference(picture, format == kChromaFormatSigned ? 128 : 0);
            Nv12 actual(width, height);
            convertYUV420PtoNV12(picture.planes(), actual.luma.data(), actual.lumaPitch, actual.chroma.data(),
                                 actual.chromaPitch, format);
            EXPECT_TRUE(actual.luma == expected.luma);
            EXPECT_TRUE(actual.chroma == expected.chroma);
        }
    }
}

TEST(ConvertYUV420PtoNV12, SignedChromaOffsetAndMissingChroma) {
    Picture picture(32, 2, 1);
    for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t values[3] = {0, 128, 255};
        picture.u[x] = values[x % 3];
        picture.v[x] = values[(x + 1) % 3];
    }
    Nv12 out(32, 2);
    convertYUV420PtoNV12(picture.planes(), out.luma.data(), out.lumaPitch, out.chroma.data(), out.chromaPitch,
                         kChromaFormatSigned);
    const uint8_t shifted[3] = {128, 0, 127};
    for (uint32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(out.chroma[2 * x], shifted[x % 3]);
        EXPECT_EQ(out.chroma[2 * x + 1], shifted[(x + 1) % 3]);
    }

    // Without chroma planes only luma is written.
    FramePlanes lumaOnly = picture.planes();
    lumaOnly.chromaV = nullptr;
    Nv12 untouched(32, 2);
    convertYUV420PtoNV12(lumaOnly, untouched.luma.data(), untouched.lumaPitch, untouched.chroma.data(),
                         untouched.chromaPitch, 1);
    EXPECT_EQ(untouched.chroma, std::vector<uint8_t>(untouched.chroma.size(), kUntouched));
    EXPECT_EQ(untouched.luma[0], picture.luma[0]);
}

} // namespace
} // namespace video
