#pragma once

// PNG decoding in memory on lodepng, always to 8-bit RGBA. Damaged data give an empty image; the calls share
// no state and may run on any thread.

#include "utils/memory.h"

#include <cstdint>

namespace io {

struct PNGImage {
    std::uint8_t* pixels = nullptr; // RGBA, 4 bytes per pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;     // width × 4
    utils::IHeap* heap = nullptr; // null when the pixels live in a caller's buffer
};

// The largest decoded image accepted. The header's size is checked before anything is decoded or allocated.
inline constexpr std::uint64_t kMaxPNGImageBytes = std::uint64_t{1} << 28;

// Pixels in a block from `heap` (alignment 8).
[[nodiscard]] PNGImage decodePNG(utils::IHeap* heap, const void* data, std::uint64_t length);
// Pixels in the caller's buffer; an image that does not fit stays empty.
[[nodiscard]] PNGImage decodePNGInto(const void* data, std::uint64_t length, void* buffer,
                                     std::uint64_t capacity);
void freePNG(PNGImage* image);

// At least 8 bytes that begin with the PNG signature.
bool isPNGData(const void* data, std::uint64_t length);

} // namespace io
