#pragma once
// The talkback channel on the control-protocol library: a streamer of its own towards the camera, the
// microphone's recorder, and the playout thread that sends whole packets from the buffer.

#include "video/session/talkback_buffer.h"
#include "video/session/talkback_channel.h"

#include "sys/mutex.h"

#include <atomic>
#include <memory>

namespace sys {
struct Thread;
}
namespace voqplus {
class RtpStreamer;
}

namespace video {

class TARSELVideoTalkbackChannel final : public IVideoTalkbackChannel {
public:
    TARSELVideoTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager, Device* device);
    ~TARSELVideoTalkbackChannel() override;

    bool pushAudio(const void* data, uint64_t size, audio::SampleFormat format, uint32_t sampleRate) override;

private:
    static void playout(void* user);
    static void onCapture(void* context, const void* block, uint64_t length, audio::SampleFormat format,
                          uint32_t sampleRate);
    static int transmit(void* context, const uint8_t* data, uint32_t size);
    void connect();
    void runPlayout();

    audio::IAudioManager* audioManager_;
    Device* device_;
    voqplus::RtpStreamer* streamer_ = nullptr;
    audio::IAudioRecorder* recorder_ = nullptr;
    sys::Thread* thread_ = nullptr;
    sys::Event wakeEvent_;
    std::atomic<bool> running_{false};
    TalkbackBuffer buffer_;
};

} // namespace video
