#include "audio/audio_manager_sdl.h"

#include "audio/sdl_audio_recorder.h"
#include "audio/sdl_output_channel.h"
#include "utils/assert.h"

#include <SDL.h>

namespace audio {

AudioManagerImpl::AudioManagerImpl(utils::IHeap* heap) : IAudioManager(heap) {
    // Counted by SDL: the window layer may hold the subsystem as well.
    audioReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

AudioManagerImpl::~AudioManagerImpl() {
    if (audioReady_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

IAudioRecorder* AudioManagerImpl::createRecorder(SampleFormat format, std::uint32_t sampleRate,
                                                 std::uint32_t blockSize, std::uint32_t bufferDurationMs) {
    if (!audioReady_) {
        return nullptr;
    }
    SDLAudioRecorder* recorder = utils::createHeapObject<SDLAudioRecorder>(heap());
    if (recorder == nullptr) {
        return nullptr;
    }
    if (!recorder->init(format, sampleRate, blockSize, bufferDurationMs)) {
        destroyRecorder(recorder);
        return nullptr;
    }
    return recorder;
}

void AudioManagerImpl::destroyRecorder(IAudioRecorder* recorder) {
    utils::destroyHeapObject(static_cast<SDLAudioRecorder*>(recorder));
}

bool AudioManagerImpl::hasCaptureDevice() {
    return audioReady_ && SDL_GetNumAudioDevices(1) > 0;
}

IAudioOutputChannel* AudioManagerImpl::createOutputChannel(const OutputChannelDesc& desc) {
    if (!audioReady_) {
        return nullptr;
    }
    KV_CHECK_MSG(desc.format == SampleFormat::PCM8 || desc.format == SampleFormat::PCM16,
                 "isFormatSupported");
    SDLOutputChannel* channel = utils::createHeapObject<SDLOutputChannel>(heap());
    if (channel == nullptr) {
        return nullptr;
    }
    if (!channel->init(desc)) {
        destroyOutputChannel(channel);
        return nullptr;
    }
    return channel;
}

void AudioManagerImpl::destroyOutputChannel(IAudioOutputChannel* channel) {
    if (channel != nullptr) {
        utils::destroyHeapObject(static_cast<SDLOutputChannel*>(channel));
    }
}

IAudioManager* createAudioManager(utils::IHeap* heap) {
    return utils::createHeapObject<AudioManagerImpl>(heap);
}

void destroyAudioManager(IAudioManager* manager) {
    utils::destroyHeapObject(manager);
}

} // namespace audio
