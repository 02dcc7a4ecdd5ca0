#include "io/jpeg.h"

#include "io/jpeg_error_manager.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace io {
namespace {

constexpr std::uint64_t kFirstOutputBlock = 512000;
constexpr std::uint64_t kOutputGrowth = 256000;

// A memory destination whose blocks come from the caller's heap. When a block is full the next one is
// larger by a fixed step and takes over the bytes written so far.
struct HeapDestination {
    jpeg_destination_mgr base;
    utils::IHeap* heap;
    std::uint8_t* block;
    std::uint64_t capacity;
    std::uint64_t written;
};

struct EncodeJob {
    jpeg_compress_struct encoder;
    detail::JPEGErrorManager errors;
    HeapDestination destination;
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t stride;
    J_COLOR_SPACE colourSpace;
    int quality;
    EncodedJPEG* result;
};

[[noreturn]] void failOutOfMemory(j_compress_ptr encoder) {
    encoder->err->msg_code = JERR_OUT_OF_MEMORY;
    (*encoder->err->error_exit)(reinterpret_cast<j_common_ptr>(encoder));
    __builtin_unreachable();
}

HeapDestination* destinationOf(j_compress_ptr encoder) {
    return reinterpret_cast<HeapDestination*>(encoder->dest);
}

void startDestination(j_compress_ptr encoder) {
    HeapDestination* destination = destinationOf(encoder);
    destination->block = static_cast<std::uint8_t*>(destination->heap->allocate(kFirstOutputBlock, 8));
    if (destination->block == nullptr) {
        failOutOfMemory(encoder);
    }
    destination->capacity = kFirstOutputBlock;
    destination->base.next_output_byte = destination->block;
    destination->base.free_in_buffer = kFirstOutputBlock;
}

boolean growDestination(j_compress_ptr encoder) {
    HeapDestination* destination = destinationOf(encoder);
    // Called when the block is full: every byte of it has been written.
    const std::uint64_t capacity = destination->capacity + kOutputGrowth;
    auto* block = static_cast<std::uint8_t*>(destination->heap->allocate(capacity, 8));
    if (block == nullptr) {
        failOutOfMemory(encoder);
    }
    std::memcpy(block, destination->block, destination->capacity);
    destination->heap->dealloc(destination->block);
    destination->base.next_output_byte = block + destination->capacity;
    destination->base.free_in_buffer = kOutputGrowth;
    destination->block = block;
    destination->capacity = capacity;
    return TRUE;
}

void finishDestination(j_compress_ptr encoder) {
    HeapDestination* destination = destinationOf(encoder);
    destination->written = destination->capacity - destination->base.free_in_buffer;
}

void encodeRows(EncodeJob* job) {
    jpeg_compress_struct* encoder = &job->encoder;
    encoder->image_width = job->width;
    encoder->image_height = job->height;
    encoder->input_components = 4;
    encoder->in_color_space = job->colourSpace;
    jpeg_set_defaults(encoder);
    jpeg_set_quality(encoder, job->quality, FALSE);
    jpeg_start_compress(encoder, TRUE);
    while (encoder->next_scanline < encoder->image_height) {
        JSAMPROW row =
            const_cast<std::uint8_t*>(job->pixels) + std::uint64_t{encoder->next_scanline} * job->stride;
        jpeg_write_scanlines(encoder, &row, 1);
    }
    jpeg_finish_compress(encoder);

    // The result is exactly as large as the stream.
    HeapDestination* destination = &job->destination;
    auto* data = static_cast<std::uint8_t*>(
        destination->heap->allocate(std::max<std::uint64_t>(destination->written, 1), 8));
    if (data == nullptr) {
        failOutOfMemory(encoder);
    }
    std::memcpy(data, destination->block, destination->written);
    destination->heap->dealloc(destination->block);
    destination->block = nullptr;
    *job->result = {data, destination->written, destination->heap};
}

bool runEncode(EncodeJob* job) {
    job->encoder.err = detail::initJPEGErrorManager(&job->errors);
    if (setjmp(job->errors.jump) != 0) {
        jpeg_destroy_compress(&job->encoder);
        if (job->destination.block != nullptr) {
            job->destination.heap->dealloc(job->destination.block);
        }
        return false;
    }
    jpeg_create_compress(&job->encoder);
    job->destination.base.init_destination = startDestination;
    job->destination.base.empty_output_buffer = growDestination;
    job->destination.base.term_destination = finishDestination;
    job->encoder.dest = &job->destination.base;
    encodeRows(job);
    jpeg_destroy_compress(&job->encoder);
    return true;
}

} // namespace

EncodedJPEG encodeJPEG(utils::IHeap* heap, const void* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint32_t stride, std::int32_t kind, std::int32_t quality) {
    KV_PROFILE_ZONE("io::encodeJPEG");
    EncodedJPEG result;
    if (kind != kJPEGEncodeRGBA && kind != kJPEGEncodeBGRA) {
        return result;
    }
    if (pixels == nullptr || std::uint64_t{stride} < std::uint64_t{width} * 4) {
        return result;
    }
    EncodeJob job;
    std::memset(&job, 0, sizeof job);
    job.destination.heap = heap != nullptr ? heap : utils::defaultHeap();
    job.pixels = static_cast<const std::uint8_t*>(pixels);
    job.width = width;
    job.height = height;
    job.stride = stride;
    job.colourSpace = kind == kJPEGEncodeRGBA ? JCS_EXT_RGBA : JCS_EXT_BGRA;
    job.quality = std::clamp(quality, 0, 100);
    job.result = &result;
    if (!runEncode(&job)) {
        return EncodedJPEG{};
    }
    return result;
}

void freeEncodedJPEG(EncodedJPEG* encoded) {
    if (encoded == nullptr) {
        return;
    }
    if (encoded->data != nullptr && encoded->heap != nullptr) {
        encoded->heap->dealloc(encoded->data);
    }
    encoded->data = nullptr;
    encoded->size = 0;
}

} // namespace io
