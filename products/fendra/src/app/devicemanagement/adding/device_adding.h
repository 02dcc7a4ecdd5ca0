#pragma once
// The rules by which the adding routes put cameras into the open project: which records are created,
// which defaults they get, when the model's batch mode brackets the additions, which camera ends up
// selected, and which message tells the user that not every offered camera was added.
//
// Main thread only.

#include "cfg/device_discovery_manager.h"
#include "devicemanagement/adding/csv_device_import.h"
#include "model/project_model.h"
#include "ui/text_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devicemanagement {

// What one batch did.
struct AddingOutcome {
    std::size_t offered = 0;
    std::size_t added = 0;
    std::size_t duplicates = 0;
};

// Above this many cameras a batch runs in the model's batch mode and only its first camera is selected.
inline constexpr std::size_t kAddingBatchThreshold = 10;

// The cameras a network scan chose, by their MAC addresses, as the scan found them; a MAC address the scan
// does not know is left out.
std::vector<model::NetworkScanItem> scannedCameraItems(cfg::DeviceDiscoveryManager* discovery,
                                                       const std::vector<std::u16string>& macs);
// Cameras chosen in the network scan; `importSettings` takes each camera's settings instead of the
// project defaults.
AddingOutcome addScannedCameras(model::ProjectModel& model, const std::vector<model::NetworkScanItem>& items,
                                bool importSettings);
// The accepted rows of a device import.
AddingOutcome addImportedCameras(model::ProjectModel& model, const std::vector<CsvDeviceEntry>& rows);
// Label codes read by the QR scan (texts without a MAC address count as offered and not added).
AddingOutcome addLabelCodes(model::ProjectModel& model, const std::vector<std::u16string>& texts);
// One empty camera for the user to fill in; false when the model refused it.
bool addEmptyCamera(model::ProjectModel& model);
// The provisional camera the address search found, taken into the project. Answers 1 when a camera with
// its MAC address is already in the project (nothing is added then), else 0.
std::int32_t adoptFoundCamera(model::ProjectModel& model, model::DeviceData& found, bool importSettings);

// Bits of addWlanCamera's flags.
inline constexpr std::uint32_t kAddingWlanTakeSettings = 1;   // take the camera's settings
inline constexpr std::uint32_t kAddingWlanSelectExisting = 2; // select the camera the project holds
// The camera joined over its own access point, by its MAC address. Answers 1 when the project already holds
// it (it is selected with kAddingWlanSelectExisting), 2 when the computer's link to the camera has no
// address yet (the camera stays in the project, not started), else 0.
std::int32_t addWlanCamera(model::ProjectModel& model, const std::uint8_t* mac, std::uint32_t flags);

// The text id of the message for a batch that added fewer cameras than offered; 0 when there is nothing
// to say.
std::optional<ui::TextId> addingResultMessage(const AddingOutcome& outcome);

} // namespace devicemanagement
