#pragma once

#include "projects/project.h"

#include <cstdint>
#include <string>
#include <vector>

namespace project {

// One snapshot file of the project as the export copies it: the camera, its line and where the file lies.
// An empty path: the store gives no path for it, and the export cannot read it.
struct ExportSnapshotFile {
    sys::uuid_t id{};
    std::int32_t line = 0;
    std::string path;
};

// Everything the single-file export reads of a project, taken in one go on the project's own thread (the
// main thread): listing fields, password and hint, key record, defaults, cameras, calibration entries and the
// list of snapshot files with their paths. The export file is then written from the copy alone, on any
// thread, while the project goes on changing; snapshot and calibration bytes come from the files.
//
// The copy is made on the project's thread and afterwards read by one thread at a time. Its destructor wipes
// the password and the project key.
class ProjectExportCopy {
public:
    // Project thread only: asks the store for the snapshot list and the snapshots' paths.
    explicit ProjectExportCopy(Project& project);
    ~ProjectExportCopy();

    ProjectExportCopy(const ProjectExportCopy&) = delete;
    ProjectExportCopy& operator=(const ProjectExportCopy&) = delete;

    sys::uuid_t id{};
    decltype(ProjectInfo::label) label{};
    decltype(ProjectInfo::location) location{};
    decltype(Project::password) password{};
    decltype(Project::passwordHint) passwordHint{};
    ProjectAuxiliary auxiliary;
    ProjectDefaults defaults;
    std::vector<Device> devices;
    std::vector<CalibrationProjectEntry> calibrationProjects;
    std::vector<ExportSnapshotFile> snapshots;
    // Cameras whose private section did not open with the project key: the export refuses them.
    bool hasKeyLockedDevices = false;
};

} // namespace project
