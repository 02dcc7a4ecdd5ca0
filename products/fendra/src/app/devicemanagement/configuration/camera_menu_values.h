#pragma once
// What the camera configuration menu's cards show of a camera, read from its record and its project by the
// menu's owner: the menu draws these values and keeps no link to either.

#include "devicemanagement/configuration/camera_menu_item.h"
#include "fendra_fwd.h"
#include "ui/text_id.h"

#include <cstdint>
#include <string>
#include <vector>

struct CameraMenuValues {
    // The basic setup card: the line for the camera's status and the state of its colour.
    std::u16string basicSetupTitle;
    MenuItemState basicSetupState = MenuItemState::Neutral;
    // The camera answers over the control protocol; it lets the 'service' account in.
    bool reachable = false;
    bool serviceAccess = false;
    // An ordinary project, which keeps snapshots.
    bool regularProject = false;
    std::uint32_t lines = 0;
    // For each shown line from 1: the capture time of its latest snapshot (0 for none; regular projects
    // only) and whether it is calibrated.
    std::vector<std::uint64_t> snapshotTimes;
    std::vector<bool> calibrated;
    // The firmware knows the Relvane registration; the registration's line and state.
    bool recentFirmware = false;
    ui::TextId relvaneText = ui::TextId::StateIsNotDetermined;
    MenuItemState relvaneState = MenuItemState::Neutral;
    // A panoramic lens, which cannot be calibrated.
    bool panoramic = false;
};

// `project` may be null (no snapshot times then).
CameraMenuValues readCameraMenuValues(model::DeviceData& device, model::ProjectModel* project);
