#include "io/jpeg.h"

#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::RecordingHeap;

// Fixture streams are written by libjpeg itself, so each test shows the stream property it is about.
struct StreamRecipe {
    int width = 64;
    int height = 48;
    J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    int lumaH = 2;                 // sampling of the first component
    int lumaV = 2;
    bool progressive = false;
    bool jfif = true;
    std::uint16_t xDensity = 1;
    std::uint16_t yDensity = 1;
    std::vector<Bytes> app2; // whole APP2 segment bodies, in stream order
    int quality = 90;
    // Sample value of component c at (x, y).
    std::function<std::uint8_t(int x, int y, int c)> sample = [](int x, int y, int c) {
        return static_cast<std::uint8_t>((x * 4 + y * 2 + c * 60) & 0xFF);
    };
};

Bytes writeStream(const StreamRecipe& recipe) {
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    const int components = recipe.input == JCS_GRAYSCALE ? 1 : recipe.input == JCS_CMYK ? 4 : 3;
    encoder.image_width = static_cast<JDIMENSION>(recipe.width);
    encoder.image_height = static_cast<JDIMENSION>(recipe.height);
    encoder.input_components = components;
    encoder.in_color_space = recipe.input;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, recipe.quality, TRUE);
    encoder.write_JFIF_header = recipe.jfif ? TRUE : FALSE;
    encoder.density_unit = 1;
    encoder.X_density = recipe.xDensity;
    encoder.Y_density = recipe.yDensity;
    if (components == 3) {
        encoder.comp_info[0].h_samp_factor = recipe.lumaH;
        encoder.comp_info[0].v_samp_factor = recipe.lumaV;
    }
    if (recipe.progressive) {
        jpeg_simple_progression(&encoder);
    }
    jpeg_start_compress(&encoder, TRUE);
    for (const Bytes& segment : recipe.app2) {
        jpeg_write_marker(&encoder, JPEG_APP0 + 2, segment.data(), static_cast<unsigned>(segment.size()));
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(recipe.width * components));
    while (encoder.next_scanline < encoder.image_height) {
        const int y = static_cast<int>(encoder.next_scanline);
        for (int x = 0; x < recipe.width; ++x) {
            for (int c = 0; c < components; ++c) {
                row[static_cast<std::size_t>(x * components + c)] = recipe.sample(x, y, c);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes stream(out, out + size);
    std::free(out);
    return stream;
}

Bytes cameraSegment(const std::string& payload) {
    Bytes segment(sizeof io::kCameraMetadataIdentifier);
    std::memcpy(segment.data(), io::kCameraMetadataIdentifier, segment.size());
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

// Overwrites the frame size in the first start-of-frame marker.
void setFrameSize(Bytes& stream, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < stream.size(); ++i) {
        if (stream[i] == 0xFF && (stream[i + 1] == 0xC0 || stream[i + 1] == 0xC2)) {
            stream[i + 5] = static_cast<std::uint8_t>(height >> 8);
            stream[i + 6] = static_cast<std::uint8_t>(height);
            stream[i + 7] = static_cast<std::uint8_t>(width >> 8);
            stream[i + 8] = static_cast<std::uint8_t>(width);
            return;
        }
    }
    FAIL() << "no start-of-frame marker";
}

std::uint64_t largestRequest(const RecordingHeap& heap) {
    std::uint64_t largest = 0;
    for (const auto& request : heap.requests) {
        largest = std::max(largest, request.size);
    }
    return largest;
}

int maxDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    }
    return worst;
}

} // namespace

// --- Decoding to pixels -------------------------------------------------------------------------------

