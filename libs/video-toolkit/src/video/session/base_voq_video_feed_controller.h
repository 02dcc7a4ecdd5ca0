#pragma once
// What every video feed shares: the session it reports to, the mode and speed of the connection, and the
// stream selection machinery that tunes the camera's stream to a selection's value with a short chain of
// commands (camera state, class, level, step, commit), one chain at a time with one request waiting.
//
// Threads: setStreamSelection on the main thread or a protocol library thread; command answers on protocol
// library threads. The lock "BaseVoqVideoFeedController" guards the request slots, the active slot and the
// current selection; completions run without it.
#include "sys/mutex.h"
#include "video/session/video_feed.h"

#include <voqplus/types.h>

#include <atomic>

namespace video {

class BaseVoqVideoFeedController : public ITARSELVideoFeed {
public:
    // Level of a selection value: (v^3 + v^2) x 0.5 x 1990 + 10 in single precision.
    static uint32_t levelOf(float value);
    static uint32_t classOf(uint32_t level) { return level > 199 ? 3 : 1; }
    static uint32_t stepOf(uint32_t level) { return level < 20 ? 4 : level < 50 ? 3 : level < 100 ? 2 : 1; }

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void setTranscodable(uint32_t value) override { transcodable_ = value; }
    bool setStreamSelection(const StreamSelection& selection, SelectionCompletion completion,
                            void* user) override;
    StreamSelection getStreamSelection() override;
    void update(utils::IHeap*, uint64_t) override {}
    void onPosition(uint64_t) override {}
    void onSpeed(int32_t speed) override { speed_ = speed; }
    void onPlaybackEvent(uint32_t value) override { playbackId_ = value; }
    bool getStreamInfo(FeedStreamInfo&) override { return false; }
    void setOption(uint32_t) override {}
    void sendRequest() override {}

protected:
    BaseVoqVideoFeedController(utils::IHeap* heap, VideoFrameScheduler* frameSink,
                               TARSELSessionVoqProtocol* protocol);
    ~BaseVoqVideoFeedController() override;
    void notifyStatus(const VideoStatusEvent& event);

    TARSELSessionVoqProtocol* protocol_;
    VideoFrameScheduler* frameSink_;
    std::atomic<IVideoSession*> session_{nullptr};
    std::atomic<uint32_t> mode_{kSessionModeNone};
    std::atomic<uint32_t> playbackId_{0};
    std::atomic<int32_t> speed_{0};
    std::atomic<uint32_t> transcodable_{0};

private:
    enum Step : uint32_t { StepCameraState, StepClass, StepLevel, StepLevelStep, StepCommit };
    struct RequestSlot {
        StreamSelection selection{0, 0, 0.0f, 0};
        SelectionCompletion completion = nullptr;
        void* user = nullptr;
        BaseVoqVideoFeedController* owner = nullptr;
        Step step = StepCameraState;
    };

    void clearSlotsLocked();
    void startChain(uint32_t slotIndex);
    bool classNeeded(const RequestSlot& slot) const;
    bool levelNeeded(const RequestSlot& slot) const;
    bool stepNeeded(const RequestSlot& slot) const;
    // The first of class and level that the request needs; false when neither.
    bool classOrLevel(const RequestSlot& slot, Step& next) const;
    void sendStep(uint32_t slotIndex, Step step);
    void advance(uint32_t slotIndex, Step done);
    void complete(uint32_t slotIndex, int code);
    static void onCommandAnswer(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);

    sys::Mutex lock_{"BaseVoqVideoFeedController"};
    RequestSlot slots_[2];
    uint32_t activeSlot_ = 0;
    StreamSelection current_{0, 0, -1.0f, 0};
    int32_t cameraState_ = -1;
    int32_t pendingCameraState_ = 0;
};

} // namespace video
