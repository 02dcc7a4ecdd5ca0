#pragma once
// Stores a project read from a single-file export so that the projects list holds it whole or not at all,
// whenever the program ends. The project is built in the temporary store, which is emptied at every start:
// saved there, filled from the file (cameras, snapshots, calibration files) and saved again with its
// cameras. Only then does one rename of its folder move it into the local store, where the list finds it.
// A project it replaces (same id) is exchanged for it by that same rename, so that until then the old
// project stays as it was, and afterwards the new one stands whole.
//
// Main thread (the projects manager's).

#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/project.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <functional>

struct ImportedProjectPlan {
    // The listed project of the same id that the import replaces; null for a project not listed yet.
    const project::ProjectInfo* replaced = nullptr;
    // Called once the file has been read and before the project is saved with it (name, location).
    std::function<void(project::Project&)> adjust;
};

// Storing failed: nothing of the import stays, a replaced project is as it was.
inline constexpr std::int32_t kImportedProjectNotSaved = -1;

// `record` is a fresh record of `projects` (id and password set); `file` the whole export file. 0 stored;
// the file reader's code (project::kExport*) when the file does not read whole; kImportedProjectNotSaved.
std::int32_t storeImportedProject(ProjectsManager& projects, project::Project& record, io::IReadStream& file,
                                  utils::IHeap* heap, const ImportedProjectPlan& plan);
