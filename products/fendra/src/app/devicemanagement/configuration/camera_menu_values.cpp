#include "devicemanagement/configuration/camera_menu_values.h"

#include "devicemanagement/configuration/device_status_texts.h"
#include "model/device_data.h"
#include "model/device_status.h"
#include "model/project_model.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

bool menuValuesSameColour(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

MenuItemState menuValuesStateOfColour(const UIColor& colour) {
    if (menuValuesSameColour(colour, ui::UIStyle::getCorporateColor(6))) {
        return MenuItemState::Ok;
    }
    if (menuValuesSameColour(colour, ui::UIStyle::getCorporateColor(10))) {
        return MenuItemState::Warning;
    }
    if (menuValuesSameColour(colour, ui::UIStyle::getCorporateColor(0))) {
        return MenuItemState::Error;
    }
    return MenuItemState::Neutral;
}

struct MenuValuesRelvaneText {
    ui::TextId id;
    MenuItemState state;
};

MenuValuesRelvaneText menuValuesRelvaneText(const model::RelvaneRegistration& record) {
    const std::uint32_t mode = record.connectivityState;
    const std::uint32_t connectivity = record.connectivityValues[0];
    if (mode == 0) {
        return {ui::TextId::ConnectivityIsDisabled, MenuItemState::Warning};
    }
    if (mode == 2) {
        return {ui::TextId::Mode, MenuItemState::Warning};
    }
    if (mode != 1) {
        return {ui::TextId::StateIsNotDetermined, MenuItemState::Neutral};
    }
    if (connectivity == 0) {
        return {ui::TextId::CameraIsIdle, MenuItemState::Warning};
    }
    if (connectivity == 1) {
        return {ui::TextId::CameraTryingContactRelvane, MenuItemState::Ok};
    }
    if (connectivity != 2) {
        return {ui::TextId::StateIsNotDetermined, MenuItemState::Neutral};
    }
    switch (record.registrationStatus) {
    case 0:
        return {ui::TextId::CameraIsRegistered, MenuItemState::Ok};
    case 1:
        return {ui::TextId::RegistrationProcessOngoing, MenuItemState::Ok};
    case 2:
        return {ui::TextId::CameraIsNotRegistered, MenuItemState::Neutral};
    case 255:
        return {ui::TextId::UnknownState, MenuItemState::Error};
    default:
        return {ui::TextId::StateIsNotDetermined, MenuItemState::Neutral};
    }
}

std::u16string menuValuesBasicSetupTitle(std::uint32_t status) {
    std::u16string title = getDeviceStatusTitle(status);
    if (title == ui::localized(ui::TextId::CurrentConfigurationState) ||
        status == model::kStatusChangedSettings) {
        title = getDeviceStatusDescription(status, 1);
    }
    if (status == model::kStatusNotFoundInLan) {
        title = ui::localized(ui::TextId::CameraIsCurrentlyNotAvailable);
    }
    return title;
}

} // namespace

CameraMenuValues readCameraMenuValues(model::DeviceData& device, model::ProjectModel* project) {
    CameraMenuValues values;
    const std::uint32_t status = device.getStatus().first;
    values.basicSetupTitle = menuValuesBasicSetupTitle(status);
    values.basicSetupState = menuValuesStateOfColour(getDeviceStatusColor(status));
    values.reachable = (device.getAvailableActions() & model::RB_Voq) != 0;
    values.serviceAccess = !device.hasStateFlags(model::SF_NoServiceAccess);
    values.regularProject = project != nullptr && project->isRegularProject();
    values.lines = device.getLineCount();
    const std::uint32_t count = values.lines == 0 ? 1 : values.lines;
    const std::vector<model::CalibrationRecord>& calibration = device.calibration();
    for (std::uint32_t i = 1; i <= count; ++i) {
        values.snapshotTimes.push_back(values.regularProject ? project->getLatestSnapshotTime(&device, i)
                                                             : 0);
        values.calibrated.push_back(i <= calibration.size() && !calibration[i - 1].data.empty());
    }
    values.recentFirmware = device.hasRecentFirmware();
    const MenuValuesRelvaneText relvane = menuValuesRelvaneText(device.getRelvaneRegistration());
    values.relvaneText = relvane.id;
    values.relvaneState = relvane.state;
    values.panoramic = device.getDewarpableLens() == 1;
    return values;
}
