#pragma once

// The audio service on SDL's audio subsystem: capture through SDL capture devices, output channels through
// SDL playback devices. The driver is SDL's choice (PulseAudio, PipeWire, ALSA; "dummy" in tests).

#include "audio/audio.h"

namespace audio {

class AudioManagerImpl final : public IAudioManager {
public:
    explicit AudioManagerImpl(utils::IHeap* heap);
    ~AudioManagerImpl() override;

    IAudioRecorder* createRecorder(SampleFormat format, std::uint32_t sampleRate, std::uint32_t blockSize,
                                   std::uint32_t bufferDurationMs) override;
    void destroyRecorder(IAudioRecorder* recorder) override;
    bool hasCaptureDevice() override;
    bool isOutputAvailable() override { return true; }
    IAudioOutputChannel* createOutputChannel(const OutputChannelDesc& desc) override;
    void destroyOutputChannel(IAudioOutputChannel* channel) override;

private:
    bool audioReady_ = false; // SDL's audio subsystem started
};

} // namespace audio
