#pragma once
// The tab-separated device report: one row of bracketed column keys, then one row per camera, written as
// UTF-16LE with the mark FF FE, tabs between cells and CR LF after every row. Tabs and line breaks inside
// a text become blanks, so every row keeps its columns and the device import reads the file back.
//
// Thread: the export worker; reads only its arguments, the string table and the date-format locale.

#include "export/report_values.h"
#include "projects/project_device.h"

#include <string>
#include <string_view>
#include <vector>

namespace exporting {

inline constexpr int kTextReportKeyColumns = 24;

// Writes the report of `devices` (in report order) to `reportPath`, replacing an existing file. Line
// cells name a camera's snapshot file when it exists in `imagesFolder`. False when the file cannot be
// written.
bool writeTextReport(const std::vector<project::Device>& devices, const std::string& imagesFolder,
                     const std::string& reportPath, const ReportTimePatterns& patterns);

// The report's column key of a title cell, "[name]" to "[wifi]", in column order; "" outside them. The device
// import knows its own report by them.
const char* textReportKey(int column);

// A cell's text with every tab and line break replaced by a blank and every half of a pair by U+FFFD: what
// the import reads back (the file
// holds it quoted and guarded, see io::csvSafeCell).
std::u16string textReportCell(std::u16string_view text);

} // namespace exporting
