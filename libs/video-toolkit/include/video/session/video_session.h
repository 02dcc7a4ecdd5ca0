#pragma once
// The interface of a camera video session: the one object per video that talks to a camera for video. It
// connects live or replay (its mode), reconnects by itself after failures, owns the current video feed and
// the frame scheduler that presents the decoded pictures, and reports how it is doing as status events.
//
// Threads: every operation on the main thread, except notifyStatus (any thread; the event reaches the
// status listeners as a task on the main task queue). Status listeners are called on the main thread.
#include "utils/memory.h"
#include "video/scheduler/frame_timing_stats.h"
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

struct FeedStreamInfo;

// (user data, session, event, the listener's entry).
using SessionStatusCallback = void (*)(void* user, IVideoSession* session, const VideoStatusEvent& event,
                                       void* entry);

class IVideoSession : public utils::HeapObject {
public:
    virtual void attach(const StreamDescriptor* descriptor) = 0;
    virtual void stop() = 0;
    virtual void reconnect() = 0;
    virtual const StreamDescriptor& getStreamDescriptor() const = 0;
    virtual void notifyStatus(const VideoStatusEvent& event) = 0;
    virtual bool update(utils::IHeap* heap, uint64_t time) = 0;
    virtual bool addStatusListener(SessionStatusCallback callback, void* user) = 0;
    virtual void removeStatusListener(SessionStatusCallback callback, void* user) = 0;
    virtual void setMode(uint32_t mode, const StreamSelection& selection) = 0;
    virtual bool isConnected() const = 0;
    virtual uint32_t getProtocolSessionId() = 0;
    virtual uint32_t getMode(StreamSelection* selection) const = 0;
    virtual IPlaybackController* getPlaybackController() = 0;
    virtual IRegionOfInterestController* getRegionOfInterestController() = 0;
    virtual IPtzController* getPtzController() = 0;
    virtual bool restoreConnectionState(const IVideoConnectionState* state, bool reconnect) = 0;
    virtual bool saveConnectionState(IVideoConnectionState* state) = 0;
    virtual void setSessionTag(uint32_t value) = 0;
    virtual bool setStreamSelection(const StreamSelection& selection) = 0;
    virtual StreamSelection getStreamSelection() = 0;
    virtual bool getFeedStreamInfo(FeedStreamInfo& out) = 0;
    virtual void setFeedOption(uint32_t value) = 0;
    virtual bool getFrameTiming(FrameTiming& out) = 0;
    virtual void sendFeedRequest() = 0;
    virtual bool copyCurrentFrame(VideoFrame& out) = 0;
    virtual bool copyCurrentAnalytics(VcaFrame& out) = 0;
    virtual bool supportsTileLayout(uint32_t count) = 0;
    virtual void setTileLayout(const uint8_t (*tiles)[4], uint32_t count) = 0;

protected:
    using utils::HeapObject::HeapObject;
};

} // namespace video
