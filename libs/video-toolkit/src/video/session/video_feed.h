#pragma once
// What a camera session's current video feed does for it: turns received pictures into frames of the
// session's scheduler, applies the stream selection on the camera and raises the feed's statuses. The
// session owns exactly one feed and replaces it when the selection changes kind.
//
// Threads: the listener operations, update, reset and the options on the main thread;
// onConnectionStateChanged and setStreamSelection also on protocol library threads (the feed guards them).
#include "utils/memory.h"
#include "video/session/session_timings.h"
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

class TARSELSessionVoqProtocol;

// Called with the selection the feed applied (value -1.0 when the camera ran out of transcoder sessions).
using SelectionCompletion = void (*)(void* user, const StreamSelection& selection);

struct FeedStreamInfo {
    uint64_t reserved = 0;
    uint64_t bytesReceived = 0;
    uint64_t packetsReceived = 0;
    uint64_t intervalSumMs = 0;
    uint64_t lastArrivalMs = 0;
};

class ITARSELVideoFeed : public IVideoSessionListener, public utils::HeapObject {
public:
    virtual void setTranscodable(uint32_t value) = 0;
    virtual bool setStreamSelection(const StreamSelection& selection, SelectionCompletion completion,
                                    void* user) = 0;
    virtual StreamSelection getStreamSelection() = 0;
    virtual bool acceptsKind(uint16_t kind) const = 0;
    virtual void update(utils::IHeap* heap, uint64_t time) = 0;
    virtual void onPosition(uint64_t time) = 0;
    virtual void onSpeed(int32_t speed) = 0;
    virtual void onPlaybackEvent(uint32_t value) = 0;
    virtual void reset() = 0;
    virtual bool getStreamInfo(FeedStreamInfo& out) = 0;
    virtual void setOption(uint32_t value) = 0;
    virtual void sendRequest() = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// What every session and feed is created with.
struct VideoSessionContext {
    utils::IHeap* heap = nullptr;
    void* ioManager = nullptr;
    DecoderManager* decoderManager = nullptr;
    VideoSessionTimings timings;
};

ITARSELVideoFeed* createRtpVideoFeed(const VideoSessionContext& context, VideoFrameScheduler* frameSink,
                                     TARSELSessionVoqProtocol* protocol);
void destroyVideoFeed(ITARSELVideoFeed* feed);

} // namespace video