TEST(JPEGDecode, ScalesByThePowerOfTwoNearestTheMaxima) {
    StreamRecipe recipe;
    recipe.width = 1920;
    recipe.height = 1080;
    const Bytes stream = writeStream(recipe);
    struct Case {
        std::uint32_t maxWidth, maxHeight, width, height;
    } cases[] = {
        {320, 240, 240, 135},     // q = 1920 / 240 = 8
        {1000, 1000, 1920, 1080}, // q = 1: full size
        {960, 540, 480, 270},     // q = 3.55 -> 3 -> 1/4
        {100, 100, 240, 135},     // q = 19: the library stops at 1/8
        {0, 240, 1920, 1080},     // one maximum 0: no reduction
        {1920, 1080, 1920, 1080}, // not larger than the maxima
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        io::JPEGImage image = io::decodeJPEG(&heap, stream.data(), stream.size(), io::kJPEGPixelRGB, 0,
                                             c.maxWidth, c.maxHeight);
        EXPECT_EQ(image.width, c.width) << c.maxWidth << "x" << c.maxHeight;
        EXPECT_EQ(image.height, c.height) << c.maxWidth << "x" << c.maxHeight;
        EXPECT_EQ(image.stride, c.width * 3);
        io::freeDecodedJPEG(&image);
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(JPEGDecode, PixelKindsGiveTheirLayoutAndStride) {
    StreamRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.lumaH = recipe.lumaV = 1;
    recipe.quality = 100;
    recipe.sample = [](int, int, int c) {
        return static_cast<std::uint8_t>(c == 0 ? 200 : c == 1 ? 100 : 30);
    };
    const Bytes stream = writeStream(recipe);
    struct Case {
        std::int32_t kind;
        std::uint32_t flags;
        std::uint32_t stride;
        std::vector<int> firstPixel; // expected bytes, -1 = any
    } cases[] = {
        {io::kJPEGPixelRGB, 0, 9, {200, 100, 30}},
        {io::kJPEGPixelRGB, io::kJPEGRowsAligned4, 12, {200, 100, 30}},
        {7, 0, 9, {200, 100, 30}}, // unknown kinds decode as RGB
        {io::kJPEGPixelGrey, 0, 3, {-1}},
        {io::kJPEGPixelGrey, io::kJPEGRowsAligned4, 4, {-1}},
        {io::kJPEGPixelRGBA, 0, 12, {200, 100, 30, 255}},
        {io::kJPEGPixelRGBX, 0, 12, {200, 100, 30, -1}},
        {io::kJPEGPixelBGRA, 0, 12, {30, 100, 200, 255}},
    };
    for (const Case& c : cases) {
        RecordingHeap heap;
        io::JPEGImage image = io::decodeJPEG(&heap, stream.data(), stream.size(), c.kind, c.flags, 0, 0);
        ASSERT_NE(image.pixels, nullptr) << c.kind;
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.stride, c.stride) << c.kind;
        ASSERT_EQ(heap.requests.front().size, (2 * c.stride + 1) & ~1u);
        EXPECT_EQ(heap.requests.front().alignment, 8u);
        for (std::size_t i = 0; i < c.firstPixel.size(); ++i) {
            if (c.firstPixel[i] >= 0) {
                EXPECT_NEAR(image.pixels[i], c.firstPixel[i], 3) << "kind " << c.kind << " byte " << i;
            }
        }
        // The second row starts one stride further on with the same colour.
        EXPECT_NEAR(image.pixels[c.stride], image.pixels[0], 3);
        io::freeDecodedJPEG(&image);
        EXPECT_EQ(image.kind, 0);
        EXPECT_EQ(image.holder, nullptr);
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(JPEGDecode, ProgressiveAndBaselineStreamsDecodeAlike) {
    StreamRecipe recipe;
    recipe.width = 80;
    recipe.height = 40;
    const Bytes baseline = writeStream(recipe);
    recipe.progressive = true;
    const Bytes progressive = writeStream(recipe);
    io::JPEGImage a = io::decodeJPEG(nullptr, baseline.data(), baseline.size(), io::kJPEGPixelRGB, 0, 0, 0);
    io::JPEGImage b =
        io::decodeJPEG(nullptr, progressive.data(), progressive.size(), io::kJPEGPixelRGB, 0, 0, 0);
    ASSERT_NE(a.pixels, nullptr);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_LE(maxDifference(a.pixels, b.pixels, 80 * 40 * 3), 8);
    io::freeDecodedJPEG(&a);
    io::freeDecodedJPEG(&b);
}

TEST(JPEGDecode, BadStreamsGiveAnEmptyImageAndKeepNothing) {
    StreamRecipe cmyk;
    cmyk.input = JCS_CMYK;
    StreamRecipe progressive;
    progressive.progressive = true;
    Bytes hugeBaseline = writeStream(StreamRecipe{});
    setFrameSize(hugeBaseline, 65000, 65000);
    Bytes hugeProgressive = writeStream(progressive);
    setFrameSize(hugeProgressive, 65000, 65000);
    Bytes largeProgressive = writeStream(progressive);
    setFrameSize(largeProgressive, 16000, 16000);
    const Bytes valid = writeStream(StreamRecipe{});
    const Bytes headerOnly(valid.begin(), valid.begin() + 20);
    const Bytes garbage(300, 0x5A);

    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"CMYK cannot become RGB", writeStream(cmyk)},
        {"frame claims 65000 x 65000", hugeBaseline},
        {"progressive frame claims 65000 x 65000", hugeProgressive},
        {"progressive 16000 x 16000 needs too much working memory", largeProgressive},
        {"cut inside the header", headerOnly},
        {"not a JPEG", garbage},
        {"one byte", Bytes{0xFF}},
    };
    for (const Case& c : cases) {
        // Also reduced to 1/8, where the output alone would stay below the limit.
        for (std::uint32_t maximum : {0u, 100u}) {
            RecordingHeap heap;
            io::JPEGImage image = io::decodeJPEG(&heap, c.stream.data(), c.stream.size(), io::kJPEGPixelRGBA,
                                                 0, maximum, maximum);
            EXPECT_EQ(image.kind, 0) << c.name;
            EXPECT_EQ(image.pixels, nullptr) << c.name;
            EXPECT_EQ(image.holder, nullptr) << c.name;
            EXPECT_EQ(heap.live, 0) << c.name;
            EXPECT_LE(largestRequest(heap), io::kMaxDecodedImageBytes) << c.name;
        }
        io::YUVImage yuv = io::decodeJPEGToYUV420(nullptr, c.stream.data(), c.stream.size());
        EXPECT_EQ(yuv.kind, 0) << c.name;
    }
    EXPECT_EQ(io::decodeJPEG(nullptr, nullptr, 0, io::kJPEGPixelRGB, 0, 0, 0).kind, 0);
}

TEST(JPEGDecode, TruncatedScanIsPaddedToTheFullImage) {
    StreamRecipe recipe;
    recipe.width = 64;
    recipe.height = 64;
    const Bytes stream = writeStream(recipe);
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 2 / 3));
    io::JPEGImage image = io::decodeJPEG(nullptr, cut.data(), cut.size(), io::kJPEGPixelRGB, 0, 0, 0);
    EXPECT_EQ(image.kind, io::kJPEGPixelRGB);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    io::freeDecodedJPEG(&image);
}

