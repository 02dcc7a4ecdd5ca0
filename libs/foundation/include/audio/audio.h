#pragma once

// Sound capture and output. The talkback records the operator's voice as 8 kHz G.711 mu-law in 160-byte
// blocks through a recorder; output channels queue PCM blocks to the default playback device.

#include "utils/memory.h"

#include <cstdint>

namespace audio {

enum class SampleFormat : std::uint32_t {
    PCM8 = 1,  // unsigned 8-bit
    PCM16 = 2, // signed 16-bit
    MuLaw = 3, // 8-bit G.711 mu-law
};

// 8 for PCM8 and MuLaw, 16 for PCM16, 0 for any other value.
std::uint32_t bitsPerSample(SampleFormat format);

struct OutputChannelDesc {
    SampleFormat format;
    std::uint32_t sampleRate;  // Hz
    std::uint32_t bufferCount; // blocks that can be queued at once
    std::uint32_t bufferSize;  // bytes of one block
    std::uint16_t channels;
};

// Receives one block on the capture thread: (context, block, length in bytes, format, sample rate).
using DataCallback = void (*)(void* context, const void* block, std::uint64_t length, SampleFormat format,
                              std::uint32_t sampleRate);

class IAudioRecorder {
public:
    virtual ~IAudioRecorder() = default;
    // Starts capturing; blocks go to callback(context, ...) on the recorder's own thread. False when the
    // device cannot be started or the recorder is running already.
    virtual bool start(DataCallback callback, void* context) = 0;
    // Stops capturing and joins the capture thread; no callback runs after it returns. May be started again.
    virtual void stop() = 0;
};

class IAudioOutputChannel {
public:
    virtual ~IAudioOutputChannel() = default;
    // The channel's volume, applied at once (1 = unchanged); nothing without a playback device.
    virtual void setVolume(float volume) = 0;
    // 0 without a playback device.
    virtual float getVolume() = 0;
    // Queues one block of up to the buffer size. False when the block is empty or larger than a buffer, or
    // when no buffer is free. Any thread.
    virtual bool submit(const void* data, std::uint64_t length) = 0;
};

// The service, created once at start-up. Recorders and channels are created and destroyed through it and
// use its heap.
class IAudioManager : public utils::HeapObject {
public:
    // Null when the format is not one of the three, the block holds no whole sample, or there is no capture
    // device that can be opened. bufferDurationMs is the device buffering, in milliseconds at 8 kHz.
    virtual IAudioRecorder* createRecorder(SampleFormat format, std::uint32_t sampleRate,
                                           std::uint32_t blockSize, std::uint32_t bufferDurationMs) = 0;
    virtual void destroyRecorder(IAudioRecorder* recorder) = 0;
    virtual bool hasCaptureDevice() = 0;
    virtual bool isOutputAvailable() = 0;
    // Null without the audio system or when the playback device cannot be opened. A format other than PCM8
    // or PCM16 is a programming error.
    virtual IAudioOutputChannel* createOutputChannel(const OutputChannelDesc& desc) = 0;
    // Null is ignored.
    virtual void destroyOutputChannel(IAudioOutputChannel* channel) = 0;

protected:
    using HeapObject::HeapObject;
};

// Never fails: without an audio system the manager exists and offers neither capture nor channels.
IAudioManager* createAudioManager(utils::IHeap* heap);
void destroyAudioManager(IAudioManager* manager);

// ITU-T G.711 mu-law, one byte per 16-bit sample.
void encodeMuLaw(const std::int16_t* samples, std::uint64_t count, std::uint8_t* out);
// The inverse: one 16-bit sample per mu-law byte.
void decodeMuLaw(const std::uint8_t* codes, std::uint64_t count, std::int16_t* out);

} // namespace audio
