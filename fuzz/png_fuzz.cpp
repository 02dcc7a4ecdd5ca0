// The PNG decoders over arbitrary bytes: a result is either empty or width × height RGBA pixels.
#include "io/png.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    io::PNGImage image = io::decodePNG(nullptr, data, size);
    if (image.pixels != nullptr) {
        require(image.width > 0 && image.height > 0 && image.stride == image.width * 4);
        require(io::isPNGData(data, size));
        volatile std::uint8_t last = image.pixels[std::uint64_t{image.height} * image.stride - 1];
        (void)last;
    } else {
        require(image.width == 0 && image.height == 0);
    }

    // Into a buffer of 64 KiB: small images land there, larger ones must leave it untouched.
    std::vector<std::uint8_t> buffer(65536);
    io::PNGImage into = io::decodePNGInto(data, size, buffer.data(), buffer.size());
    if (into.pixels != nullptr) {
        require(into.heap == nullptr && into.pixels >= buffer.data());
        require(into.pixels + std::uint64_t{into.height} * into.stride <= buffer.data() + buffer.size());
        require(image.pixels != nullptr && into.width == image.width && into.height == image.height);
    }
    io::freePNG(&into);
    io::freePNG(&image);
    return 0;
}
