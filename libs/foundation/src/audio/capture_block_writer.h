#pragma once

// Turns captured packets into the blocks a recorder's consumer asked for: splits each packet into blocks of
// at most the block's frame count, mixes stereo down to mono and encodes mu-law. All memory is taken once,
// when the writer is set up; writing allocates nothing.
//
// Thread: set up and released on its owner's thread while no capture runs; each capture run's thread takes
// the writer over (beginOnThisThread) before its first write, and writes are asserted to arrive on it.

#include "audio/audio.h"
#include "sys/thread_checker.h"

#include <cstdint>

namespace audio {

class CaptureBlockWriter {
public:
    CaptureBlockWriter() = default;
    ~CaptureBlockWriter() { release(); }
    CaptureBlockWriter(const CaptureBlockWriter&) = delete;
    CaptureBlockWriter& operator=(const CaptureBlockWriter&) = delete;

    // `format`, `sampleRate` and `blockSize` (bytes) are what the consumer receives; `channels` is the
    // captured channel count (1 or 2) in samples of captureBits(format). False when the format is unknown,
    // the block holds no whole frame, or the heap cannot provide the buffers.
    bool init(utils::IHeap* heap, SampleFormat format, std::uint32_t sampleRate, std::uint32_t blockSize,
              std::uint32_t channels);
    void release();

    // Makes the calling thread the one writes arrive on: the first call of each capture run's thread.
    void beginOnThisThread() { thread_.takeOwnership(); }

    // Delivers `frames` frames of interleaved capture data as successive blocks, in order.
    void write(const void* packet, std::uint64_t frames, DataCallback callback, void* context);

    // Bits per captured sample: mu-law is captured as 16-bit PCM and encoded here.
    static std::uint32_t captureBits(SampleFormat format) {
        return format == SampleFormat::MuLaw ? 16 : bitsPerSample(format);
    }

    std::uint32_t blockFrames() const { return blockFrames_; }
    std::uint32_t frameBytes() const { return channels_ * captureBits(format_) / 8; }

private:
    const void* mixDown(const std::uint8_t* chunk, std::uint64_t frames);

    utils::IHeap* heap_ = nullptr;
    SampleFormat format_ = SampleFormat::PCM16;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t channels_ = 1;
    std::uint32_t blockFrames_ = 0;
    void* mono_ = nullptr;            // blockFrames_ captured samples, with two channels
    std::uint8_t* encoded_ = nullptr; // blockFrames_ mu-law bytes
    sys::ThreadChecker thread_;       // the thread writes arrive on
};

} // namespace audio
