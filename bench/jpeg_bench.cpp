// JPEG decoding of a 1920 x 1080 camera-sized picture reduced to 1/2 and 1/4, next to libjpeg-turbo's
// libjpeg interface called directly in this process with the same settings (fast integer transform, no
// fancy upsampling, RGB out, a memory source). Both must give the same pixels.
#include "io/jpeg.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

KV_BENCH_PEERS("/Kelvara/", "/Libjpeg/");

// A picture with smooth areas and edges, like a camera view, so that the entropy decoder has real work.
std::vector<std::uint8_t> makeJPEG(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            const bool stripe = ((x / 64) + (y / 48)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(x * 255 / width + (seed >> 29));
            p[1] = static_cast<std::uint8_t>(stripe ? 200 : y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            p[3] = 255;
        }
    }
    io::EncodedJPEG encoded =
        io::encodeJPEG(nullptr, pixels.data(), width, height, width * 4, io::kJPEGEncodeRGBA, 85);
    std::vector<std::uint8_t> stream(encoded.data, encoded.data + encoded.size);
    io::freeEncodedJPEG(&encoded);
    return stream;
}

const std::vector<std::uint8_t>& fullHD() {
    static const std::vector<std::uint8_t> stream = makeJPEG(1920, 1080);
    return stream;
}

std::string pixelsOf(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                     std::uint32_t stride) {
    std::string out;
    for (std::uint32_t y = 0; y < height; ++y) {
        out.append(reinterpret_cast<const char*>(pixels + std::size_t{y} * stride), std::size_t{width} * 3);
    }
    return out;
}

// Limits that make the decoder reduce 1920 x 1080 by `denominator`.
// Our decoder, limited so that it reduces 1920 x 1080 by `denominator`; the RGB rows without padding.
std::string decodeOurs(const std::vector<std::uint8_t>& stream, std::uint32_t denominator) {
    const std::uint32_t maximum = 1920 / denominator;
    io::JPEGImage image =
        io::decodeJPEG(nullptr, stream.data(), stream.size(), io::kJPEGPixelRGB, 0, maximum, maximum);
    std::string pixels;
    if (image.width == maximum) {
        pixels = pixelsOf(image.pixels, image.width, image.height, image.stride);
    }
    io::freeDecodedJPEG(&image);
    return pixels;
}

void BM_DecodeScaled(benchmark::State& state) {
    const auto denominator = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t maximum = 1920 / denominator;
    const std::vector<std::uint8_t>& stream = fullHD();
    const std::string pixels = decodeOurs(stream, denominator);
    if (pixels.empty()) {
        state.SkipWithError("unexpected output size");
        return;
    }
    for (auto _ : state) {
        io::JPEGImage image =
            io::decodeJPEG(nullptr, stream.data(), stream.size(), io::kJPEGPixelRGB, 0, maximum, maximum);
        benchmark::DoNotOptimize(image.pixels);
        io::freeDecodedJPEG(&image);
    }
    bench_support::checkSameResult(state, "pixels 1/" + std::to_string(denominator), pixels);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeScaled)->Name("DecodeScaled/Kelvara")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The same decode through libjpeg directly (what our decoder costs on top of the library), into `out` as
// RGB rows without padding.
void decodeWithLibjpeg(const std::vector<std::uint8_t>& stream, unsigned denominator,
                       std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.dct_method = JDCT_IFAST;
    decoder.do_fancy_upsampling = FALSE;
    decoder.scale_num = 1;
    decoder.scale_denom = denominator;
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    const std::uint32_t stride = decoder.output_width * 3;
    out.resize(std::size_t{stride} * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = out.data() + std::size_t{decoder.output_scanline} * stride;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
}

void BM_LibjpegScaled(benchmark::State& state) {
    const auto denominator = static_cast<unsigned>(state.range(0));
    const std::vector<std::uint8_t>& stream = fullHD();
    std::vector<std::uint8_t> out;
    decodeWithLibjpeg(stream, denominator, out);
    const std::string pixels(out.begin(), out.end());
    for (auto _ : state) {
        decodeWithLibjpeg(stream, denominator, out);
        benchmark::DoNotOptimize(out.data());
    }
    bench_support::checkSameResult(state, "pixels 1/" + std::to_string(denominator), pixels);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LibjpegScaled)->Name("DecodeScaled/Libjpeg")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