TEST(JPEGDecode, HeapThatRefusesGivesAnEmptyImage) {
    const Bytes stream = writeStream(StreamRecipe{});
    RecordingHeap heap;
    heap.refuse = true;
    io::JPEGImage image = io::decodeJPEG(&heap, stream.data(), stream.size(), io::kJPEGPixelRGB, 0, 0, 0);
    EXPECT_EQ(image.kind, 0);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(JPEGDecodeInto, UsesTheCallersBufferOnlyWhenItIsLargeEnough) {
    StreamRecipe recipe;
    recipe.width = 30;
    recipe.height = 10;
    const Bytes stream = writeStream(recipe);
    const std::uint64_t needed = (10 * 30 * 4 + 1) & ~std::uint64_t{1};
    std::vector<std::uint8_t> buffer(needed + 16, 0xEE);

    io::JPEGImage fits =
        io::decodeJPEGInto(stream.data(), stream.size(), buffer.data(), needed, io::kJPEGPixelRGBA, 0);
    EXPECT_EQ(fits.kind, io::kJPEGPixelRGBA);
    EXPECT_EQ(fits.pixels, buffer.data());
    EXPECT_EQ(fits.holder, nullptr);
    EXPECT_EQ(fits.width, 30u);
    EXPECT_EQ(fits.stride, 120u);
    EXPECT_EQ(buffer[needed], 0xEE) << "wrote past the capacity";

    // Too small: reported as a failure, not as a decoded image without pixels.
    io::JPEGImage small =
        io::decodeJPEGInto(stream.data(), stream.size(), buffer.data(), needed - 1, io::kJPEGPixelRGBA, 0);
    EXPECT_EQ(small.kind, 0);
    EXPECT_EQ(small.pixels, nullptr);
}

// --- Planar decoding ----------------------------------------------------------------------------------

TEST(JPEGDecodeYUV, PlanesMatchTheColourDecodeForAnyWidth) {
    // 100 is not a multiple of the 16-pixel block pair: each row of blocks is wider than the image.
    for (int width : {96, 100, 33}) {
        StreamRecipe recipe;
        recipe.width = width;
        recipe.height = 37;
        const Bytes stream = writeStream(recipe);
        RecordingHeap heap;
        io::YUVImage yuv = io::decodeJPEGToYUV420(&heap, stream.data(), stream.size());
        ASSERT_EQ(yuv.kind, 1) << width;
        EXPECT_EQ(yuv.width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(yuv.height, 37u);
        EXPECT_GE(yuv.yStride, (static_cast<std::uint32_t>(width) + 1) & ~1u);
        EXPECT_GE(yuv.uStride, (static_cast<std::uint32_t>(width) / 2 + 1) & ~1u);
        if (width % 16 == 0) {
            EXPECT_EQ(yuv.yStride, static_cast<std::uint32_t>(width));
            EXPECT_EQ(yuv.uStride, static_cast<std::uint32_t>(width / 2));
        }
        EXPECT_EQ(yuv.u, yuv.y + yuv.yStride * 48);
        EXPECT_EQ(yuv.v, yuv.u + yuv.uStride * 48);

        // The grey decode is the Y component through the same inverse transform.
        io::JPEGImage grey =
            io::decodeJPEG(nullptr, stream.data(), stream.size(), io::kJPEGPixelGrey, 0, 0, 0);
        ASSERT_NE(grey.pixels, nullptr);
        for (int y = 0; y < 37; ++y) {
            ASSERT_EQ(std::memcmp(yuv.y + y * yuv.yStride, grey.pixels + y * grey.stride,
                                  static_cast<std::size_t>(width)),
                      0)
                << "width " << width << " row " << y;
        }
        io::freeDecodedJPEG(&grey);
        io::freeDecodedYUV(&yuv);
        EXPECT_EQ(yuv.kind, 0);
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(JPEGDecodeYUV, ChromaPlanesHoldTheColour) {
    StreamRecipe recipe;
    recipe.width = 32;
    recipe.height = 32;
    recipe.quality = 100;
    recipe.sample = [](int, int, int c) { return static_cast<std::uint8_t>(c == 0 ? 255 : 0); }; // red
    const Bytes stream = writeStream(recipe);
    io::YUVImage yuv = io::decodeJPEGToYUV420(nullptr, stream.data(), stream.size());
    ASSERT_EQ(yuv.kind, 1);
    // Red in full-range BT.601: Y 76, Cb 85, Cr 255.
    EXPECT_NEAR(yuv.y[5 * yuv.yStride + 5], 76, 3);
    EXPECT_NEAR(yuv.u[5 * yuv.uStride + 5], 85, 3);
    EXPECT_NEAR(yuv.v[15 * yuv.vStride + 15], 255, 3);
    io::freeDecodedYUV(&yuv);
}

TEST(JPEGDecodeYUV, OtherSamplingsFail) {
    StreamRecipe s422;
    s422.lumaV = 1;
    StreamRecipe s444;
    s444.lumaH = s444.lumaV = 1;
    StreamRecipe grey;
    grey.input = JCS_GRAYSCALE;
    for (const StreamRecipe* recipe : {&s422, &s444, &grey}) {
        const Bytes stream = writeStream(*recipe);
        RecordingHeap heap;
        io::YUVImage yuv = io::decodeJPEGToYUV420(&heap, stream.data(), stream.size());
        EXPECT_EQ(yuv.kind, 0);
        EXPECT_EQ(yuv.y, nullptr);
        EXPECT_EQ(heap.live, 0);
    }
}

// --- Header information and metadata ------------------------------------------------------------------

TEST(JPEGInfo, ReportsSizeWithoutDecoding) {
    StreamRecipe recipe;
    recipe.width = 3;
    recipe.height = 5;
    const Bytes colour = writeStream(recipe);
    recipe.input = JCS_GRAYSCALE;
    const Bytes grey = writeStream(recipe);
    Bytes huge = writeStream(StreamRecipe{});
    setFrameSize(huge, 65000, 64000);

    io::JPEGImage info = io::readJPEGInfo(colour.data(), colour.size());
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.pixels, nullptr);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 5u);
    EXPECT_EQ(info.stride, 9u); // never rounded
    EXPECT_EQ(io::readJPEGInfo(grey.data(), grey.size()).stride, 3u);
    info = io::readJPEGInfo(huge.data(), huge.size());
    EXPECT_EQ(info.width, 65000u);
    EXPECT_EQ(info.height, 64000u);
    EXPECT_EQ(io::readJPEGInfo(colour.data(), 10).width, 0u);
}

TEST(JPEGMetadata, CameraSegmentAndDensities) {
    Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9, 9, 9};
    Bytes shortSegment = {'V', 'a', 'r', 'n', 'e', '_', 'C', 'C', 'T', 'V'}; // 10 bytes: too short
    Bytes largePayload(cameraSegment(std::string(3000, 'x')));
    struct Case {
        const char* name;
        bool jfif;
        std::uint16_t xDensity, yDensity;
        std::vector<Bytes> app2;
        std::uint16_t expectJfif, expectX, expectY;
        std::string expectPayload;
        std::uint32_t expectLength;
    } cases[] = {
        {"second camera segment wins",
         true,
         72,
         72,
         {cameraSegment("first"), cameraSegment("second!")},
         1,
         72,
         72,
         "second!",
         7},
        {"ICC profile is ignored", true, 1, 1, {cameraSegment("cam"), icc}, 1, 1, 1, "cam", 3},
        {"no JFIF marker: 1:1", false, 300, 300, {}, 0, 1, 1, "", 0},
        {"a zero density keeps 1:1", true, 0, 96, {}, 1, 1, 1, "", 0},
        {"identifier without payload", true, 2, 3, {cameraSegment("")}, 1, 2, 3, "", 0},
        {"ten bytes are not enough", true, 1, 1, {shortSegment}, 1, 1, 1, "", 0},
        {"only 2048 bytes are kept", true, 1, 1, {largePayload}, 1, 1, 1, std::string(2037, 'x'), 2037},
    };
    for (const Case& c : cases) {
        StreamRecipe recipe;
        recipe.jfif = c.jfif;
        recipe.xDensity = c.xDensity;
        recipe.yDensity = c.yDensity;
        recipe.app2 = c.app2;
        const Bytes stream = writeStream(recipe);
        for (int path = 0; path < 3; ++path) {
            io::JPEGImage image;
            io::YUVImage yuv;
            const io::JPEGMetadata* metadata = &image.metadata;
            if (path == 0) {
                image = io::readJPEGInfo(stream.data(), stream.size());
            } else if (path == 1) {
                image = io::decodeJPEG(nullptr, stream.data(), stream.size(), io::kJPEGPixelRGB, 0, 0, 0);
            } else {
                yuv = io::decodeJPEGToYUV420(nullptr, stream.data(), stream.size());
                metadata = &yuv.metadata;
            }
            EXPECT_EQ(metadata->jfif, c.expectJfif) << c.name << " path " << path;
            EXPECT_EQ(metadata->horizontalDensity, c.expectX) << c.name;
            EXPECT_EQ(metadata->verticalDensity, c.expectY) << c.name;
            ASSERT_EQ(metadata->payloadLength, c.expectLength) << c.name << " path " << path;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(metadata->payload), metadata->payloadLength),
                      c.expectPayload)
                << c.name;
            io::freeDecodedJPEG(&image);
            io::freeDecodedYUV(&yuv);
        }
    }
}

