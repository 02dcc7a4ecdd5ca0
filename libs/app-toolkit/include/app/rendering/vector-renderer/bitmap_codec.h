#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Bitmap pixels for the graphics context: PNG and JPEG decoded to RGBA (optionally reduced to fit a
// maximum size) and RGBA encoded back to PNG.

namespace app {

enum class BitmapEncoding : int {
    Automatic = 0, // PNG when the data has the PNG signature, else JPEG
    Png = 1,
    Jpeg = 2,
};

// The renderer's images have 16-bit sizes.
inline constexpr std::uint32_t kMaxBitmapSide = 65535;

struct DecodedBitmap {
    std::vector<std::uint8_t> pixels; // RGBA, rows packed
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct BitmapMaxSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Empty (0 x 0) when the data cannot be decoded, the kind is unknown, or a side exceeds kMaxBitmapSide. With
// a maximum size the image is scaled down by one factor so that it fits.
DecodedBitmap decodeBitmap(const std::uint8_t* data, std::size_t size, BitmapEncoding kind,
                           const BitmapMaxSize* maxSize);

// Writes the PNG of width x height RGBA pixels (rows `rowPitch` bytes apart) through the writer. True only
// when the PNG was made and the writer accepted it.
bool encodePng(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
               const std::function<bool(const void* data, std::size_t size)>& writer);

} // namespace app
