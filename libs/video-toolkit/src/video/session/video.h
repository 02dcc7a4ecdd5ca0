#pragma once
// The video object: a thin facade that stores what its screen asked for, owns at most one camera session
// while the camera is reachable, forwards requests to it and turns session statuses into calls of the
// screen's status callback. Main thread only.
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "video/session/talkback_channel.h"
#include "video/session/video_manager.h"

namespace video {

struct VideoManager;

class Video final : public IVideo, public utils::HeapObject {
public:
    Video(utils::IHeap* heap, VideoManager* manager, const StreamDescriptor& descriptor,
          const StreamSelection& selection);
    ~Video() override;

    const StreamDescriptor& getStreamDescriptor() const override { return descriptor_; }
    bool setTileCount(uint32_t count) override;
    void selectStream(uint32_t mode, const StreamSelection& selection) override;
    uint32_t getMode(StreamSelection* selection) override;
    bool isConnected() override { return session_ != nullptr && session_->isConnected(); }
    void setStatusCallback(VideoStatusCallback callback, void* user) override;
    bool copyCurrentFrame(VideoFrame& out) override;
    bool copyCurrentAnalytics(VcaFrame& out) override;
    void setSessionTag(uint32_t value) override;
    const FrameTiming& getFrameTiming() override;
    void sendFeedRequest() override;
    uint32_t getProtocolSessionId() override;
    bool setStreamSelection(const StreamSelection& selection, uint32_t a) override;
    StreamSelection getStreamSelection() override;
    bool getFeedStreamInfo(FeedStreamInfo& out) override;
    void setFeedOption(uint32_t value) override;
    void seekReplay(uint64_t time, const SeekOptions* options) override;
    void setReplayEventMask(uint32_t mask) override;
    void setReplaySpeed(int32_t speed) override;
    void stepReplay(int32_t direction) override;
    int32_t getReplaySpeed() override;
    bool saveConnectionState(IVideoConnectionState* state) override;
    bool restoreConnectionState(const IVideoConnectionState* state) override;
    RegionOfInterest getRegionOfInterest(uint32_t index) override;
    bool setRegionOfInterest(const RegionOfInterest& region, bool clearFailure, uint32_t index) override;
    void setPtzListener(PtzPresetListener listener, void* user) override;
    void ptzMoveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                           bool flag2) override;
    void ptzSetFloatParameter(float value) override;
    void ptzSetIntParameter(uint32_t value) override;
    void ptzMoveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) override;
    void ptzMoveContinuous(float pan, float tilt, float zoom, bool skipRepeat) override;
    void ptzStep(float pan, float tilt, float zoom) override;
    void ptzTrackObject(uint32_t objectId) override;
    void ptzStorePreset(uint32_t index) override;
    void ptzSetPresetName(uint32_t index, const char16_t* name) override;
    void ptzClearPreset(uint32_t index) override;
    void ptzGotoPreset(uint32_t index) override;
    bool ptzIsPresetStored(uint32_t index) override;
    bool ptzGetPreset(uint32_t index, PtzPreset& out) override;
    uint32_t ptzGetPresetCount() override;
    bool ptzRefreshPresets() override;
    void startVcaSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) override;
    uint32_t getVcaSearchCount() override;
    void cancelVcaSearch() override;
    void setVcaSearchCallback(ForensicSearchCallback callback, void* user) override;
    void setTalkbackEnabled(bool on, uint32_t option) override;
    bool isTalkbackEnabled() override { return talkback_ != nullptr; }
    bool isAdvancing() override;

    IVideoSession* session() const { return session_; }
    // Creates the session (the camera is reachable now) and restores `savedState` when given.
    void createSession(const IVideoConnectionState* savedState);
    // Posts a status with only its kind set to this video's task queue.
    void postStatus(uint32_t kind);
    bool applyTileCount(uint32_t count);
    bool streaming() const;

private:
    static void onSessionStatus(void* user, IVideoSession* session, const VideoStatusEvent& event,
                                void* entry);
    static void statusTask(void* context, void* payload, uint64_t size);
    IPlaybackController* playback() const;
    IPtzController* ptz() const;
    IRegionOfInterestController* regions() const;
    IVcaSearchController* search() const;
    void handleStatus(const VideoStatusEvent& event);

    VideoManager* manager_;
    IVideoSession* session_ = nullptr;
    VideoStatusCallback statusCallback_ = nullptr;
    void* statusUser_ = nullptr;
    ForensicSearchCallback searchCallback_ = nullptr;
    void* searchUser_ = nullptr;
    PtzPresetListener ptzListener_ = nullptr;
    void* ptzListenerData_ = nullptr;
    char address_[129] = {};
    char routeAddress_[129] = {};
    StreamSelection selection_;
    uint32_t mode_ = kSessionModeNone;
    StreamDescriptor descriptor_;
    IVideoTalkbackChannel* talkback_ = nullptr;
    uint32_t feedOption_ = 0;
    FrameTiming frameTiming_{};
    uint32_t sessionTag_ = 0;
    uint32_t activeTileCount_ = 1;
    uint32_t requestedTileCount_ = 1;
    sys::TaskQueueManaged* taskQueue_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace video