// --- Encoding -----------------------------------------------------------------------------------------

TEST(JPEGEncode, RoundTripsBothPixelOrders) {
    constexpr std::uint32_t w = 40, h = 24, stride = w * 4 + 8;
    std::vector<std::uint8_t> pixels(stride * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[y * stride + x * 4];
            p[0] = 220, p[1] = 120, p[2] = 20, p[3] = 0;
        }
    }
    struct Case {
        std::int32_t kind;
        int red;
    } cases[] = {{io::kJPEGEncodeRGBA, 220}, {io::kJPEGEncodeBGRA, 20}};
    for (const Case& c : cases) {
        RecordingHeap heap;
        io::EncodedJPEG encoded = io::encodeJPEG(&heap, pixels.data(), w, h, stride, c.kind, 95);
        ASSERT_NE(encoded.data, nullptr);
        EXPECT_EQ(encoded.heap, &heap);
        EXPECT_EQ(heap.live, 1) << "only the exact-size result stays";
        io::JPEGImage back = io::decodeJPEG(nullptr, encoded.data, encoded.size, io::kJPEGPixelRGB, 0, 0, 0);
        ASSERT_EQ(back.width, w);
        EXPECT_NEAR(back.pixels[0], c.red, 4);
        EXPECT_NEAR(back.pixels[1], 120, 4);
        io::freeDecodedJPEG(&back);
        io::freeEncodedJPEG(&encoded);
        EXPECT_EQ(encoded.data, nullptr);
        EXPECT_EQ(encoded.size, 0u);
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(JPEGEncode, LargeOutputGrowsIntoOneExactBlock) {
    // Noise at full quality does not fit the first 512,000-byte block.
    constexpr std::uint32_t w = 640, h = 480;
    std::vector<std::uint8_t> pixels(w * h * 4);
    std::uint32_t seed = 7;
    for (auto& p : pixels) {
        p = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    RecordingHeap heap;
    io::EncodedJPEG encoded = io::encodeJPEG(&heap, pixels.data(), w, h, w * 4, io::kJPEGEncodeRGBA, 100);
    ASSERT_GT(encoded.size, 512000u);
    EXPECT_EQ(heap.requests.front().size, 512000u);
    EXPECT_EQ(heap.requests[1].size, 768000u);
    EXPECT_EQ(heap.requests.back().size, encoded.size);
    EXPECT_EQ(heap.live, 1);
    io::JPEGImage back = io::decodeJPEG(nullptr, encoded.data, encoded.size, io::kJPEGPixelRGBA, 0, 0, 0);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    io::freeDecodedJPEG(&back);
    io::freeEncodedJPEG(&encoded);
    EXPECT_EQ(heap.live, 0);
}

TEST(JPEGEncode, QualityIsClampedAndBadRequestsGiveNothing) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 90);
    const io::EncodedJPEG q100 = io::encodeJPEG(nullptr, pixels.data(), 16, 16, 64, io::kJPEGEncodeRGBA, 100);
    const io::EncodedJPEG q150 = io::encodeJPEG(nullptr, pixels.data(), 16, 16, 64, io::kJPEGEncodeRGBA, 150);
    ASSERT_EQ(q100.size, q150.size);
    EXPECT_EQ(std::memcmp(q100.data, q150.data, q100.size), 0);
    io::EncodedJPEG copies[] = {q100, q150};
    for (auto& e : copies) {
        io::freeEncodedJPEG(&e);
    }

    RecordingHeap heap;
    struct Case {
        const char* name;
        std::int32_t kind;
        std::uint32_t width, height, stride;
    } cases[] = {
        {"pixel kind 2", 2, 16, 16, 64},
        {"zero width", io::kJPEGEncodeRGBA, 0, 16, 64},
        {"zero height", io::kJPEGEncodeBGRA, 16, 0, 64},
        {"stride shorter than a row", io::kJPEGEncodeRGBA, 16, 16, 60},
    };
    for (const Case& c : cases) {
        io::EncodedJPEG e = io::encodeJPEG(&heap, pixels.data(), c.width, c.height, c.stride, c.kind, 80);
        EXPECT_EQ(e.data, nullptr) << c.name;
        EXPECT_EQ(e.size, 0u) << c.name;
    }
    heap.refuse = true;
    EXPECT_EQ(io::encodeJPEG(&heap, pixels.data(), 16, 16, 64, io::kJPEGEncodeRGBA, 80).data, nullptr);
    EXPECT_EQ(heap.live, 0);
    io::freeEncodedJPEG(nullptr);
}
