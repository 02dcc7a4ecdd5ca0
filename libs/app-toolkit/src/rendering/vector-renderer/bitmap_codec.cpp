#include "app/rendering/vector-renderer/bitmap_codec.h"

#include "io/jpeg.h"
#include "io/png.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

DecodedBitmap copyPacked(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                         std::uint32_t stride) {
    DecodedBitmap out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * width * 4,
                    pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    }
    return out;
}

DecodedBitmap decodeRaw(const std::uint8_t* data, std::size_t size, BitmapEncoding kind) {
    if (kind == BitmapEncoding::Automatic) {
        kind = io::isPNGData(data, size) ? BitmapEncoding::Png : BitmapEncoding::Jpeg;
    }
    DecodedBitmap out;
    if (kind == BitmapEncoding::Png) {
        io::PNGImage image = io::decodePNG(nullptr, data, size);
        if (image.pixels != nullptr) {
            out = copyPacked(image.pixels, image.width, image.height, image.stride);
        }
        io::freePNG(&image);
    } else if (kind == BitmapEncoding::Jpeg) {
        io::JPEGImage image = io::decodeJPEG(nullptr, data, size, io::kJPEGPixelRGBA, 0, 0, 0);
        if (image.kind == io::kJPEGPixelRGBA && image.pixels != nullptr) {
            out = copyPacked(image.pixels, image.width, image.height, image.stride);
        }
        io::freeDecodedJPEG(&image);
    }
    return out;
}

} // namespace

DecodedBitmap decodeBitmap(const std::uint8_t* data, std::size_t size, BitmapEncoding kind,
                           const BitmapMaxSize* maxSize) {
    DecodedBitmap image = decodeRaw(data, size, kind);
    if (image.width == 0 || image.height == 0) {
        return {};
    }
    if (maxSize != nullptr && maxSize->width > 0 && maxSize->height > 0 &&
        (maxSize->width < image.width || maxSize->height < image.height)) {
        const float factor = std::max(static_cast<float>(image.width) / static_cast<float>(maxSize->width),
                                      static_cast<float>(image.height) / static_cast<float>(maxSize->height));
        const auto width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width / factor));
        const auto height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height / factor));
        DecodedBitmap reduced;
        reduced.width = width;
        reduced.height = height;
        reduced.pixels.resize(static_cast<std::size_t>(width) * height * 4);
        if (stbir_resize_uint8(image.pixels.data(), static_cast<int>(image.width),
                               static_cast<int>(image.height), static_cast<int>(image.width * 4),
                               reduced.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0,
                               4) == 0) {
            return {};
        }
        image = std::move(reduced);
    }
    // Checked before the sizes narrow to the renderer's 16 bits.
    if (image.width > kMaxBitmapSide || image.height > kMaxBitmapSide) {
        return {};
    }
    return image;
}

bool encodePng(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
               const std::function<bool(const void* data, std::size_t size)>& writer) {
    if (pixels == nullptr || width == 0 || height == 0 || width > INT32_MAX / 4 || height > INT32_MAX ||
        rowPitch < width * 4 || rowPitch > INT32_MAX) {
        return false;
    }
    struct Sink {
        const std::function<bool(const void*, std::size_t)>* writer;
        bool accepted = true;
        bool called = false;
    } sink{&writer};
    const int made = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* s = static_cast<Sink*>(context);
            s->called = true;
            s->accepted = s->accepted && (*s->writer)(data, static_cast<std::size_t>(size));
        },
        &sink, static_cast<int>(width), static_cast<int>(height), 4, pixels, static_cast<int>(rowPitch));
    return made != 0 && sink.called && sink.accepted;
}

} // namespace app
