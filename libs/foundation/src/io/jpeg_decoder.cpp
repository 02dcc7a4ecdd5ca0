#include "io/jpeg.h"

#include "io/jpeg_error_manager.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace io {
namespace {

// How much working memory libjpeg may take for one image (coefficient buffers of progressive and multi-scan
// streams). Beyond it the library fails instead of trying to allocate what a forged header claims.
constexpr long kMaxDecoderWorkingMemory = static_cast<long>(kMaxDecodedImageBytes);

constexpr int kMaxRowsPerRead = 8;

enum class DecodeMode { Pixels, PixelsInto, YUV420, Info };

// Everything one decode touches. It lives in the caller's frame and is reached only through a pointer, so
// its contents stay valid when a fatal library error jumps back.
struct DecodeJob {
    jpeg_decompress_struct decoder;
    detail::JPEGErrorManager errors;
    const void* data;
    std::uint64_t length;
    DecodeMode mode;
    utils::IHeap* heap;
    std::int32_t kind;
    std::uint32_t flags;
    std::uint32_t maxWidth;
    std::uint32_t maxHeight;
    void* buffer;           // PixelsInto: the caller's buffer
    std::uint64_t capacity; // PixelsInto: its size
    void* block;            // pixels taken from the heap, given back on failure
    ImageHolder* holder;    // holder taken from the heap, given back on failure
    JPEGImage* image;       // Pixels, PixelsInto, Info
    YUVImage* yuv;          // YUV420
};

J_COLOR_SPACE outputColourSpace(std::int32_t kind) {
    switch (kind) {
    case kJPEGPixelGrey:
        return JCS_GRAYSCALE;
    case kJPEGPixelRGBA:
        return JCS_EXT_RGBA;
    case kJPEGPixelRGBX:
        return JCS_EXT_RGBX;
    case kJPEGPixelBGRA:
        return JCS_EXT_BGRA;
    default:
        return JCS_RGB;
    }
}

// The power of two (1 to 8) by which the image is reduced to come near the maxima.
unsigned scaleDenominator(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth,
                          std::uint32_t maxHeight) {
    if (maxWidth == 0 || maxHeight == 0 || (width <= maxWidth && height <= maxHeight)) {
        return 1;
    }
    const float q = std::floor(static_cast<float>(std::max(width, height)) /
                               static_cast<float>(std::min(maxWidth, maxHeight)));
    unsigned n = 1;
    while (n < 8 && static_cast<float>(n) < q) {
        n *= 2;
    }
    return n;
}

std::uint64_t rowStride(std::uint64_t width, std::uint64_t components, std::uint32_t flags) {
    const std::uint64_t stride = width * components;
    return (flags & kJPEGRowsAligned4) != 0 ? (stride + 3) & ~std::uint64_t{3} : stride;
}

// Bytes of a pixel block: rows × stride plus one, rounded down to even.
std::uint64_t pixelBlockSize(std::uint64_t height, std::uint64_t stride) {
    return (height * stride + 1) & ~std::uint64_t{1};
}

// Stops the decode with the library's own out-of-memory error, which jumps back to the wrapper.
[[noreturn]] void failDecode(DecodeJob* job) {
    job->decoder.err->msg_code = JERR_OUT_OF_MEMORY;
    (*job->decoder.err->error_exit)(reinterpret_cast<j_common_ptr>(&job->decoder));
    __builtin_unreachable();
}

void* takeBlock(DecodeJob* job, std::uint64_t size) {
    if (size > kMaxDecodedImageBytes) {
        failDecode(job);
    }
    job->block = job->heap->allocate(size, 8);
    if (job->block == nullptr) {
        failDecode(job);
    }
    job->holder = static_cast<ImageHolder*>(job->heap->allocate(sizeof(ImageHolder), alignof(ImageHolder)));
    if (job->holder == nullptr) {
        failDecode(job);
    }
    *job->holder = {job->block, job->heap};
    return job->block;
}

void prepareOutput(jpeg_decompress_struct* decoder) {
    decoder->dct_method = JDCT_IFAST;
    decoder->do_fancy_upsampling = FALSE;
    decoder->quantize_colors = FALSE;
}

void readRows(DecodeJob* job, std::uint8_t* pixels, std::uint64_t stride) {
    jpeg_decompress_struct* decoder = &job->decoder;
    const JDIMENSION batch = static_cast<JDIMENSION>(std::min(decoder->rec_outbuf_height, kMaxRowsPerRead));
    JSAMPROW rows[kMaxRowsPerRead];
    while (decoder->output_scanline < decoder->output_height) {
        const JDIMENSION first = decoder->output_scanline;
        const JDIMENSION count = std::min(batch, decoder->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = pixels + (std::uint64_t{first} + i) * stride;
        }
        if (jpeg_read_scanlines(decoder, rows, count) == 0) {
            failDecode(job); // a memory source never suspends; no progress means a broken stream
        }
    }
}

void checkSourceSize(DecodeJob* job) {
    const jpeg_decompress_struct* decoder = &job->decoder;
    if (std::uint64_t{decoder->image_width} * decoder->image_height > kMaxJPEGSourcePixels) {
        failDecode(job);
    }
}

void decodePixels(DecodeJob* job) {
    jpeg_decompress_struct* decoder = &job->decoder;
    checkSourceSize(job);
    prepareOutput(decoder);
    if (job->mode == DecodeMode::Pixels) {
        decoder->scale_num = 1;
        decoder->scale_denom =
            scaleDenominator(decoder->image_width, decoder->image_height, job->maxWidth, job->maxHeight);
    }
    decoder->out_color_space = outputColourSpace(job->kind);
    jpeg_calc_output_dimensions(decoder);

    const std::uint64_t stride = rowStride(decoder->output_width, decoder->output_components, job->flags);
    const std::uint64_t size = pixelBlockSize(decoder->output_height, stride);
    std::uint8_t* pixels;
    if (job->mode == DecodeMode::Pixels) {
        pixels = static_cast<std::uint8_t*>(takeBlock(job, size));
    } else {
        if (job->buffer == nullptr || size > job->capacity) {
            failDecode(job);
        }
        pixels = static_cast<std::uint8_t*>(job->buffer);
    }

    jpeg_start_decompress(decoder);
    readRows(job, pixels, stride);
    jpeg_finish_decompress(decoder);

    JPEGImage* image = job->image;
    image->kind = job->kind;
    image->pixels = pixels;
    image->width = decoder->output_width;
    image->height = decoder->output_height;
    image->stride = static_cast<std::uint32_t>(stride);
    image->holder = job->holder;
}

bool isYUV420(const jpeg_decompress_struct* decoder) {
    if (decoder->num_components != 3) {
        return false;
    }
    const jpeg_component_info* c = decoder->comp_info;
    return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
           c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

void decodeYUV(DecodeJob* job) {
    jpeg_decompress_struct* decoder = &job->decoder;
    prepareOutput(decoder);
    decoder->raw_data_out = TRUE;
    decoder->out_color_space = decoder->jpeg_color_space;
    checkSourceSize(job);
    if (!isYUV420(decoder)) {
        failDecode(job);
    }
    jpeg_start_decompress(decoder);

    // libjpeg writes whole 8-sample blocks, so a row of a width that is not a multiple of 16 is longer than
    // the image; the strides leave room for it, otherwise a block would overwrite the next row's start.
    const std::uint64_t width = decoder->output_width;
    const std::uint64_t yBlocks = std::uint64_t{decoder->comp_info[0].width_in_blocks} * DCTSIZE;
    const std::uint64_t cBlocks = std::uint64_t{std::max(decoder->comp_info[1].width_in_blocks,
                                                         decoder->comp_info[2].width_in_blocks)} *
                                  DCTSIZE;
    const std::uint64_t yStride = std::max((width + 1) & ~std::uint64_t{1}, yBlocks);
    const std::uint64_t cStride = std::max((width / 2 + 1) & ~std::uint64_t{1}, cBlocks);
    const std::uint64_t rows = (std::uint64_t{decoder->output_height} + 15) & ~std::uint64_t{15};
    auto* planes = static_cast<std::uint8_t*>(takeBlock(job, (yStride + 2 * cStride) * rows));
    std::uint8_t* y = planes;
    std::uint8_t* u = y + yStride * rows;
    std::uint8_t* v = u + cStride * rows;

    JSAMPROW yRows[16];
    JSAMPROW uRows[8];
    JSAMPROW vRows[8];
    JSAMPARRAY planeRows[3] = {yRows, uRows, vRows};
    while (decoder->output_scanline < decoder->output_height) {
        const std::uint64_t row = decoder->output_scanline;
        if (row + 16 > rows) {
            break;
        }
        for (int i = 0; i < 16; ++i) {
            yRows[i] = y + (row + i) * yStride;
        }
        for (int i = 0; i < 8; ++i) {
            uRows[i] = u + (row / 2 + i) * cStride;
            vRows[i] = v + (row / 2 + i) * cStride;
        }
        if (jpeg_read_raw_data(decoder, planeRows, 16) == 0) {
            failDecode(job);
        }
    }
    jpeg_finish_decompress(decoder);

    YUVImage* image = job->yuv;
    image->kind = 1;
    image->y = y;
    image->u = u;
    image->v = v;
    image->width = decoder->output_width;
    image->height = decoder->output_height;
    image->yStride = static_cast<std::uint32_t>(yStride);
    image->uStride = static_cast<std::uint32_t>(cStride);
    image->vStride = static_cast<std::uint32_t>(cStride);
    image->holder = job->holder;
}

void readInfo(DecodeJob* job) {
    jpeg_decompress_struct* decoder = &job->decoder;
    jpeg_calc_output_dimensions(decoder);
    JPEGImage* image = job->image;
    image->width = decoder->image_width;
    image->height = decoder->image_height;
    image->stride = decoder->image_width * static_cast<std::uint32_t>(decoder->output_components);
}

void giveBack(DecodeJob* job) {
    if (job->holder != nullptr) {
        job->heap->dealloc(job->holder);
    }
    if (job->block != nullptr) {
        job->heap->dealloc(job->block);
    }
    job->holder = nullptr;
    job->block = nullptr;
}

// Runs the decode; false when the library gave up or the output could not be placed, with everything the
// decode took given back.
bool runDecode(DecodeJob* job) {
    job->decoder.err = detail::initJPEGErrorManager(&job->errors);
    if (setjmp(job->errors.jump) != 0) {
        jpeg_destroy_decompress(&job->decoder);
        giveBack(job);
        return false;
    }
    jpeg_create_decompress(&job->decoder);
    job->decoder.mem->max_memory_to_use = kMaxDecoderWorkingMemory;
    jpeg_mem_src(&job->decoder, static_cast<const unsigned char*>(job->data),
                 static_cast<unsigned long>(job->length));
    jpeg_save_markers(&job->decoder, JPEG_APP0 + 2, kJPEGMarkerKeepBytes);
    jpeg_read_header(&job->decoder, TRUE);
    readJPEGMetadata(&job->decoder,
                     job->mode == DecodeMode::YUV420 ? &job->yuv->metadata : &job->image->metadata);

    switch (job->mode) {
    case DecodeMode::Pixels:
    case DecodeMode::PixelsInto:
        decodePixels(job);
        break;
    case DecodeMode::YUV420:
        decodeYUV(job);
        break;
    case DecodeMode::Info:
        readInfo(job);
        break;
    }
    jpeg_destroy_decompress(&job->decoder);
    return true;
}

void initJob(DecodeJob* job, DecodeMode mode, const void* data, std::uint64_t length) {
    std::memset(job, 0, sizeof(DecodeJob));
    job->mode = mode;
    job->data = data;
    job->length = length;
}

bool usableInput(const void* data, std::uint64_t length) {
    // The memory source takes an unsigned long length; anything that does not fit is not a JPEG we handle.
    return data != nullptr && length > 0 && length <= static_cast<std::uint64_t>(~0ul);
}

} // namespace

JPEGImage decodeJPEG(utils::IHeap* heap, const void* data, std::uint64_t length, std::int32_t kind,
                     std::uint32_t flags, std::uint32_t maxWidth, std::uint32_t maxHeight) {
    KV_PROFILE_ZONE("io::decodeJPEG");
    JPEGImage image;
    if (!usableInput(data, length)) {
        return image;
    }
    DecodeJob job;
    initJob(&job, DecodeMode::Pixels, data, length);
    job.heap = heap != nullptr ? heap : utils::defaultHeap();
    job.kind = kind;
    job.flags = flags;
    job.maxWidth = maxWidth;
    job.maxHeight = maxHeight;
    job.image = &image;
    if (!runDecode(&job)) {
        return JPEGImage{};
    }
    return image;
}

JPEGImage decodeJPEGInto(const void* data, std::uint64_t length, void* buffer, std::uint64_t capacity,
                         std::int32_t kind, std::uint32_t flags) {
    KV_PROFILE_ZONE("io::decodeJPEGInto");
    JPEGImage image;
    if (!usableInput(data, length)) {
        return image;
    }
    DecodeJob job;
    initJob(&job, DecodeMode::PixelsInto, data, length);
    job.kind = kind;
    job.flags = flags;
    job.buffer = buffer;
    job.capacity = capacity;
    job.image = &image;
    if (!runDecode(&job)) {
        return JPEGImage{};
    }
    return image;
}

YUVImage decodeJPEGToYUV420(utils::IHeap* heap, const void* data, std::uint64_t length) {
    KV_PROFILE_ZONE("io::decodeJPEGToYUV420");
    YUVImage image;
    if (!usableInput(data, length)) {
        return image;
    }
    DecodeJob job;
    initJob(&job, DecodeMode::YUV420, data, length);
    job.heap = heap != nullptr ? heap : utils::defaultHeap();
    job.yuv = &image;
    if (!runDecode(&job)) {
        return YUVImage{};
    }
    return image;
}

JPEGImage readJPEGInfo(const void* data, std::uint64_t length) {
    JPEGImage image;
    if (!usableInput(data, length)) {
        return image;
    }
    DecodeJob job;
    initJob(&job, DecodeMode::Info, data, length);
    job.image = &image;
    if (!runDecode(&job)) {
        return JPEGImage{};
    }
    return image;
}

void freeDecodedJPEG(JPEGImage* image) {
    if (image == nullptr || image->holder == nullptr) {
        return;
    }
    ImageHolder* holder = image->holder;
    utils::IHeap* heap = holder->heap;
    heap->dealloc(holder->pixels);
    heap->dealloc(holder);
    image->kind = 0;
    image->pixels = nullptr;
    image->holder = nullptr;
}

void freeDecodedYUV(YUVImage* image) {
    if (image == nullptr || image->holder == nullptr) {
        return;
    }
    ImageHolder* holder = image->holder;
    utils::IHeap* heap = holder->heap;
    heap->dealloc(holder->pixels);
    heap->dealloc(holder);
    image->kind = 0;
    image->y = image->u = image->v = nullptr;
    image->holder = nullptr;
}

void readJPEGMetadata(const jpeg_decompress_struct* decoder, JPEGMetadata* metadata) {
    metadata->jfif = 0;
    metadata->horizontalDensity = 1;
    metadata->verticalDensity = 1;
    metadata->payloadLength = 0;
    if (decoder->saw_JFIF_marker) {
        metadata->jfif = 1;
        if (decoder->X_density != 0 && decoder->Y_density != 0) {
            metadata->horizontalDensity = decoder->X_density;
            metadata->verticalDensity = decoder->Y_density;
        }
    }
    constexpr std::uint32_t idLength = sizeof kCameraMetadataIdentifier;
    for (const jpeg_marker_struct* marker = decoder->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 2 || marker->data_length <= idLength - 1) {
            continue;
        }
        if (std::memcmp(marker->data, kCameraMetadataIdentifier, idLength) != 0) {
            continue;
        }
        // The last segment with the identifier wins.
        const std::uint32_t length =
            std::min<std::uint32_t>(marker->data_length - idLength, sizeof metadata->payload);
        std::memcpy(metadata->payload, marker->data + idLength, length);
        metadata->payloadLength = length;
    }
}

} // namespace io
