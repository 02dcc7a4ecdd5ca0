#pragma once
// The capture mode: playback of the most recent live capture, with a play/pause button, a seek slider
// in whole seconds with the position above its thumb and the duration at its right, and a discard button
// that closes the capture and goes back to live video.
//
// Main thread only.

#include "sys/thread_checker.h"
#include "ui/ca_image_source_control_mode.h"
#include "ui/ui_fwd.h"

#include <memory>

class CaImageSourceControlModeCapture final : public CaImageSourceControlMode {
public:
    CaImageSourceControlModeCapture();
    ~CaImageSourceControlModeCapture() override;
    void activate(ui::UIView& container, const UIRect& bounds) override;
    void deactivate() override;
    void setProject(CaProject* project) override { project_ = project; }
    void update() override;

    void applyPlayState(bool paused);
    // The slider's seconds cut to whole seconds, as 90 kHz ticks.
    static uint64_t seekPosition(float value);

    const std::shared_ptr<ui::UIView>& rootView() const { return root_; }
    ui::UIButton* playButton() const { return play_.get(); }
    ui::UISlider* slider() const { return slider_.get(); }
    ui::UILabel* durationLabel() const { return duration_.get(); }
    ui::UILabel* positionLabel() const { return position_.get(); }

private:
    std::shared_ptr<ui::UIView> root_;
    std::shared_ptr<ui::UIButton> play_;
    std::shared_ptr<ui::UISlider> slider_;
    std::shared_ptr<ui::UILabel> duration_;
    std::shared_ptr<ui::UILabel> position_;
    CaProject* project_ = nullptr;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
