#pragma once
// The picture at the top of the Relvane registration status: a large check mark while the camera is
// registered, an activity indicator while a registration runs.
//
// Main thread only; create the view with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

class RegistrationStatusView : public ui::UIView {
public:
    static constexpr float kHeight = 185;
    RegistrationStatusView();
    ~RegistrationStatusView() override;

    // The rectangle the view takes in its form at a width: always kHeight high.
    UIRect formLayout(float width) const { return UIRect{0, 0, kHeight, width}; }
    ui::UILabel& glyphLabel() const { return *glyphLabel_; }
    ui::UIActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

private:
    std::shared_ptr<ui::UILabel> glyphLabel_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
};
