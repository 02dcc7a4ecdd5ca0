#pragma once
// What an export's status tells the installer, in one line: its state, a failure's cause, and for a
// replay clip that ended with less of its range than asked for, how much of it the files hold.
#include "video/export/local_export_records.h"

#include <string>

namespace video {

// "Export finished", "Export finished incomplete: 0:00:40 of 0:01:00 recorded, 0:00:20 missing",
// "Export failed: not enough free disk space", ...
std::string exportStatusText(const ExportJobStatus& status);

// Seconds as "h:mm:ss".
std::string exportDurationText(uint32_t seconds);

} // namespace video
