#pragma once
// The HTML report of a project's cameras, filled into our own template page ("htmlReportTemplate.html").
// The page's elements are found by name and by a word in an attribute; the device and snapshot templates
// are cloned once per camera and per video line, with the texts of marked elements replaced or the marking
// attribute set to "hide". Every text from the project or a camera is escaped in text and in attributes.
//
// Thread: the export worker; reads its arguments, the string table and the date-format locale.

#include "export/report_values.h"
#include "projects/project_device.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exporting {

struct HtmlReportProject {
    std::u16string name;
    std::u16string location;
};

// Fills the template at `templatePath` and writes the page to `outputPath` (created or replaced). False
// when the template cannot be read or parsed, lacks a page element or either template element, or the
// output cannot be written; nothing is written then. `creationTime` counts seconds since 1970.
bool generateHtmlReport(const HtmlReportProject& project, const std::vector<project::Device>& devices,
                        const std::string& templatePath, const std::string& imagesFolder,
                        const std::string& outputPath, std::int64_t creationTime,
                        const ReportTimePatterns& patterns);

// UTF-8 of the text with "&", "<", ">", '"' and "'" replaced by references; never cut. Characters a page may
// not hold (controls other than tab and line breaks, noncharacters) and halves of pairs become U+FFFD.
std::string escapeHtmlText(std::u16string_view text);

} // namespace exporting
