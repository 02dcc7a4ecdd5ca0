#pragma once
// The session-side adapter of the recording information provider (see
// video/session/recording_information.h): the playback controller of a camera session creates it and passes
// the session listener calls on. It switches the provider on while the session replays, turns the results
// into ReplayInfoRecords and posts them to the main task queue for the screen's report callback; the first
// slices start the replay near the end of the newest recording when no start position was given.
//
// Threads: operations on the main thread; the provider's callbacks on protocol library threads. The lock
// "VoqRecordingInformationProvider" guards the screen callbacks; the destructor cancels queued reports.
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "video/session/recording_information.h"
#include "video/video_fwd.h"

#include <atomic>

namespace video {

class VoqRecordingInformationProvider final : public IVideoEventInfoProvider {
public:
    static constexpr const char* kSlicesTask = "video::VoqRecordingInformationProvider::updateReplaySlices";
    static constexpr const char* kEventsTask = "video::VoqRecordingInformationProvider::onEventInfoCallback";

    VoqRecordingInformationProvider(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue, IVoqClient* client,
                                    IPlaybackController* playback);
    ~VoqRecordingInformationProvider() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void setCallbacks(ReplayReportCallback report, ReplayRangeCallback range, void* userData) override;
    void setWindow(uint32_t start, uint32_t end) override { provider_->setWindow(start, end); }
    void setSeekTime(uint32_t time) override { provider_->setSeekTime(time); }
    void update(uint64_t now) override { provider_->update(now); }
    void deactivate() override { provider_->deactivate(); }
    void reactivate() override { provider_->reactivate(); }
    void setSuspended(bool suspended) override { provider_->setSuspended(suspended); }
    bool save(io::Archiver& archiver) override { return provider_->save(archiver); }
    bool load(io::Unarchiver& unarchiver) override { return provider_->load(unarchiver, onEvents); }

    IRecordingInformationProvider* provider() const { return provider_; }

private:
    struct Report {
        ReplayInfoRecord* records = nullptr;
        uint32_t count = 0;
        uint32_t value = 0;
        VoqRecordingInformationProvider* adapter = nullptr;
        ReplayReportCallback callback = nullptr;
        void* userData = nullptr;
    };

    static void onSlices(void* context, const RecordingSlice* slices, uint32_t count,
                         RecordingSliceInfo& info);
    static bool onEvents(void* context, const RecordingEvent* events, uint32_t count, uint32_t kind,
                         uint32_t value);
    static void reportTask(void* context, void* payload, uint64_t size);
    static void releaseReport(void* context, void* payload, uint64_t size);
    void updateReplaySlices(const RecordingSlice* slices, uint32_t count, const RecordingSliceInfo& info);
    ReplayInfoRecord* allocateRecords(uint32_t count);
    void post(ReplayInfoRecord* records, uint32_t count, uint32_t value, const char* name);
    static uint32_t recordingFlagsOf(Device* device);

    IRecordingInformationProvider* provider_;
    sys::TaskQueueManaged* taskQueue_;
    IVoqClient* client_;
    IPlaybackController* playback_;
    sys::Mutex lock_{"VoqRecordingInformationProvider"};
    ReplayReportCallback reportCallback_ = nullptr;
    ReplayRangeCallback rangeCallback_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<uint32_t> mode_{kSessionModeNone};
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace video
