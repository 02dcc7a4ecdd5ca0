#pragma once
// The cover over the live picture: a translucent black view with a busy indicator while settings are
// written, and an opaque one with the reboot notice while the camera restarts after a variant write. It
// shows what a LiveViewOverlayState says; showing fades in over 0.3 s after 0.2 s, hiding fades out over
// 0.3 s.
//
// Thread: main thread only.

#include "imagesetup/live_view_status.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

class LiveViewControllerStatusOverlay final : public ui::UIView {
public:
    static constexpr float kIndicatorSize = 40;

    LiveViewControllerStatusOverlay(math::vec2 position, UISize size);
    ~LiveViewControllerStatusOverlay() override;

    // Follows the state: shown or hidden (faded), background alpha, indicator and reboot notice.
    void apply(const LiveViewOverlayState& state);

    bool isShownState() const { return shown_; }
    const std::shared_ptr<ui::UILabel>& rebootLabel() const { return label_; }
    const std::shared_ptr<ui::UIActivityIndicatorView>& indicator() const { return indicator_; }

    void onLayout(const ui::UILayoutRecord& record) override;

private:
    void fade(bool shown);

    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
    std::shared_ptr<ui::UILabel> label_;
    bool shown_ = false;
};
