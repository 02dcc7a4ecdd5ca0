#pragma once
// The decoder manager (registered back ends, their capabilities and the encoded-frame pool every decoder
// shares) and the decoder of one received stream: RTP packets in, complete frames out of its
// de-encapsulator front, submitted to a back end's session, which hands the pictures to the frame sink.
//
// Threads: decodeFromRTP runs on the stream's packet thread; update and the manager's operations on the
// main thread; resetTimestamps from any thread. The decoder's lock "h264DeencapMutex" guards its front.
#include "utils/memory.h"
#include "video/decoder/decoder_backend.h"
#include "video/scheduler/video_frame_scheduler.h"
#include "video/video_fwd.h"

#include <cstddef>
#include <cstdint>

namespace video {

struct DecoderUsage {
    int64_t maxSessions = 0;
    uint32_t sessions = 0;
};

class DecoderManager : public utils::HeapObject {
public:
    static constexpr uint32_t kMaxBackends = 8;

    virtual void update() = 0;
    // 0 when registered; otherwise the back end's init result.
    virtual uint32_t registerBackend(IDecoderBackend* backend) = 0;
    virtual void unregisterBackend(IDecoderBackend* backend) = 0;
    virtual void suspendBackends() = 0;
    virtual const DecoderCapabilities& getCapabilities() = 0;
    virtual void getUsage(DecoderUsage& out) = 0;

    // A session from the first back end that can decode the frame and creates one; null (after raising
    // event 0 or 5) when none does.
    virtual IDecoderSession* findSession(const EncodedFrameDescriptor& descriptor,
                                         DecoderEventCallback callback, void* userData) = 0;
    virtual EncodedFramePool* framePool() = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// Null only when the platform back ends cannot be set up.
DecoderManager* createDecoderManager(const DecoderManagerDesc& desc);
void destroyDecoderManager(DecoderManager* manager);

class Decoder : public utils::HeapObject {
public:
    static constexpr uint32_t kMaxPendingFrames = 16;
    static constexpr uint64_t kKeyFrameRequestIntervalMs = 5000;
    // The first loss of a synchronised run asks for a key frame at once, unless a request went out this
    // recently; the requests that follow while decoding waits are kKeyFrameRequestIntervalMs apart.
    static constexpr uint64_t kFirstLossRequestGapMs = 1000;

    virtual void update() = 0;
    virtual void setSessionFlag(bool flag) = 0;
    // The front's verdict on the packet; payload types other than 26, 35 and 102 are ignored (false).
    virtual bool decodeFromRTP(const uint8_t* packet, size_t size, const void* extra) = 0;
    virtual uint32_t decodeFrameAsync(const EncodedFrameDescriptor* descriptor) = 0;
    virtual void resetTimestamps() = 0;
    virtual void skipFrame(const EncodedFrameDescriptor& descriptor) = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// `clock` times the key-frame requests (kKeyFrameRequestIntervalMs apart while decoding waits for one).
Decoder* createDecoder(DecoderManager* manager, VideoFramePool* frameSink, DecoderEventCallback eventCallback,
                       void* userData, const TickSource& clock = TickSource::system());
void destroyDecoder(Decoder* decoder);

} // namespace video
