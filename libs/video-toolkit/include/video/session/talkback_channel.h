#pragma once
// Talkback: the operator's voice through a camera's loudspeaker. A channel captures the default microphone as
// 8 kHz G.711 mu-law and sends it to the camera as RTP audio (payload type 0, 640-byte packets of 80 ms),
// paced by its own thread "Talkback Playout". There is no reconnection: a failed send drops what is buffered.

#include "audio/audio.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

class IVideoTalkbackChannel : public utils::HeapObject {
public:
    // Queues captured audio for sending. False (nothing queued) unless the format is mu-law at 8000 Hz;
    // otherwise true, also when the chunk is dropped whole because the buffer (1.28 s) would overflow.
    // Called on the recorder's capture thread; safe from any thread.
    virtual bool pushAudio(const void* data, uint64_t size, audio::SampleFormat format,
                           uint32_t sampleRate) = 0;

protected:
    using HeapObject::HeapObject;
};

// Connects to the camera (or the route device it is reached through) and starts capturing. Null only when
// the heap has no memory; a channel whose camera or microphone cannot be used exists and sends nothing.
// Destroy with utils::destroyHeapObject.
IVideoTalkbackChannel* createTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager,
                                             Device* device);

} // namespace video
