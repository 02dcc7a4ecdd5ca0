#pragma once

// A recorder on an SDL capture device. SDL fills its capture queue on its own audio thread; the recorder's
// thread "SDLAudioRecorder: capture" drains the queue in packets and hands them to the block writer, so the
// consumer's callback always runs on the recorder's thread.

#include "audio/audio.h"
#include "audio/capture_block_writer.h"
#include "sys/mutex.h"
#include "sys/thread.h"

#include <atomic>
#include <cstdint>

namespace audio {

class SDLAudioRecorder final : public IAudioRecorder {
public:
    explicit SDLAudioRecorder(utils::IHeap* heap) : heap_(heap) {}
    ~SDLAudioRecorder() override;

    // Opens the default capture device for format, rate and block size. False on any failure.
    bool init(SampleFormat format, std::uint32_t sampleRate, std::uint32_t blockSize,
              std::uint32_t bufferDurationMs);

    bool start(DataCallback callback, void* context) override;
    void stop() override;

    utils::IHeap* heap() const { return heap_; }

private:
    static void captureThread(void* self);
    void captureLoop();

    utils::IHeap* heap_;
    DataCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::uint32_t device_ = 0;
    sys::Event wake_;
    std::atomic<bool> running_{false};
    sys::Thread* thread_ = nullptr;
    CaptureBlockWriter writer_;
    std::uint8_t* packet_ = nullptr;
    std::uint32_t packetBytes_ = 0;
    std::uint32_t pollMs_ = 10;
};

} // namespace audio
