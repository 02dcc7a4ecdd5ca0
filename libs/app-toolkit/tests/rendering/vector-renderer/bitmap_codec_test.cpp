#include "app/rendering/vector-renderer/bitmap_codec.h"

#include "io/jpeg.h"
#include "support/bitmap_samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(i / 4 % width * 255 / width);
        pixels[i + 1] = static_cast<std::uint8_t>(i / 4 / width * 255 / height);
        pixels[i + 2] = 80;
        pixels[i + 3] = 255;
    }
    return pixels;
}

TEST(BitmapCodecTest, PngRoundTripAndReduction) {
    const auto pixels = gradient(64, 32);
    const auto png = testing_support::pngBytes(pixels, 64, 32);
    const app::DecodedBitmap decoded =
        app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Automatic, nullptr);
    ASSERT_EQ(decoded.width, 64u);
    EXPECT_EQ(decoded.pixels, pixels);

    const app::BitmapMaxSize max{16, 16};
    const app::DecodedBitmap reduced =
        app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Png, &max);
    EXPECT_EQ(reduced.width, 16u);
    EXPECT_EQ(reduced.height, 8u);
    EXPECT_EQ(reduced.pixels.size(), 16u * 8 * 4);

    // As JPEG, or with the wrong kind, or damaged: an empty result, never a crash.
    EXPECT_EQ(app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Jpeg, nullptr).width, 0u);
    EXPECT_EQ(app::decodeBitmap(png.data(), png.size() / 2, app::BitmapEncoding::Png, nullptr).width, 0u);
    EXPECT_EQ(app::decodeBitmap(png.data(), png.size(), static_cast<app::BitmapEncoding>(7), nullptr).width,
              0u);
}

TEST(BitmapCodecTest, JpegDecodesToRgba) {
    const auto pixels = gradient(40, 24);
    io::EncodedJPEG jpeg = io::encodeJPEG(nullptr, pixels.data(), 40, 24, 40 * 4, io::kJPEGEncodeRGBA, 90);
    ASSERT_NE(jpeg.data, nullptr);
    const app::DecodedBitmap decoded =
        app::decodeBitmap(jpeg.data, jpeg.size, app::BitmapEncoding::Automatic, nullptr);
    EXPECT_EQ(decoded.width, 40u);
    EXPECT_EQ(decoded.height, 24u);
    EXPECT_EQ(decoded.pixels.size(), 40u * 24 * 4);
    io::freeEncodedJPEG(&jpeg);
}

// The renderer's images have 16-bit sizes: a wider image is refused rather than cut to 16 bits.
TEST(BitmapCodecTest, SidesBeyondSixteenBitsAreRefused) {
    const std::vector<std::uint8_t> row(70000 * 4, 200);
    const auto png = testing_support::pngBytes(row, 70000, 1);
    EXPECT_EQ(app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Png, nullptr).width, 0u);
    const app::BitmapMaxSize max{1000, 1000};
    EXPECT_EQ(app::decodeBitmap(png.data(), png.size(), app::BitmapEncoding::Png, &max).width, 1000u);
}

// A writer that refuses the data makes the encoding fail (it used to be reported as written).
TEST(BitmapCodecTest, RefusedPngWriteIsAFailure) {
    const auto pixels = gradient(8, 8);
    EXPECT_FALSE(app::encodePng(pixels.data(), 8, 8, 32, [](const void*, std::size_t) { return false; }));
    EXPECT_FALSE(app::encodePng(pixels.data(), 8, 8, 16, [](const void*, std::size_t) { return true; }));
    EXPECT_FALSE(app::encodePng(nullptr, 8, 8, 32, [](const void*, std::size_t) { return true; }));
}

} // namespace
