#pragma once

// JPEG decoding and encoding in memory on libjpeg-turbo. Every buffer comes from an explicit heap or from
// the caller. Damaged or unsupported data never end the process: the result is simply empty. The calls
// share no state and may run on any thread.

#include "utils/memory.h"

#include <cstdint>

struct jpeg_decompress_struct;

namespace io {

// Pixel kinds for decoding. Any value not listed here (usually 2) decodes to RGB, 3 bytes per pixel.
enum : std::int32_t {
    kJPEGPixelGrey = 1,
    kJPEGPixelRGB = 2,
    kJPEGPixelRGBA = 3,
    kJPEGPixelRGBX = 4,
    kJPEGPixelBGRA = 5,
};

// Pixel kinds for encoding (4 bytes per pixel).
enum : std::int32_t {
    kJPEGEncodeRGBA = 0,
    kJPEGEncodeBGRA = 1,
};

// Decode flags.
enum : std::uint32_t {
    kJPEGRowsAligned4 = 1, // round each row's length up to a multiple of 4 bytes
};

// The largest pixel block the decoders take from a heap. Stream headers can claim up to 65,500 × 65,500
// pixels; such claims are refused before anything is allocated.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{1} << 28;
// The largest stream the decoders take on, in pixels of the full-size image (16384 × 16384). Reduced output
// still needs the whole stream decoded.
inline constexpr std::uint64_t kMaxJPEGSourcePixels = std::uint64_t{1} << 28;

// Identifier that opens the cameras' private APP2 segment: ten characters and a 0 byte.
inline constexpr char kCameraMetadataIdentifier[11] = {'V', 'a', 'r', 'n', 'e', '_', 'C', 'C', 'T', 'V', 0};
inline constexpr std::uint32_t kJPEGMarkerKeepBytes = 2048;

struct JPEGMetadata {
    std::uint16_t jfif = 0;              // 1 when the stream has a JFIF marker
    std::uint16_t horizontalDensity = 1; // 1:1 unless the JFIF marker gives two non-zero values
    std::uint16_t verticalDensity = 1;
    std::uint32_t payloadLength = 0; // bytes of the camera's APP2 payload, 0 without one
    std::uint8_t payload[2048]{};
};

// Pixels a decoder allocated, with the heap they go back to.
struct ImageHolder {
    void* pixels;
    utils::IHeap* heap;
};

struct JPEGImage {
    std::int32_t kind = 0; // 0 = empty or failed, else the pixel kind asked for
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    JPEGMetadata metadata;
    ImageHolder* holder = nullptr;
};

struct YUVImage {
    std::int32_t kind = 0; // 1 = decoded, 0 = failed
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t yStride = 0;
    std::uint32_t uStride = 0;
    std::uint32_t vStride = 0;
    JPEGMetadata metadata;
    ImageHolder* holder = nullptr;
};

struct EncodedJPEG {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    utils::IHeap* heap = nullptr;
};

// Decodes the whole image into pixels from `heap` (alignment 8). When both maxima are non-zero and the
// image exceeds either, it is reduced by a power of two (at most 1/8) towards them.
[[nodiscard]] JPEGImage decodeJPEG(utils::IHeap* heap, const void* data, std::uint64_t length,
                                   std::int32_t kind, std::uint32_t flags, std::uint32_t maxWidth,
                                   std::uint32_t maxHeight);

// Decodes at full size into the caller's buffer. When the buffer is too small the image is empty.
[[nodiscard]] JPEGImage decodeJPEGInto(const void* data, std::uint64_t length, void* buffer,
                                       std::uint64_t capacity, std::int32_t kind, std::uint32_t flags);

// Decodes a 4:2:0 stream into Y, U and V planes without colour conversion; other samplings fail.
[[nodiscard]] YUVImage decodeJPEGToYUV420(utils::IHeap* heap, const void* data, std::uint64_t length);

// Size and metadata only: kind stays 0 and no pixels are produced. The stride is the stream's own output
// components × width, never rounded. A stream whose header cannot be read gives width 0.
[[nodiscard]] JPEGImage readJPEGInfo(const void* data, std::uint64_t length);

void freeDecodedJPEG(JPEGImage* image);
void freeDecodedYUV(YUVImage* image);

// Fills `metadata` from a decompressor whose header has been read with APP2 markers kept.
void readJPEGMetadata(const jpeg_decompress_struct* decoder, JPEGMetadata* metadata);

// Encodes 4-byte pixels (kJPEGEncodeRGBA or kJPEGEncodeBGRA) with the quality clamped to 0..100. Rows start
// at pixels + r × stride. Any failure gives an empty result (no data).
[[nodiscard]] EncodedJPEG encodeJPEG(utils::IHeap* heap, const void* pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t stride, std::int32_t kind,
                                     std::int32_t quality);

void freeEncodedJPEG(EncodedJPEG* encoded);

} // namespace io
