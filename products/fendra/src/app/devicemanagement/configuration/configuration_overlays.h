#pragma once
// What covers a camera's configuration while its detail code asks for it: the base of every overlay, and
// the three simple ones: a blocker while nothing can be done, a waiting view while the program talks to the
// camera, and a prompt to join the camera's own WLAN access point. Overlays never change a device record:
// their buttons call the action callback that the action panel installs. Main thread only; create them with
// ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

class ConfigurationOverlayView : public ui::UIView {
public:
    ConfigurationOverlayView(math::vec2 position, UISize size, std::int32_t detailCode);
    ~ConfigurationOverlayView() override;

    // Rebuilds the content for the current size and data; nothing here.
    virtual void refreshContent() {}

    std::int32_t getDetailCode() const { return detailCode_; }
    // Whether the panel animates the overlay layer away when this overlay goes.
    bool hasAnimatedTransition() const { return animatedTransition_; }
    void setAnimatedTransition(bool animated) { animatedTransition_ = animated; }

private:
    bool animatedTransition_ = true;
    std::int32_t detailCode_ = 0;
};

class OverlayViewGenericBlocker : public ConfigurationOverlayView {
public:
    static constexpr std::int32_t kDetailCode = 29;
    OverlayViewGenericBlocker(math::vec2 position, UISize size);
    const ui::UILabel& iconLabel() const { return *iconLabel_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
};

class OverlayViewWaiting : public ConfigurationOverlayView {
public:
    OverlayViewWaiting(math::vec2 position, UISize size, std::int32_t detailCode);
    ~OverlayViewWaiting() override;
    void setMessage(const char16_t* text);
    // Shows and runs the activity indicator, or stops and hides it.
    void setBusy(bool busy);

    const ui::UILabel* iconLabel() const { return iconLabel_.get(); }
    const ui::UILabel& messageLabel() const { return *messageLabel_; }
    const ui::UIActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UIActivityIndicatorView> activityIndicator_;
};

class OverlayViewConnectAP : public ConfigurationOverlayView {
public:
    OverlayViewConnectAP(math::vec2 position, UISize size, std::int32_t detailCode);
    ~OverlayViewConnectAP() override;

    utils::FixedFunction<void(ui::UIButton*)> onAction;
    ui::UIButton& actionButton() { return *actionButton_; }

private:
    std::shared_ptr<ui::UIButton> actionButton_;
};
