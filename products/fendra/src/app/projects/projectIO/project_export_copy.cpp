#include "projects/projectIO/project_export_copy.h"

#include <algorithm>
#include <iterator>

namespace project {
namespace {

template<class Text>
void exportCopyText(Text& to, const Text& from) {
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

template<class Text>
void exportCopyWipe(Text& text) {
    std::fill(std::begin(text), std::end(text), 0);
}

} // namespace

ProjectExportCopy::ProjectExportCopy(Project& project)
    : id(project.info_.id), auxiliary(project.auxiliary), defaults(project.defaults),
      devices(project.devices), calibrationProjects(project.calibrationProjects),
      hasKeyLockedDevices(project.hasKeyLockedDevices()) {
    exportCopyText(label, project.info_.label);
    exportCopyText(location, project.info_.location);
    exportCopyText(password, project.password);
    exportCopyText(passwordHint, project.passwordHint);
    std::vector<CloudFileName> listed;
    project.listSnapshots(listed);
    snapshots.reserve(listed.size());
    for (const CloudFileName& name : listed) {
        ExportSnapshotFile file{name.id, name.index, {}};
        if (!project.getItemPath(CloudFileName::FIT_Snapshot, name.id, name.index, file.path)) {
            file.path.clear();
        }
        snapshots.push_back(std::move(file));
    }
}

ProjectExportCopy::~ProjectExportCopy() {
    exportCopyWipe(password);
    exportCopyWipe(auxiliary.projectKey);
}

} // namespace project
