// What the action panel, the overview menu and the configuration mismatch overlay report to the single-device
// screen: each goes to the controller's own action.

#include "devicemanagement/configuration/config_mismatch_values.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/overlay_view_config_mismatch.h"
#include "ui/graphics_types.h"

void ConfigureSingleDeviceController::actionPanelOverlayShown(bool shown) {
    updateStatusView(shown);
}

void ConfigureSingleDeviceController::actionPanelActionChosen(std::uint32_t code) {
    performAction(code, nullptr);
}

void ConfigureSingleDeviceController::actionPanelRevertChosen() {
    discardEditedConfiguration();
}

void ConfigureSingleDeviceController::actionPanelAcceptChosen() {
    applyEditedConfiguration();
}

void ConfigureSingleDeviceController::actionPanelDoneChosen(bool turnOffWlan) {
    confirmDone(turnOffWlan);
}

void ConfigureSingleDeviceController::actionPanelCancelChosen() {
    cancelDone();
}

void ConfigureSingleDeviceController::actionPanelBackToOverviewChosen() {
    showPage(kOverviewPage, nullptr, true);
}

const void* ConfigureSingleDeviceController::actionPanelPasswordSubmitted(const char* password) {
    return submitLoginPassword(password);
}

NotificationsManager* ConfigureSingleDeviceController::actionPanelNotifications() const {
    return notifications();
}

std::shared_ptr<ConfigurationOverlayView>
ConfigureSingleDeviceController::makeConfigMismatchOverlay(UISize size, std::int32_t tag) {
    // The panel's name for the overlay, which the screen driver looks for.
    return ui::makeSharedView<OverlayViewConfigMismatch>("dapnl1-5#OverlayViewConfigMismatch",
                                                         math::vec2{0, 0}, size, tag, this);
}

void ConfigureSingleDeviceController::cameraMenuEntryChosen(std::uint32_t entry, const std::int32_t* line) {
    showPage(entry, line, true);
}

std::optional<ConfigMismatchValues> ConfigureSingleDeviceController::configMismatchValues() const {
    return readSelectedConfigMismatch(*this);
}

void ConfigureSingleDeviceController::configMismatchWriteChosen() {
    writeProjectValuesToSelected();
}

void ConfigureSingleDeviceController::configMismatchImportChosen() {
    importCameraValuesToSelected();
}
