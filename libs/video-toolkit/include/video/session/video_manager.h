#pragma once
// Video objects and the video manager: what screens use to show a camera's picture. A screen asks for a video
// (connectVideo) with a stream descriptor and a wanted selection, hands the video to its view, and gets
// frames and statuses from it; when done it gives it back (disconnectVideo). A video waits while its camera
// is not reachable and connects by itself when the device manager reports the camera ready.
//
// Threads: everything here runs on the main thread (the thread of sys::mainTaskQueue()); statuses of the
// sessions' library threads arrive as tasks on that queue. updateVideoManager runs once per main-loop pass.
#include "audio/audio_fwd.h"
#include "video/session/connection_state.h"
#include "video/session/playback_controller.h"
#include "video/session/ptz_controller.h"
#include "video/session/session_timings.h"
#include "video/session/stream_types.h"
#include "video/session/vca_search.h"
#include "video/session/video_session.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

class Video;
struct VideoManager;

inline constexpr uint32_t kVideoDecoderForceSoftware = 0x1; // "no-hwdec"
// At most this many videos stream at once; a further one is refused with status 25.
inline constexpr uint32_t kMaxStreamingSessions = 16;

struct VideoManagerDesc {
    utils::IHeap* heap = nullptr;
    audio::IAudioManager* audioManager = nullptr;
    DeviceManager* deviceManager = nullptr;
    void* ioManager = nullptr;
    uint32_t decoderOptions = 0;
    uint32_t streamOptions = 0; // ORed into every video's descriptor options
    VideoSessionTimings sessionTimings;
};

// (user data, video, event)
using VideoStatusCallback = void (*)(void* user, Video* video, const VideoStatusEvent& event);

class IVideo {
public:
    virtual ~IVideo() = default;
    virtual const StreamDescriptor& getStreamDescriptor() const = 0;
    virtual bool setTileCount(uint32_t count) = 0;
    virtual void selectStream(uint32_t mode, const StreamSelection& selection) = 0;
    virtual uint32_t getMode(StreamSelection* selection) = 0;
    virtual bool isConnected() = 0;
    virtual void setStatusCallback(VideoStatusCallback callback, void* user) = 0;
    virtual bool copyCurrentFrame(VideoFrame& out) = 0;
    virtual bool copyCurrentAnalytics(VcaFrame& out) = 0;
    virtual void setSessionTag(uint32_t value) = 0;
    virtual const FrameTiming& getFrameTiming() = 0;
    virtual void sendFeedRequest() = 0;
    virtual uint32_t getProtocolSessionId() = 0;
    virtual bool setStreamSelection(const StreamSelection& selection, uint32_t a) = 0;
    virtual StreamSelection getStreamSelection() = 0;
    virtual bool getFeedStreamInfo(FeedStreamInfo& out) = 0;
    virtual void setFeedOption(uint32_t value) = 0;
    // Replay, through the session's playback controller; nothing (0) without one.
    virtual void seekReplay(uint64_t time, const SeekOptions* options) = 0;
    virtual void setReplayEventMask(uint32_t mask) = 0;
    virtual void setReplaySpeed(int32_t speed) = 0;
    virtual void stepReplay(int32_t direction) = 0;
    virtual int32_t getReplaySpeed() = 0;
    // Saves where the session is into `state`; false without a session.
    virtual bool saveConnectionState(IVideoConnectionState* state) = 0;
    // Reconnects the session as `state` says; a waiting video keeps a copy for when it connects (false).
    virtual bool restoreConnectionState(const IVideoConnectionState* state) = 0;
    // Regions of interest, through the session's region controller; the index is that of a tile (0 when
    // beyond the active tiles). Without a controller: {0, 0, -1, -1} and false.
    virtual RegionOfInterest getRegionOfInterest(uint32_t index) = 0;
    virtual bool setRegionOfInterest(const RegionOfInterest& region, bool clearFailure, uint32_t index) = 0;
    // Pan-tilt-zoom, through the session's PTZ controller (cameras with a head); nothing without one. The
    // listener is kept and given to every new session's controller.
    virtual void setPtzListener(PtzPresetListener listener, void* user) = 0;
    virtual void ptzMoveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                                   bool flag2) = 0;
    virtual void ptzSetFloatParameter(float value) = 0;
    virtual void ptzSetIntParameter(uint32_t value) = 0;
    virtual void ptzMoveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) = 0;
    virtual void ptzMoveContinuous(float pan, float tilt, float zoom, bool skipRepeat) = 0;
    virtual void ptzStep(float pan, float tilt, float zoom) = 0;
    virtual void ptzTrackObject(uint32_t objectId) = 0;
    virtual void ptzStorePreset(uint32_t index) = 0;
    virtual void ptzSetPresetName(uint32_t index, const char16_t* name) = 0;
    virtual void ptzClearPreset(uint32_t index) = 0;
    virtual void ptzGotoPreset(uint32_t index) = 0;
    virtual bool ptzIsPresetStored(uint32_t index) = 0;
    virtual bool ptzGetPreset(uint32_t index, PtzPreset& out) = 0;
    virtual uint32_t ptzGetPresetCount() = 0;
    virtual bool ptzRefreshPresets() = 0;
    // Forensic search in the recording, through the playback controller's search controller. The callback
    // is kept and given to every new session's controller.
    virtual void startVcaSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) = 0;
    virtual uint32_t getVcaSearchCount() = 0;
    virtual void cancelVcaSearch() = 0;
    virtual void setVcaSearchCallback(ForensicSearchCallback callback, void* user) = 0;
    // Talkback to the camera's loudspeaker: switching creates or destroys the video's talkback channel
    // (the manager's audio manager, the descriptor's camera) and the session reports status 27 with info0 =
    // on. Switching to what is already in force does nothing. `option` is not used.
    virtual void setTalkbackEnabled(bool on, uint32_t option) = 0;
    virtual bool isTalkbackEnabled() = 0;
    // Whether new pictures keep coming: a connected session that is live, or replaying at a speed other
    // than 0. A view converts the picture on show again when the video does not advance.
    virtual bool isAdvancing() = 0;
};

VideoManager* createVideoManager(const VideoManagerDesc& desc);
void destroyVideoManager(VideoManager* manager);
IVideo* connectVideo(VideoManager* manager, const StreamDescriptor& descriptor,
                     const StreamSelection& selection);
void disconnectVideo(IVideo* video);
void updateVideoManager(VideoManager* manager);
DecoderManager* getDecoderManager(VideoManager* manager);
// The session of a video, null while it waits for its camera.
IVideoSession* getVideoSession(IVideo* video);
uint32_t getVideoCount(VideoManager* manager);

} // namespace video
