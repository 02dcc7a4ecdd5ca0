#pragma once
// How a report file gets its name: the report is written under a hidden name beside it, flushed to the
// disk and only then renamed to its own name, so that a full disk, a folder removed meanwhile or the
// program ended half-way never leaves a cut report under the name of a finished one. Whatever stood
// under that name before stays until the new report is complete.
//
// Thread: any; the export worker writes the reports.

#include <string>
#include <string_view>

namespace exporting {

// The hidden name beside `reportPath` that a report is written under first.
std::string reportTemporaryPath(const std::string& reportPath);

// Flushes the written `temporaryPath` to the disk and renames it to `reportPath`. False when either step
// fails; the temporary is deleted then and `reportPath` is left as it was.
bool placeReportFile(const std::string& temporaryPath, const std::string& reportPath);

// Writes `bytes` under the temporary name and places the file as placeReportFile does. False, with nothing
// written under `reportPath`, when any byte cannot be written.
bool writeReportFile(const std::string& reportPath, std::string_view bytes);

} // namespace exporting
