#pragma once
// The bottom bar of the single-device configuration screen: it tells the installer what the shown camera
// needs next and offers the one button that does it. It draws the values its owner read for the camera's
// status and detail codes (DeviceActionPanelValues): the status shapes the bar (one action button, or revert
// and accept while edits wait to be confirmed or a summary to be closed); the detail chooses what covers the
// content area above: a configuration overlay, shown at once (expanded) or announced by a message bar whose
// button opens it (collapsed), a message bar alone, or nothing. The codes go back to the owner as actions.
//
// The panel places three layers into the content area it is given: a dimming view, the overlay container
// and the message bar. It never changes a camera itself: its buttons and the overlays' callbacks go to its
// delegate (IDeviceActionPanelDelegate), the owning controller, which runs the device actions.
//
// Thread: main thread only. Create it with ui::makeSharedView; the controller owns it and the content area
// and lets them go together.

#include "devicemanagement/configuration/device_action_panel_values.h"
#include "devicemanagement/configuration/panel_transition.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

class DeviceActionPanel : public ui::UIView {
public:
    static constexpr float kPanelHeight = 60;
    static constexpr float kButtonHeight = 48;

    // `delegate` may be null: the panel then only draws.
    DeviceActionPanel(math::vec2 position, UISize size, IDeviceActionPanelDelegate* delegate,
                      DeviceActionPanelParent* parent);
    ~DeviceActionPanel() override;

    // Re-shapes the bar and what covers the content for the values of the camera's status and detail codes.
    void setValues(const DeviceActionPanelValues& values);
    // The seconds left of the camera's reboot: the waiting overlay of a rebooting camera counts them down
    // (0: it waits for the camera); nothing while no reboot is shown.
    void showRebootCountdown(std::int32_t seconds);
    // The shown camera goes: its overlay, message and countdown go too.
    void forgetDevice();
    // The delegate goes first: the panel takes its layers out of the content area and calls nothing more.
    void detach();
    // The action button leads back to the overview page instead; the message bar goes unless it asks the
    // installer something that stays to be answered (`keepMessage`).
    void showBackToOverview(bool keepMessage = false);
    // True once the overlay layer has reached its shown state.
    bool isOverlayShown() const { return overlayTransition_ != nullptr && overlayTransition_->isShown(); }
    // Lays out the message bar and the buttons for the content width; the bar's size goes to barSize.
    void layoutForWidth(UISize* barSize, float width);

    // For tests and the screen driver.
    ui::UIButton& actionButton() const { return *actionButton_; }
    ui::UIButton& cancelButton() const { return *cancelButton_; }
    ui::UIButton& revertButton() const { return *revertButton_; }
    ui::UIButton& acceptButton() const { return *acceptButton_; }
    ui::UIView& messageBar() const { return *messageBar_; }
    ui::UILabel& messageLabel() const { return *messageLabel_; }
    ui::UIButton& messageButton() const { return *messageButton_; }
    ui::UIActivityIndicatorView& messageIndicator() const { return *messageIndicator_; }
    ui::UIView& dimmingView() const { return *dimmingView_; }
    OverlayView& overlayContainer() const { return *overlayContainer_; }
    // The overlay the container holds, null when none.
    std::shared_ptr<ConfigurationOverlayView> currentOverlay() const;
    bool isMessageBarShown() const {
        return messageBarTransition_ != nullptr && messageBarTransition_->headsForShown();
    }
    const float* buttonMargins() const { return buttonMargins_; }

private:
    void buildViews(UISize size);
    void buildTransitions();
    void applyOverlayHidden();
    void applyOverlayShown();
    void setPairForButtons(PanelButtons buttons);
    void updateVariant();
    bool applyStatusStep();
    void applyDetailStep(bool placed);
    void removeOverlayUnlessPlaced(bool placed);
    // `indicator`: the message bar of a collapsed overlay runs the activity indicator instead of a button.
    void showOverlay(const DeviceActionCode& shown, const std::shared_ptr<ConfigurationOverlayView>& overlay,
                     bool collapsed, bool indicator = false);
    void hideOverlay(bool animated);
    void showMessage(const DeviceActionCode& code);
    void showDisabledAction(const DeviceActionCode& code);
    void setAction(const DeviceActionCode& code);
    void openCollapsedOverlay();
    bool isCertificateShown() const;
    void showCertificate();
    void collapseOverlay();
    void showStatusButtons();
    // True while an overlay announced in the message bar is open (or opening) over the content.
    bool isFoldableOverlayOpen() const;
    void showCancelAlone();
    void layoutRevertAcceptButtons();
    void performAction(std::uint32_t code);
    void installCountdown(const std::shared_ptr<ConfigurationOverlayView>& waiting);
    void clearCountdown();
    enum class OverlayKind : std::uint8_t { Certificate, Authenticate, ConnectWlan, Compare, Waiting };
    std::shared_ptr<ConfigurationOverlayView> makeOverlay(OverlayKind kind, std::uint32_t code);
    std::shared_ptr<ConfigurationOverlayView> makeCompareOverlay(UISize size, std::int32_t tag);
    void showSummary(const DeviceActionCode& code);
    UISize parentSize() const;

    IDeviceActionPanelDelegate* delegate_ = nullptr;
    DeviceActionPanelParent* contentParent_ = nullptr;
    std::unique_ptr<PanelTransition> messageBarTransition_;
    std::unique_ptr<PanelTransition> overlayTransition_;
    std::shared_ptr<ui::UIButton> revertButton_;
    std::shared_ptr<ui::UIButton> acceptButton_;
    // {left, top, right, bottom}
    float buttonMargins_[4] = {33, 6, 33, 6};
    std::shared_ptr<ui::UIButton> actionButton_;
    std::shared_ptr<ui::UIButton> cancelButton_;
    std::shared_ptr<ui::UIView> dimmingView_;
    std::shared_ptr<OverlayView> overlayContainer_;
    std::shared_ptr<ui::UIView> messageBar_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UIButton> messageButton_;
    std::shared_ptr<ui::UIActivityIndicatorView> messageIndicator_;
    std::shared_ptr<OverlayViewDeviceSummary> summaryOverlay_;
    // The overlay in the container was announced in the message bar (collapsed): once open, Cancel folds it.
    bool overlayFoldable_ = false;
    std::int32_t textFontStyle_ = 0;
    float textFontSize_ = 0;
    // What the panel shows now.
    DeviceActionPanelValues values_;
    // The waiting overlay that counts down a reboot, while one is shown.
    std::shared_ptr<OverlayViewWaiting> countdownOverlay_;
};
