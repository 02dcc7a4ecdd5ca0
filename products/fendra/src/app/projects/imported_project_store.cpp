#include "projects/imported_project_store.h"

#include "io/stream.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/project_export.h"
#include "projects/projects_manager.h"

namespace {

// Lets the local store exchange the replaced project's folder for the imported one while it lives.
class ImportedProjectReplacement {
public:
    explicit ImportedProjectReplacement(const project::ProjectInfo* replaced)
        : store_(replaced != nullptr && replaced->storageType == project::PST_FileSystem
                     ? dynamic_cast<ConnectorFileSystem*>(replaced->connector)
                     : nullptr) {
        if (store_ != nullptr) {
            const sys::uuid_t id = replaced->id;
            store_->confirmReplace = [id](const project::ProjectInfo& info) { return info.id == id; };
        }
    }
    ~ImportedProjectReplacement() {
        if (store_ != nullptr) {
            store_->confirmReplace = nullptr;
        }
    }
    ImportedProjectReplacement(const ImportedProjectReplacement&) = delete;
    ImportedProjectReplacement& operator=(const ImportedProjectReplacement&) = delete;

    bool possible() const { return store_ != nullptr; }

private:
    ConnectorFileSystem* store_;
};

// Removes what the import put into the temporary store.
std::int32_t importedProjectDiscard(ProjectsManager& projects, project::Project& record, std::int32_t code) {
    if (record.info_.connector != nullptr && record.info_.storageType == project::PST_Temporary) {
        project::ProjectInfo staged = record.info_;
        (void)projects.deleteProject(staged);
    }
    return code;
}

} // namespace

std::int32_t storeImportedProject(ProjectsManager& projects, project::Project& record, io::IReadStream& file,
                                  utils::IHeap* heap, const ImportedProjectPlan& plan) {
    ImportedProjectReplacement replacement(plan.replaced);
    if (plan.replaced != nullptr && !replacement.possible()) {
        return kImportedProjectNotSaved;
    }
    constexpr std::uint8_t kTemporary = 1;
    if (!projects.saveProject(record, kTemporary) || record.info_.storageType != project::PST_Temporary) {
        return importedProjectDiscard(projects, record, kImportedProjectNotSaved);
    }
    const std::int32_t read = project::readWholeExportFile(record, file, heap, &projects, kTemporary);
    if (read != project::kExportOk) {
        return importedProjectDiscard(projects, record,
                                      read == project::kExportNotStored ? kImportedProjectNotSaved : read);
    }
    if (plan.adjust) {
        plan.adjust(record);
    }
    // The key came from the file: the project's own key file is written with the project.
    record.info_.needsSave = 1;
    record.keyFileOutdated = 1;
    if (!projects.saveProject(record, kTemporary) || !record.saveAllDevices()) {
        return importedProjectDiscard(projects, record, kImportedProjectNotSaved);
    }
    record.info_.storageType = project::PST_FileSystem;
    if (!projects.saveProject(record, 0) || record.info_.storageType != project::PST_FileSystem ||
        projects.findProject(record.info_.id) == nullptr) {
        record.info_.storageType = project::PST_Temporary;
        return importedProjectDiscard(projects, record, kImportedProjectNotSaved);
    }
    return 0;
}
