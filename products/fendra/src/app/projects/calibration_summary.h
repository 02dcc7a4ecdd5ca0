#pragma once

#include "io/stream.h"
#include "projects/project_types.h"

// The summary of a calibration project file as the project list shows it. The calibration subsystem
// installs its reader at start-up; until then no summary is read and entries stay "not loaded".

namespace project {

using CalibrationSummaryReader = bool (*)(CalibrationSummary& summary, std::uint16_t* cameraLine,
                                          io::IReadStream& stream);

void setCalibrationSummaryReader(CalibrationSummaryReader reader);
// True when the installed reader accepted the stream; *cameraLine (may be null) receives the camera's video
// input field of the summary.
bool readCalibrationSummary(CalibrationSummary& summary, std::uint16_t* cameraLine, io::IReadStream& stream);
// Opens the file and reads its summary.
bool readCalibrationSummaryFile(CalibrationSummary& summary, std::uint16_t* cameraLine, const char* path);

} // namespace project
