// What the installation tool configuration views report to their screen: each goes to the controller's own
// action or to the tool manager.

#include "devicemanagement/installtool/configure_poe_device_controller.h"
#include "devicemanagement/installtool/poe_data_source.h"

#include <cstddef>

namespace devicemanagement {

void ConfigurePoeDeviceController::poeModeChosen(PoeConfigMode mode) {
    setMode(mode);
}

void ConfigurePoeDeviceController::poeToolChosen(std::int32_t index) {
    if (dataSource_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= dataSource_->deviceCount()) {
        return;
    }
    PoeDevice* chosen = dataSource_->deviceAt(static_cast<std::size_t>(index));
    if (chosen != dataSource_->selectedDevice()) {
        dataSource_->selectDevice(chosen);
    }
}

void ConfigurePoeDeviceController::poeShowInstallationToolsChosen() {
    if (onShowInstallationTools) {
        onShowInstallationTools();
    }
}

void ConfigurePoeDeviceController::poeApplyChosen() {
    applySettings();
}

void ConfigurePoeDeviceController::poeActionChosen(PoeActionState code) {
    performAction(code);
}

} // namespace devicemanagement
