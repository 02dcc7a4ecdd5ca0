#include "audio/sdl_output_channel.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace audio {

SDLOutputChannel::~SDLOutputChannel() {
    // Closing waits for a running callback, so nothing touches the buffers afterwards.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
    if (nodes_ != nullptr) {
        for (std::uint32_t i = 0; i < bufferCount_; ++i) {
            nodes_[i].~BufferNode();
        }
        heap_->dealloc(nodes_);
    }
    if (memory_ != nullptr) {
        heap_->dealloc(memory_);
    }
}

bool SDLOutputChannel::init(const OutputChannelDesc& desc) {
    const std::uint64_t total = std::uint64_t{desc.bufferCount} * desc.bufferSize;
    if (desc.bufferCount == 0 || desc.bufferSize == 0 || desc.channels == 0 || desc.channels > 255 ||
        desc.sampleRate == 0 || desc.sampleRate > 0x7FFFFFFF) {
        return false;
    }
    format_ = desc.format;
    bufferCount_ = desc.bufferCount;
    bufferSize_ = desc.bufferSize;
    nodes_ = static_cast<BufferNode*>(
        heap_->allocate(sizeof(BufferNode) * std::uint64_t{desc.bufferCount}, alignof(BufferNode)));
    memory_ = static_cast<std::uint8_t*>(heap_->allocate(total, 16));
    if (nodes_ == nullptr || memory_ == nullptr) {
        if (nodes_ != nullptr) {
            heap_->dealloc(nodes_);
        }
        nodes_ = nullptr;
        return false;
    }
    for (std::uint32_t i = 0; i < bufferCount_; ++i) {
        BufferNode* node = new (&nodes_[i]) BufferNode;
        node->data = memory_ + std::uint64_t{i} * bufferSize_;
        utils::intrusive_list_node::insertBefore(node, &free_);
    }

    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(desc.sampleRate);
    desired.format = desc.format == SampleFormat::PCM8 ? AUDIO_U8 : AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(desc.channels);
    desired.samples = 1024;
    desired.callback = playCallback;
    desired.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device_ == 0) {
        return false;
    }
    silence_ = obtained.silence;
    // Nothing else in the program starts a channel, so it plays from the start: blocks are heard as soon as
    // they are submitted, and silence fills the gaps.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLOutputChannel::setVolume(float volume) {
    if (device_ != 0) {
        volume_.store(volume);
    }
}

float SDLOutputChannel::getVolume() {
    return device_ != 0 ? volume_.load() : 0.0f;
}

bool SDLOutputChannel::submit(const void* data, std::uint64_t length) {
    if (device_ == 0 || data == nullptr || length == 0 || length > bufferSize_) {
        return false;
    }
    BufferNode* node;
    {
        sys::ScopedLock guard(lock_);
        if (!free_.isLinked()) {
            return false;
        }
        node = static_cast<BufferNode*>(free_.prev);
        node->unlink();
    }
    std::memcpy(node->data, data, length);
    node->length = length;
    node->played = 0;
    sys::ScopedLock guard(lock_);
    utils::intrusive_list_node::insertBefore(node, &pending_);
    return true;
}

void SDLOutputChannel::playCallback(void* self, std::uint8_t* stream, int length) {
    static_cast<SDLOutputChannel*>(self)->play(stream, static_cast<std::uint64_t>(std::max(length, 0)));
}

void SDLOutputChannel::play(std::uint8_t* stream, std::uint64_t length) {
    std::uint64_t filled = 0;
    {
        sys::ScopedLock guard(lock_);
        while (filled < length && pending_.isLinked()) {
            auto* node = static_cast<BufferNode*>(pending_.next);
            const std::uint64_t take = std::min(length - filled, node->length - node->played);
            std::memcpy(stream + filled, node->data + node->played, take);
            filled += take;
            node->played += take;
            if (node->played == node->length) {
                // The buffer has been played: it can take the next block.
                node->unlink();
                utils::intrusive_list_node::insertBefore(node, &free_);
            }
        }
    }
    applyVolume(stream, filled);
    std::memset(stream + filled, silence_, length - filled);
}

void SDLOutputChannel::applyVolume(std::uint8_t* samples, std::uint64_t length) const {
    const float volume = volume_.load();
    if (volume == 1.0f) {
        return;
    }
    if (format_ == SampleFormat::PCM8) {
        for (std::uint64_t i = 0; i < length; ++i) {
            const float v = (static_cast<float>(samples[i]) - 128.0f) * volume + 128.0f;
            samples[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
        return;
    }
    for (std::uint64_t i = 0; i + 1 < length; i += 2) {
        std::int16_t s;
        std::memcpy(&s, samples + i, 2);
        const float v = std::clamp(static_cast<float>(s) * volume, -32768.0f, 32767.0f);
        s = static_cast<std::int16_t>(v);
        std::memcpy(samples + i, &s, 2);
    }
}

} // namespace audio
