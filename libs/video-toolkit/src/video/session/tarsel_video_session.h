#pragma once
// The camera video session: the one object per video that talks to a camera for video. It owns the RTP
// video client through which it connects (directly, or through the camera's route device), the current
// video feed and the frame scheduler, switches between live, replay and stopped, turns connect answers and
// connection messages into status events, and reconnects a while after a failure (sooner when asked; see
// VideoSessionTimings).
//
// Threads: construction, destruction, setMode, update, status dispatch and the delayed reconnect on the main
// thread. Connect answers, connection messages and the reconnect timer arrive on protocol library threads;
// they touch only the atomic fields, the listeners (under "TarselVideoSession: listeners") and notifyStatus,
// which copies the event into the main task queue. The session cancels its queued tasks before it dies.
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "video/scheduler/video_frame_scheduler.h"
#include "video/session/session_record.h"
#include "video/session/session_voq_protocol.h"
#include "video/session/video_feed.h"
#include "video/session/video_session.h"
#include "video/session/voq_playback_controller.h"
#include "video/session/voq_ptz_controller.h"
#include "video/session/voq_region_of_interest_controller.h"

#include <atomic>
#include <vector>

namespace video {

class TarselVideoSession final : public IVideoSession {
public:
    static constexpr uint32_t kMaxStatusListeners = 64;
    static constexpr uint32_t kMaxTiles = 64;

    TarselVideoSession(utils::IHeap* heap, const VideoSessionContext& context,
                       const StreamDescriptor& descriptor, const StreamSelection& selection);
    ~TarselVideoSession() override;

    void attach(const StreamDescriptor* descriptor) override;
    void stop() override;
    void reconnect() override;
    const StreamDescriptor& getStreamDescriptor() const override { return descriptor_; }
    void notifyStatus(const VideoStatusEvent& event) override;
    bool update(utils::IHeap* heap, uint64_t time) override;
    bool addStatusListener(SessionStatusCallback callback, void* user) override;
    void removeStatusListener(SessionStatusCallback callback, void* user) override;
    void setMode(uint32_t mode, const StreamSelection& selection) override;
    bool isConnected() const override { return connectionState_.load() == CS_Connected; }
    uint32_t getProtocolSessionId() override;
    uint32_t getMode(StreamSelection* selection) const override;
    IPlaybackController* getPlaybackController() override;
    IRegionOfInterestController* getRegionOfInterestController() override { return roiController_; }
    IPtzController* getPtzController() override { return ptzController_; }
    bool restoreConnectionState(const IVideoConnectionState* state, bool reconnect) override;
    bool saveConnectionState(IVideoConnectionState* state) override;
    void setSessionTag(uint32_t value) override { sessionTag_ = value; }
    bool setStreamSelection(const StreamSelection& selection) override;
    StreamSelection getStreamSelection() override;
    bool getFeedStreamInfo(FeedStreamInfo& out) override;
    void setFeedOption(uint32_t value) override;
    bool getFrameTiming(FrameTiming& out) override { return scheduler_.getFrameTiming(out); }
    void sendFeedRequest() override;
    bool copyCurrentFrame(VideoFrame& out) override;
    bool copyCurrentAnalytics(VcaFrame& out) override;
    bool supportsTileLayout(uint32_t count) override;
    void setTileLayout(const uint8_t (*tiles)[4], uint32_t count) override;

    // The session's own record of where it is; restoring it reconnects with that mode and selection.
    SavedSessionRecord saveRecord();
    bool restoreRecord(const SavedSessionRecord& record, const TarselVideoConnectionState& state,
                       bool reconnect);
    VideoFrameScheduler& scheduler() { return scheduler_; }
    TARSELSessionVoqProtocol& protocol() { return protocol_; }
    uint32_t pathKind() const { return pathKind_; }
    const RouteConnectRecord& routeRecord() const { return routeRecord_; }

private:
    struct StatusEntry {
        SessionStatusCallback callback = nullptr;
        void* user = nullptr;
        bool removed = false;
    };
    struct Path {
        uint32_t kind = 1;
        bool transcodable = false;
    };

    void createControllers();
    IExportAccounts* exportAccounts();
    IVideoEventInfoProvider* recordingInformation();
    void destroyControllers();
    bool createRtpClient(uint32_t kind);
    void destroyRtpClient();
    bool updateFeed(const StreamSelection& selection);
    void addListener(IVideoSessionListener* listener);
    void removeListener(IVideoSessionListener* listener);
    void tellListeners(uint32_t connectionMode, uint32_t state);
    void stopConnection(uint32_t oldMode, bool keep);
    void connectLive(bool keep, const Path& path);
    void connectReplay(bool keep, const Path& path);
    void restorePlaybackPosition(const IVideoConnectionState& state);
    void sendReplayConnect(bool keep, const Path& path);
    void sendTileLayout();
    uint32_t connectTimeout() const;
    StreamCapabilities capabilityWord(uint32_t mode) const;
    void onConnected(uint32_t mode);
    void handleConnectAnswer(uint32_t mode, const voqplus::VoqHeader& header);
    void dispatchStatus(const VideoStatusEvent& event);
    void armReconnect(uint32_t delayMs);
    void cancelReconnect();
    void onDelayedReconnect();

    static void onLiveAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onReplayAnswer(void* user, const voqplus::VoqHeader& header,
                               voqplus::VoqInputStream& payload);
    static void onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onReconnectTimer(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void onSelectionApplied(void* user, const StreamSelection& selection);
    static void onPlaybackEvent(void* context, IPlaybackController* controller, const PlaybackEvent& event);
    static void onRecordingInfo(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);
    static void statusTask(void* context, void* payload, uint64_t size);
    static void reconnectTask(void* context, void* payload, uint64_t size);

    std::atomic<uint32_t> pathKind_{0};
    std::atomic<uint32_t> mode_{kSessionModeNone};
    VideoSessionContext context_;
    voqplus::RtpVideoClient* rtpVideoClient_ = nullptr;
    TARSELSessionVoqProtocol protocol_;
    RouteConnectRecord routeRecord_;
    StreamDescriptor descriptor_;
    uint8_t tileLayout_[kMaxTiles][5] = {};
    uint32_t tileCount_ = 0;
    sys::TaskQueueManaged* taskQueue_;
    std::vector<StatusEntry> statusListeners_;
    bool dispatching_ = false;
    bool removalDeferred_ = false;
    std::atomic<bool> connecting_{false};
    ITARSELVideoFeed* feed_ = nullptr;
    VoqPtzController* ptzController_ = nullptr;
    VoqRegionOfInterestController* roiController_ = nullptr;
    VoqPlaybackController* playbackController_ = nullptr;
    void* playbackHandle_ = nullptr;
    // What the session saved before a delayed reconnect.
    TarselVideoConnectionState savedState_;
    sys::Mutex selectionLock_{"TarselVideoSession: selection"};
    StreamSelection selection_;
    VideoFrameScheduler scheduler_;
    uint32_t sessionTag_ = 0;
    sys::Mutex listenersLock_{"TarselVideoSession: listeners"};
    ConnectionInfo connectionInfo_;
    std::vector<IVideoSessionListener*> listeners_;
    bool attached_ = false;
    std::atomic<uint32_t> connectionState_{CS_NotConnected};
    uint32_t feedOption_ = 0;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace video
