#include "io/png.h"

#include "utils/profiler.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <lodepng.h>

namespace io {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// lodepng's own output block, given back with the C allocator it was taken from.
struct LodeOutput {
    unsigned char* pixels = nullptr;
    ~LodeOutput() { std::free(pixels); }
};

struct LodeState {
    LodePNGState state;
    LodeState() { lodepng_state_init(&state); }
    ~LodeState() { lodepng_state_cleanup(&state); }
    LodeState(const LodeState&) = delete;
    LodeState& operator=(const LodeState&) = delete;
};

// Decodes to 8-bit RGBA. The size in the header is checked first, so that a forged header cannot make the
// decoder allocate gigabytes; the inflater is bounded by what such an image can need.
bool decodeRGBA(const void* data, std::uint64_t length, LodeOutput& output, unsigned& width,
                unsigned& height) {
    if (data == nullptr || length == 0) {
        return false;
    }
    LodeState lode;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (lodepng_inspect(&width, &height, &lode.state, bytes, length) != 0) {
        return false;
    }
    const std::uint64_t pixelBytes = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || pixelBytes > kMaxPNGImageBytes) {
        return false;
    }
    // Filtered scan lines of the widest format (16-bit RGBA), with the extra rows and filter bytes of the
    // interlaced passes.
    lode.state.decoder.zlibsettings.max_output_size =
        static_cast<std::size_t>(2 * (std::uint64_t{height} * (1 + std::uint64_t{width} * 8)) + 4096);
    lode.state.info_raw.colortype = LCT_RGBA;
    lode.state.info_raw.bitdepth = 8;
    unsigned decodedWidth = 0;
    unsigned decodedHeight = 0;
    if (lodepng_decode(&output.pixels, &decodedWidth, &decodedHeight, &lode.state, bytes, length) != 0) {
        return false;
    }
    return output.pixels != nullptr && decodedWidth == width && decodedHeight == height;
}

PNGImage copyOut(utils::IHeap* heap, bool ownsPixels, const LodeOutput& output, unsigned width,
                 unsigned height) {
    const std::uint64_t size = std::uint64_t{width} * height * 4;
    void* pixels = heap->allocate(size, 8);
    if (pixels == nullptr) {
        return PNGImage{};
    }
    std::memcpy(pixels, output.pixels, size);
    return PNGImage{static_cast<std::uint8_t*>(pixels), width, height, width * 4,
                    ownsPixels ? heap : nullptr};
}

} // namespace

PNGImage decodePNG(utils::IHeap* heap, const void* data, std::uint64_t length) {
    KV_PROFILE_ZONE("io::decodePNG");
    LodeOutput output;
    unsigned width = 0;
    unsigned height = 0;
    if (!decodeRGBA(data, length, output, width, height)) {
        return PNGImage{};
    }
    return copyOut(heap != nullptr ? heap : utils::defaultHeap(), true, output, width, height);
}

PNGImage decodePNGInto(const void* data, std::uint64_t length, void* buffer, std::uint64_t capacity) {
    KV_PROFILE_ZONE("io::decodePNGInto");
    if (buffer == nullptr) {
        return PNGImage{};
    }
    LodeOutput output;
    unsigned width = 0;
    unsigned height = 0;
    if (!decodeRGBA(data, length, output, width, height)) {
        return PNGImage{};
    }
    // A linear heap over the caller's buffer that never grows: the pixels fit at an 8-byte boundary or not
    // at all.
    auto linear = std::make_unique<utils::LinearHeap>(buffer, capacity, 0, nullptr);
    return copyOut(linear.get(), false, output, width, height);
}

void freePNG(PNGImage* image) {
    if (image == nullptr) {
        return;
    }
    if (image->heap != nullptr && image->pixels != nullptr) {
        image->heap->dealloc(image->pixels);
    }
    image->pixels = nullptr;
    image->width = 0;
    image->height = 0;
}

bool isPNGData(const void* data, std::uint64_t length) {
    return data != nullptr && length >= sizeof kSignature &&
           std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

} // namespace io
