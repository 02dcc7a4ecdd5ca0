// The JPEG decoders over arbitrary bytes: a result is either empty or a consistent image inside memory the
// decoder owns, and nothing stays allocated after it is freed.
#include "io/jpeg.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::uint32_t bytesPerPixel(std::int32_t kind) {
    switch (kind) {
    case io::kJPEGPixelGrey:
        return 1;
    case io::kJPEGPixelRGBA:
    case io::kJPEGPixelRGBX:
    case io::kJPEGPixelBGRA:
        return 4;
    default:
        return 3;
    }
}

void checkImage(const io::JPEGImage& image, std::int32_t kind) {
    if (image.kind == 0) {
        require(image.pixels == nullptr);
        return;
    }
    require(image.kind == kind && image.pixels != nullptr);
    require(image.stride >= image.width * bytesPerPixel(kind));
    // Touch the first and last byte so that the sanitizer sees a block that is too small.
    volatile std::uint8_t first = image.pixels[0];
    volatile std::uint8_t last =
        image.pixels[std::uint64_t{image.height - 1} * image.stride + image.width - 1];
    (void)first;
    (void)last;
}

// Large claims are decoded only reduced, so that one input cannot take seconds.
constexpr std::uint64_t kFullDecodePixels = 1u << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::JPEGImage info = io::readJPEGInfo(data, size);
    require(info.kind == 0 && info.pixels == nullptr);
    require(info.metadata.payloadLength <= sizeof info.metadata.payload);
    if (info.width == 0 || std::uint64_t{info.width} * info.height > 64 * kFullDecodePixels) {
        return 0;
    }
    const bool full = std::uint64_t{info.width} * info.height <= kFullDecodePixels;

    // Kind 0 decodes as RGB too, but its result could not be told from a failure.
    const std::int32_t kind = 1 + static_cast<std::int32_t>(size % 6);
    const std::uint32_t flags = static_cast<std::uint32_t>(size / 6) & io::kJPEGRowsAligned4;
    io::JPEGImage image = io::decodeJPEG(nullptr, data, size, kind, flags, full ? 0 : 256, full ? 0 : 256);
    checkImage(image, kind);
    io::freeDecodedJPEG(&image);
    require(image.kind == 0 && image.holder == nullptr);

    if (!full) {
        return 0;
    }
    std::vector<std::uint8_t> buffer(std::uint64_t{info.width} * info.height * 4 + 64);
    io::JPEGImage into = io::decodeJPEGInto(data, size, buffer.data(), buffer.size(), io::kJPEGPixelBGRA, 1);
    checkImage(into, io::kJPEGPixelBGRA);
    require(into.holder == nullptr);

    io::YUVImage yuv = io::decodeJPEGToYUV420(nullptr, data, size);
    if (yuv.kind == 1) {
        require(yuv.y != nullptr && yuv.u > yuv.y && yuv.v > yuv.u);
        require(yuv.yStride >= yuv.width && yuv.uStride >= yuv.width / 2);
    }
    io::freeDecodedYUV(&yuv);
    return 0;
}
