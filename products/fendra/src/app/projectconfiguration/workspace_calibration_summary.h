#pragma once

#include "calibration/calibration_fwd.h"
#include "io/io_fwd.h"
#include "projects/project_types.h"

#include <cstdint>

// The summary of a calibration project file as the project list keeps it: the project's name and its
// history records, one per calibrated view, each the 8-byte revision of the view's current result
// (little-endian, in view order). Read from the head of the file only: no password, views or pictures.

namespace project {

// Fills `summary` from the calibration's own record of a saved project.
void fillWorkspaceCalibrationSummary(CalibrationSummary& summary, const CaProjectDataInfo& info);

// The reader the project store calls; false, leaving `summary` alone, for a foreign or damaged file.
// *cameraLine (may be null) receives the camera's video input (0 for other sources).
bool readWorkspaceCalibrationSummary(CalibrationSummary& summary, std::uint16_t* cameraLine,
                                     io::IReadStream& stream);

// Installs readWorkspaceCalibrationSummary as the project store's calibration summary reader.
void installWorkspaceCalibrationSummaryReader();

} // namespace project
