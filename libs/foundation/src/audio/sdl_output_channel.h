#pragma once

// An output channel on an SDL playback device. Submitted blocks wait in order in the pending list; SDL's
// audio thread plays them from its callback and hands each played buffer back to the free list. Both lists
// are guarded by the channel's lock.

#include "audio/audio.h"
#include "sys/mutex.h"
#include "utils/intrusive_list.h"

#include <atomic>
#include <cstdint>

namespace audio {

class SDLOutputChannel final : public IAudioOutputChannel {
public:
    explicit SDLOutputChannel(utils::IHeap* heap) : heap_(heap) {}
    ~SDLOutputChannel() override;

    // Takes every buffer and opens (and starts) the playback device. False on any failure.
    bool init(const OutputChannelDesc& desc);

    void setVolume(float volume) override;
    float getVolume() override;
    bool submit(const void* data, std::uint64_t length) override;

    utils::IHeap* heap() const { return heap_; }

private:
    struct BufferNode : utils::intrusive_list_node {
        std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
        std::uint64_t played = 0;
    };

    static void playCallback(void* self, std::uint8_t* stream, int length);
    void play(std::uint8_t* stream, std::uint64_t length);
    void applyVolume(std::uint8_t* samples, std::uint64_t length) const;

    utils::IHeap* heap_;
    sys::Mutex lock_{"SDLOutputChannel: buffer"};
    std::uint32_t device_ = 0;
    SampleFormat format_ = SampleFormat::PCM16;
    std::uint8_t silence_ = 0;
    std::uint32_t bufferCount_ = 0;
    std::uint32_t bufferSize_ = 0;
    BufferNode* nodes_ = nullptr;
    std::uint8_t* memory_ = nullptr;
    utils::intrusive_list_node free_;    // buffers that can take a block
    utils::intrusive_list_node pending_; // blocks waiting to be played, oldest first
    std::atomic<float> volume_{1.0f};
};

} // namespace audio
