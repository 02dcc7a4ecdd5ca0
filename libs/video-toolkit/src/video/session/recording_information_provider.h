#pragma once
// The recording information provider over a session's protocol client (see
// video/session/recording_information.h).
//
// Two scans page through the device's recorded files: the backward scan from the newest file towards the
// oldest, the forward scan from where the backward scan's first page ended towards the present. Each scan
// loads one page of slices, then pages through the alarm events of that page's range (newest first), then
// asks for its next page of slices. Scan states: 2 slices due -> (slice answer) 0 events due, or 3 when the
// device had nothing more -> (event pages) 1 -> 2 when the range is done.
//
// Threads: see the interface. The lock "RecordingInfoProvider" guards everything below `lock_`; it is
// never held while callbacks are unregistered from the client (the client waits for running ones).
#include "sys/mutex.h"
#include "video/session/recording_information.h"

#include <voqplus/types.h>

#include <atomic>

namespace video {

class RecordingInformationProvider final : public IRecordingInformationProvider {
public:
    static constexpr uint32_t kPartitionFileInfo = 0x09010C30;
    static constexpr uint32_t kFileInfoMessage = 0x091D0C30;
    static constexpr uint32_t kReloadMessage = 0x091E0C30;
    static constexpr uint32_t kReplayEventInfo = 0x091F0C30;
    static constexpr uint32_t kSlicesPerPage = 32;
    static constexpr uint32_t kEventsPerAnswer = 128;
    static constexpr uint32_t kUpdateIntervalMs = 250;
    static constexpr uint32_t kSeekRestartSeconds = 3600;
    static constexpr uint32_t kEventTimeoutMs = 90000;

    enum ScanState : uint32_t { SS_EventsDue = 0, SS_MoreEvents = 1, SS_SlicesDue = 2, SS_Exhausted = 3 };
    enum RequestState : int32_t { RS_InFlight = -1, RS_None = 0, RS_Ignore = 1 };

    // One direction of paging. The layout is the saved form (in-process only).
    struct SliceScan {
        void* owner = nullptr;
        uint32_t state = SS_SlicesDue;
        uint32_t minStart = 0xFFFFFFFF;
        uint32_t maxEnd = 0;
        uint32_t rangeFrom = 0xFFFFFFFF;
        uint32_t rangeTo = 0;
        RecordingSlice slices[kSlicesPerPage] = {};
        uint32_t sliceCount = 0;
        uint32_t slicesDelivered = 0;
        uint32_t responses = 0;
        RecordingEvent events[kEventsPerAnswer] = {};
        uint32_t pendingEvents = 0;
        uint32_t eventOffset = 0;
        uint32_t eventsDelivered = 0;
        RecordingEventCallback eventCallback = nullptr;
        int32_t requestState = RS_None;
    };

    struct LiveTracker {
        uint32_t open = 0;
        uint32_t start = 0;
    };

    // The state from `flags` through `fileIdAtRequest`: the 'rips' record.
    struct SavedState {
        uint32_t flags = 0;
        SliceScan backward;
        SliceScan forward;
        uint32_t liveStart = 0;
        uint32_t liveEnd = 0;
        uint32_t liveFileId = 0;
        LiveTracker trackers[4];
        uint32_t reportsDelivered = 0;
        uint32_t fileIdAtRequest = 0;
    };

    explicit RecordingInformationProvider(utils::IHeap* heap);
    ~RecordingInformationProvider() override;

    void setSliceCallback(RecordingSliceCallback callback, void* context) override;
    void attach(uint32_t timeout, IVoqClient* client, uint32_t flags) override;
    void detach() override;
    void update(uint64_t now) override;
    void deactivate() override;
    void reactivate() override;
    void activate(uint32_t flags) override;
    void setSuspended(bool suspended) override;
    void setWindow(uint32_t start, uint32_t end) override;
    void setSeekTime(uint32_t time) override;
    bool save(io::Archiver& archiver) override;
    bool load(io::Unarchiver& unarchiver, RecordingEventCallback eventCallback) override;
    bool isActive() override { return active_.load() != 0; }

    // Tests look at the scans between steps.
    SavedState snapshot();

private:
    // The state a fresh attachment starts from; under lock_.
    void attachLocked(uint32_t timeout, IVoqClient* client, uint32_t flags);
    template<void (RecordingInformationProvider::*Take)(SliceScan&, voqplus::VoqInputStream&)>
    static void onAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);

    void resetScan(SliceScan& scan);
    bool applySeek();
    void step();
    void workOn(SliceScan& scan);
    void requestSlices(SliceScan& scan);
    void requestEvents(SliceScan& scan);
    void registerLive();
    void takeSlices(SliceScan& scan, voqplus::VoqInputStream& payload);
    void takeEvents(SliceScan& scan, voqplus::VoqInputStream& payload);
    bool reportPending(SliceScan& scan, int32_t answerEvents, uint32_t leftover, uint32_t minIdle,
                       bool fromAnswer);
    void takeLiveFile(const RecordingSlice& slice);
    void trackLiveAlarms(bool newFile, uint32_t flags, uint32_t time, RecordingEventCallback callback);
    // Records an event answer in the event trace: its status, the entries that made no event, the events,
    // and the time since its request; one check while nothing is traced.
    void traceEventAnswer(const SliceScan& scan, uint32_t status, uint32_t dropped, uint32_t events);
    bool isForward(const SliceScan& scan) const { return &scan == &state_.forward; }
    uint32_t eventsDelivered() const {
        return state_.backward.eventsDelivered + state_.forward.eventsDelivered;
    }

    std::atomic<uint8_t> active_{0};
    uint32_t windowStart_ = 0;
    uint32_t windowEnd_ = 0xFFFFFFFF;
    uint32_t seekTime_ = 0;
    SliceScan* currentScan_ = nullptr;
    uint8_t liveRegistered_ = 0;
    uint8_t suspended_ = 0;
    RecordingSliceCallback sliceCallback_ = nullptr;
    void* sliceContext_ = nullptr;
    IVoqClient* client_ = nullptr;
    uint32_t timeout_ = 0;
    sys::Mutex lock_{"RecordingInfoProvider"};
    SavedState state_;
    uint64_t lastUpdate_ = 0;
    // When each scan's event request went out (trace clock), 0 when none is traced; under lock_.
    uint64_t eventRequestMs_[2] = {};
};

} // namespace video
