#pragma once
// The recording mode: replay of the camera's own recordings, with a play/pause button and the timeline,
// which shows the recorded time ranges of the player's data provider and moves the replay to the time
// the user puts its playhead at.
//
// Main thread only.

#include "sys/thread_checker.h"
#include "timeline/timeline_view.h"
#include "ui/ca_image_source_control_mode.h"

#include <memory>

class CaImageSourceControlModeRecording final : public ui::UITimelineDelegate,
                                                public CaImageSourceControlMode {
public:
    explicit CaImageSourceControlModeRecording(ui::IPlaybackDataProvider* provider);
    ~CaImageSourceControlModeRecording() override;
    void activate(ui::UIView& container, const UIRect& bounds) override;
    void deactivate() override;
    void setProject(CaProject* project) override { project_ = project; }
    void update() override;
    // Takes the data provider off the timeline; the provider's owner calls it before it goes.
    void detachProvider();

    // The user put the timeline's playhead at a time: the replay goes there.
    void onSeek(ui::UITimeline& timeline, ui::Time64 time) override;

    const std::shared_ptr<ui::UIView>& rootView() const { return root_; }
    ui::UIButton* playButton() const { return play_.get(); }
    ui::UITimeline* timeline() const { return timeline_.get(); }

private:
    CaProject* project_ = nullptr;
    std::shared_ptr<ui::UIButton> play_;
    std::shared_ptr<ui::UITimelineView> timeline_;
    std::shared_ptr<ui::UIView> root_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
