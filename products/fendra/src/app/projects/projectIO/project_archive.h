#pragma once

#include "io/archiver.h"
#include "projects/project_types.h"

// Codecs of the four records of a saved project in the tagged archive: the project information, the
// network section of the project defaults, the auxiliary record (project id and key) and the public section
// of a device record. Each works inside a container that the caller opened and leaves it open. Readers find
// records by tag; a fixed-size record is taken only when its stored size equals the field's, anything else
// counts as absent and the field keeps its default.

namespace project {

// True when id, label and location were written.
[[nodiscard]] bool writeProjectInfo(io::Archiver& archiver, const ProjectInfo& info);
// True when "iuid" was found; label and location are emptied when absent.
[[nodiscard]] bool readProjectInfo(io::Unarchiver& unarchiver, ProjectInfo& info);

// False when any record could not be written (every record is still attempted).
[[nodiscard]] bool writeProjectDefaults(io::Archiver& archiver, const ProjectDefaults& defaults);
// Always succeeds: a record that is absent leaves its default.
bool readProjectDefaults(io::Unarchiver& unarchiver, ProjectDefaults& defaults);

[[nodiscard]] bool writeAuxiliary(io::Archiver& archiver, const ProjectAuxiliary& auxiliary);
// True when the key was read after the id was found; the key is emptied first.
[[nodiscard]] bool readAuxiliary(io::Unarchiver& unarchiver, ProjectAuxiliary& auxiliary);

// Stops at the first failed write.
[[nodiscard]] bool writeDevice(io::Archiver& archiver, const Device& device);
// True when the identity group (id, project id, name, MAC, address, subnet, gateway) was complete; the other
// fields are read whatever the result.
[[nodiscard]] bool readDevice(io::Unarchiver& unarchiver, Device& device);

} // namespace project
