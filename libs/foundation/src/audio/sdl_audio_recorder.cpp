#include "audio/sdl_audio_recorder.h"

#include "utils/profiler.h"

#include <SDL.h>

#include <algorithm>

namespace audio {
namespace {

// The longest wait between two looks at the capture queue, as the device event's timeout would be.
constexpr std::uint32_t kMaxWaitMs = 1000;

std::uint32_t deviceChannels() {
    SDL_AudioSpec deviceFormat;
    if (SDL_GetDefaultAudioInfo(nullptr, &deviceFormat, 1) != 0 || deviceFormat.channels == 0) {
        return 1;
    }
    // SDL mixes anything wider down to stereo for us; the writer mixes stereo down to mono.
    return std::min<std::uint32_t>(deviceFormat.channels, 2);
}

std::uint16_t powerOfTwoAtLeast(std::uint64_t frames) {
    std::uint32_t n = 64;
    while (n < frames && n < 8192) {
        n *= 2;
    }
    return static_cast<std::uint16_t>(n);
}

} // namespace

SDLAudioRecorder::~SDLAudioRecorder() {
    stop();
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
    if (packet_ != nullptr) {
        heap_->dealloc(packet_);
    }
}

bool SDLAudioRecorder::init(SampleFormat format, std::uint32_t sampleRate, std::uint32_t blockSize,
                            std::uint32_t bufferDurationMs) {
    if (bitsPerSample(format) == 0 || sampleRate == 0 || SDL_GetNumAudioDevices(1) <= 0) {
        return false;
    }
    const std::uint32_t channels = deviceChannels();
    if (!writer_.init(heap_, format, sampleRate, blockSize, channels)) {
        return false;
    }

    // The buffering is given in milliseconds at 8 kHz: D × (R / 8000) × 1 ms.
    const std::uint64_t durationMs =
        std::uint64_t{std::max(bufferDurationMs, 1u)} * std::max(sampleRate / 8000, 1u);
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(sampleRate);
    desired.format = CaptureBlockWriter::captureBits(format) == 16 ? AUDIO_S16SYS : AUDIO_U8;
    desired.channels = static_cast<Uint8>(channels);
    desired.samples = powerOfTwoAtLeast(std::uint64_t{sampleRate} * durationMs / 1000);
    desired.callback = nullptr; // queued capture: the thread dequeues
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 1, &desired, &obtained, 0);
    if (device_ == 0) {
        return false;
    }

    // A packet holds one device buffer, in whole frames.
    const std::uint32_t frameBytes = writer_.frameBytes();
    packetBytes_ = std::max(obtained.size, frameBytes) / frameBytes * frameBytes;
    packet_ = static_cast<std::uint8_t*>(heap_->allocate(packetBytes_, 8));
    pollMs_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(durationMs, 1, kMaxWaitMs));
    return packet_ != nullptr;
}

bool SDLAudioRecorder::start(DataCallback callback, void* context) {
    if (running_.load() || callback == nullptr) {
        return false;
    }
    callback_ = callback;
    context_ = context;
    SDL_ClearQueuedAudio(device_);
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
        return false;
    }
    running_.store(true);
    thread_ = sys::createThread("SDLAudioRecorder: capture", captureThread, this);
    return true;
}

void SDLAudioRecorder::stop() {
    if (!running_.exchange(false)) {
        return;
    }
    wake_.signal();
    sys::destroyThread(thread_);
    thread_ = nullptr;
    SDL_PauseAudioDevice(device_, 1);
}

void SDLAudioRecorder::captureThread(void* self) {
    static_cast<SDLAudioRecorder*>(self)->captureLoop();
}

void SDLAudioRecorder::captureLoop() {
    writer_.beginOnThisThread();
    const std::uint32_t frameBytes = writer_.frameBytes();
    while (running_.load()) {
        std::uint32_t got;
        while (running_.load() && (got = SDL_DequeueAudio(device_, packet_, packetBytes_)) > 0) {
            KV_PROFILE_ZONE("audio::SDLAudioRecorder::capture");
            writer_.write(packet_, got / frameBytes, callback_, context_);
        }
        wake_.wait(pollMs_);
    }
}

} // namespace audio
