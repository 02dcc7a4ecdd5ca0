#pragma once

// A camera replay as a timeline source: the recording slices and alarm events that the session's recording
// information adapter reports become event lists, the replay position becomes the recordings row's
// marker, the timeline's visible window goes back to the adapter, and activating an event seeks the replay
// to its start.
//
// Thread: main thread (the adapter reports there); the replay position may arrive on a protocol thread.

#include "sys/thread_checker.h"
#include "timeline/playback_data_provider.h"
#include "video/session/playback_controller.h"
#include "video/session/recording_information.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <tuple>

namespace ui {

class UIRecordingPlaybackData final : public IPlaybackDataProvider {
public:
    // Either may be null. The adapter's callbacks and the controller's listener are set here and removed by
    // the destructor.
    UIRecordingPlaybackData(video::IVideoEventInfoProvider* info, video::IPlaybackController* playback,
                            uint32_t capacity = 200000);
    ~UIRecordingPlaybackData() override;
    UIRecordingPlaybackData(const UIRecordingPlaybackData&) = delete;
    UIRecordingPlaybackData& operator=(const UIRecordingPlaybackData&) = delete;

    // Takes a batch of the adapter's records: slices, events and the range. Repeated records are ignored.
    void addRecords(const video::ReplayInfoRecord* records, uint32_t count);

    int registerThumbnailCallback(ThumbnailCallback callback, void* context) override;
    void requestThumbnail(int handle, const UIEventNode* node, int32_t size, uint32_t flag) override;
    void unregisterThumbnailCallback(int handle) override;
    const UIEventNodeList* getEventNodes() override { return &events_; }
    const UIEventNodeList* getRecordingSlices() override { return &slices_; }
    void getTimeRange(TimeRange& out) override;
    void providerDetached(int listIndex) override;
    int openWindow() override { return 0; }
    void closeWindow(int) override {}
    void setVisibleWindow(int window, uint32_t firstSecond, uint32_t lastSecond) override;
    bool activateEvent(const UIEventNode* node, UITimelineActivation& result) override;

    uint32_t firstSecond() const { return firstSecond_; }
    uint32_t lastSecond() const { return lastSecond_; }

private:
    static bool onReport(void* userData, video::IVideoEventInfoProvider* adapter,
                         const video::ReplayInfoRecord* records, uint32_t count, uint32_t value);
    static void onRange(void* userData, video::IVideoEventInfoProvider* adapter,
                        const video::ReplayInfoRecord& record);
    static void onPlayback(void* context, video::IPlaybackController* controller,
                           const video::PlaybackEvent& event);

    video::IVideoEventInfoProvider* info_;
    video::IPlaybackController* playback_;
    void* listener_ = nullptr;
    UIEventNodeList slices_;
    UIEventNodeList events_;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen_;
    uint32_t firstSecond_ = 0;
    uint32_t lastSecond_ = 0;
    std::atomic<uint64_t> position_{0};
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace ui
