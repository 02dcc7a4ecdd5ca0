#pragma once
// The source control's panel in the stages' sidebars: the player bar with its mode area on top and the
// snapshot strip below. One view exists per source control, made on first request and shared by every
// stage that shows it.
//
// Main thread only.

#include "calibration/calibration_fwd.h"
#include "ui/ca_image_source_control_mode.h"
#include "ui/view.h"

#include <memory>

class CaSourceControlView final : public ui::UIView {
public:
    static constexpr float kPlayerHeight = 40;
    static constexpr float kWidth = 300;
    static constexpr float kHeight = 100;

    CaSourceControlView(math::vec2 position, UISize size, CaSourceControl* sourceControl,
                        const CaSourceControlViewContext& context);
    ~CaSourceControlView() override;

    CaImageSourceControlPlayerPlaybackController* playbackController() const { return controller_; }
    CaSourceControlSnapshots* snapshots() const { return snapshots_.get(); }
    // The strip is usable only with a project.
    void setProject(CaProject* project);
    void refresh();
    void reloadSnapshots();

private:
    CaImageSourceControlPlayerPlaybackController* controller_ = nullptr;
    std::shared_ptr<CaSourceControlSnapshots> snapshots_;
};

// Makes the view on first use and gives it the source control's project; later calls answer the same view.
std::shared_ptr<CaSourceControlView> getSourceControlView(CaSourceControl* sourceControl,
                                                          const CaSourceControlViewContext& context);
