#pragma once
// The player: the bar through which the installer chooses where the calibration picture comes from. Three
// tabs (live video, camera recordings, most recent live capture) and the mode area with the strip of the
// current source control mode; the player follows the display mode the image source reports, so a chosen
// snapshot or a finished live capture switches the mode without a click.
//
// The playback controller owns the player view and is its timeline's data provider: the recording time
// ranges the camera reports become the recordings row of the timeline.
//
// Main thread only.

#include "timeline/playback_data_provider.h"
#include "ui/ca_image_source_control_mode.h"
#include "ui/ca_image_source_control_mode_capture.h"
#include "ui/ca_image_source_control_mode_live.h"
#include "ui/ca_image_source_control_mode_recording.h"
#include "ui/toggle_button.h"
#include "utils/memory.h"

#include <array>
#include <cstdint>
#include <memory>

class CaImageSourceControlPlayerView final : public ui::UIView {
public:
    enum Tag : int32_t { TagLive = 0, TagRecording = 1, TagCapture = 2, TagSnapshot = 3 };
    static constexpr float kModeAreaLeft = 200;

    CaImageSourceControlPlayerView(math::vec2 position, UISize size, ui::IPlaybackDataProvider* provider,
                                   CaSourceControl* sourceControl, const CaSourceControlViewContext& context);
    ~CaImageSourceControlPlayerView() override;

    void setProject(CaProject* project);
    // Nothing when the mode is current already.
    void setMode(CaImageSourceControlMode* mode);
    // Follows the source's display mode and connection, then updates the current mode.
    void syncWithSource();

    CaImageSourceControlMode* currentMode() const { return current_; }
    CaImageSourceControlModeLive& liveMode() { return live_; }
    CaImageSourceControlModeRecording& recordingMode() { return recording_; }
    CaImageSourceControlModeCapture& captureMode() { return capture_; }
    CaImageSourceControlModeSnapshot& snapshotMode() { return snapshot_; }
    // Null for the snapshot tag, which has no tab.
    ui::UIToggleButton* tab(int32_t tag) const;
    const std::shared_ptr<ui::UIView>& modeArea() const { return modeArea_; }

private:
    CaImageSourceControlMode* modeOfTag(int32_t tag);

    CaProject* project_ = nullptr;
    std::shared_ptr<ui::UIView> modeArea_;
    CaImageSourceControlModeLive live_;
    CaImageSourceControlModeRecording recording_;
    CaImageSourceControlModeCapture capture_;
    CaImageSourceControlModeSnapshot snapshot_;
    CaImageSourceControlMode* current_ = nullptr;
    ui::UIToggleButtonGroup tabs_;
    std::array<std::shared_ptr<ui::UIToggleButton>, 4> tabsByTag_;
};

class CaImageSourceControlPlayerPlaybackController final : public ui::IPlaybackDataProvider,
                                                           public utils::HeapObject {
public:
    static constexpr uint32_t kNodeCapacity = 0x4000;

    // Null without memory.
    static CaImageSourceControlPlayerPlaybackController*
    create(utils::IHeap* heap, CaSourceControl* sourceControl, const CaSourceControlViewContext& context);
    static void destroy(CaImageSourceControlPlayerPlaybackController* controller);

    CaImageSourceControlPlayerPlaybackController(utils::IHeap* heap, CaSourceControl* sourceControl,
                                                 const CaSourceControlViewContext& context);
    ~CaImageSourceControlPlayerPlaybackController() override;

    const std::shared_ptr<CaImageSourceControlPlayerView>& view() const { return view_; }
    void setProject(CaProject* project);
    // Every update pass: takes the camera's new recording ranges, then syncs the player with the source.
    void refresh();
    uint64_t rangeCounter() const { return rangeCounter_; }

    int registerThumbnailCallback(ThumbnailCallback, void*) override { return 0; }
    void requestThumbnail(int, const ui::UIEventNode*, int32_t, uint32_t) override {}
    void unregisterThumbnailCallback(int) override {}
    // Stays empty: the recorded time is shown as the recordings row.
    const ui::UIEventNodeList* getEventNodes() override { return &events_; }
    const ui::UIEventNodeList* getRecordingSlices() override { return &recordings_; }
    void getTimeRange(TimeRange& out) override { out = timeRange_; }
    void providerDetached(int) override {}
    int openWindow() override { return 0; }
    void closeWindow(int) override {}
    void setVisibleWindow(int, uint32_t, uint32_t) override {}
    bool activateEvent(const ui::UIEventNode*, ui::UITimelineActivation&) override { return false; }

private:
    TimeRange timeRange_;
    uint64_t rangeCounter_ = 0;
    ui::UIEventNodeList events_{kNodeCapacity};
    ui::UIEventNodeList recordings_{kNodeCapacity};
    CaProject* project_ = nullptr;
    std::shared_ptr<CaImageSourceControlPlayerView> view_;
};
