#include "audio/capture_block_writer.h"

#include <algorithm>

namespace audio {

bool CaptureBlockWriter::init(utils::IHeap* heap, SampleFormat format, std::uint32_t sampleRate,
                              std::uint32_t blockSize, std::uint32_t channels) {
    release();
    const std::uint32_t bits = bitsPerSample(format);
    if (bits == 0 || channels == 0 || channels > 2) {
        return false;
    }
    heap_ = heap != nullptr ? heap : utils::defaultHeap();
    format_ = format;
    sampleRate_ = sampleRate;
    channels_ = channels;
    blockFrames_ = blockSize / (bits / 8);
    if (blockFrames_ == 0) {
        return false;
    }
    if (channels == 2) {
        mono_ = heap_->allocate(std::uint64_t{blockFrames_} * captureBits(format) / 8, 8);
        if (mono_ == nullptr) {
            return false;
        }
    }
    if (format == SampleFormat::MuLaw) {
        encoded_ = static_cast<std::uint8_t*>(heap_->allocate(blockFrames_, 8));
        if (encoded_ == nullptr) {
            release();
            return false;
        }
    }
    return true;
}

void CaptureBlockWriter::release() {
    if (mono_ != nullptr) {
        heap_->dealloc(mono_);
    }
    if (encoded_ != nullptr) {
        heap_->dealloc(encoded_);
    }
    mono_ = nullptr;
    encoded_ = nullptr;
}

const void* CaptureBlockWriter::mixDown(const std::uint8_t* chunk, std::uint64_t frames) {
    if (channels_ != 2) {
        return chunk;
    }
    if (captureBits(format_) == 8) {
        auto* out = static_cast<std::uint8_t*>(mono_);
        for (std::uint64_t i = 0; i < frames; ++i) {
            out[i] = static_cast<std::uint8_t>((chunk[2 * i] + chunk[2 * i + 1]) / 2);
        }
    } else {
        const auto* in = reinterpret_cast<const std::int16_t*>(chunk);
        auto* out = static_cast<std::int16_t*>(mono_);
        // Integer division rounds toward zero: (-3 + 0) / 2 is -1.
        for (std::uint64_t i = 0; i < frames; ++i) {
            out[i] = static_cast<std::int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
        }
    }
    return mono_;
}

void CaptureBlockWriter::write(const void* packet, std::uint64_t frames, DataCallback callback,
                               void* context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto* cursor = static_cast<const std::uint8_t*>(packet);
    const std::uint64_t outBytesPerFrame = bitsPerSample(format_) / 8;
    while (frames > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(frames, blockFrames_);
        const void* block = mixDown(cursor, chunk);
        if (format_ == SampleFormat::MuLaw) {
            encodeMuLaw(static_cast<const std::int16_t*>(block), chunk, encoded_);
            block = encoded_;
        }
        callback(context, block, chunk * outBytesPerFrame, format_, sampleRate_);
        cursor += chunk * frameBytes();
        frames -= chunk;
    }
}

} // namespace audio
