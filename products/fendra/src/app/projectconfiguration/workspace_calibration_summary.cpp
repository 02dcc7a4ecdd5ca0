#include "projectconfiguration/workspace_calibration_summary.h"

#include "project/ca_project_data.h"
#include "project/ca_project_file.h"
#include "projects/calibration_summary.h"

#include <algorithm>
#include <iterator>

namespace project {

void fillWorkspaceCalibrationSummary(CalibrationSummary& summary, const CaProjectDataInfo& info) {
    summary = CalibrationSummary{};
    const std::size_t length = std::min(info.name.size(), std::size(summary.name) - 1);
    std::copy_n(info.name.begin(), length, summary.name);
    summary.items.reserve(info.views.size() * 8);
    for (const CaProjectViewInfo& view : info.views) {
        for (int shift = 0; shift < 64; shift += 8) {
            summary.items.push_back(static_cast<std::uint8_t>(view.result_hash >> shift));
        }
    }
}

bool readWorkspaceCalibrationSummary(CalibrationSummary& summary, std::uint16_t* cameraLine,
                                     io::IReadStream& stream) {
    CaProjectDataInfo info;
    CaProjectInfo head;
    if (!readCalProjectInfo(&info, &head, &stream)) {
        return false;
    }
    fillWorkspaceCalibrationSummary(summary, info);
    if (cameraLine != nullptr) {
        *cameraLine = head.source_type == CaProjectData::SourceCamera ? head.video_input : 0;
    }
    return true;
}

void installWorkspaceCalibrationSummaryReader() {
    setCalibrationSummaryReader(&readWorkspaceCalibrationSummary);
}

} // namespace project
