#pragma once
// What the device action panel reports to its owner: the buttons the installer pressed on the bar and in the
// overlays it shows, the password typed into its login question, and when an overlay opens or folds away.
// The panel changes no camera itself: the owner runs the device actions and gives the panel new values.
//
// Main thread only.

#include "fendra_fwd.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

class IDeviceActionPanelDelegate {
public:
    virtual ~IDeviceActionPanelDelegate() = default;
    // An overlay has reached its shown state over the content (true) or folded away (false).
    virtual void actionPanelOverlayShown(bool shown) = 0;
    // The installer chose the action of the status or detail code `code`.
    virtual void actionPanelActionChosen(std::uint32_t code) = 0;
    // Revert: the edited settings go back to the camera's.
    virtual void actionPanelRevertChosen() = 0;
    // Accept: the edited settings are applied.
    virtual void actionPanelAcceptChosen() = 0;
    // "Done" on the final review; `turnOffWlan`: the installer asked to switch the camera's WLAN off.
    virtual void actionPanelDoneChosen(bool turnOffWlan) = 0;
    // "Cancel" on the final review.
    virtual void actionPanelCancelChosen() = 0;
    // "Back to overview" on the action button.
    virtual void actionPanelBackToOverviewChosen() = 0;
    // The password (UTF-8) typed into the login question; answers the camera tried, as the token its failed
    // login is told with, or null without one.
    virtual const void* actionPanelPasswordSubmitted(const char* password) = 0;
    // Tells of failed logins to the login question; null: a failed login is never reported.
    virtual NotificationsManager* actionPanelNotifications() const = 0;
    // The overlay that compares the project's and the camera's values, sized `size` and tagged with the
    // detail code `tag`: it reads and writes the values through the owner.
    virtual std::shared_ptr<ConfigurationOverlayView> makeConfigMismatchOverlay(UISize size,
                                                                                std::int32_t tag) = 0;
};
