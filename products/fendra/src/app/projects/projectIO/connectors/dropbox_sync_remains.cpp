// The Dropbox sync manager and what comes back of the projects the installer deleted here
// (ProjectsDeletedHere). Runs on the worker inside a flush.

#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_manager.h"

#include <algorithm>

namespace {

void syncRemainsNoteUnanswered(const FileSyncInfo& info, std::vector<std::string>& out) {
    if (info.state == FSS_UploadPending && info.pendingContentHash[0] != 0) {
        out.emplace_back(info.pendingContentHash);
    }
}

// The content hashes of the uploads the records show sent and not answered: what may still land.
std::vector<std::string> syncRemainsUnansweredUploads(const DropboxSyncFile& file) {
    std::vector<std::string> hashes;
    const ProjectSyncInfo& records = file.syncInfo();
    syncRemainsNoteUnanswered(records.projectFileInfo, hashes);
    syncRemainsNoteUnanswered(records.databaseInfo, hashes);
    for (const DeviceSyncInfo& device : records.deviceInfos) {
        syncRemainsNoteUnanswered(device.deviceDataInfo, hashes);
        for (const FileSyncInfo& info : device.calibrationInfos) {
            syncRemainsNoteUnanswered(info, hashes);
        }
        for (const FileSyncInfo& info : device.snapshotInfos) {
            syncRemainsNoteUnanswered(info, hashes);
        }
    }
    return hashes;
}

} // namespace

void DropboxSyncManager::noteOwnDeletion(const std::string& folder, const DropboxSyncFile& file) {
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    if (file.isDeletionRequested() && sys::isValidUUID(project)) {
        (void)deletedHere_.add(project, syncRemainsUnansweredUploads(file),
                               ProjectsDeletedHere::Clock::now());
    }
}

bool DropboxSyncManager::probeReturnedFolder(const DropboxMetadata& entry, const std::string& local) {
    sys::uuid_t project{};
    if (dropbox_ == nullptr || !isSyncProjectFolderName(paths_.layout(), entry.displayName, &project) ||
        DropboxSyncPaths::localFileExists(local + config_.syncFileName) ||
        !deletedHere_.contains(project, ProjectsDeletedHere::Clock::now())) {
        return false;
    }
    const std::string remote = paths_.remoteProjectDataFolder() + "/" + entry.displayName;
    trace("+++ Dropbox folder of a project deleted here listed again, probed: %s +++\n", remote.c_str());
    deletedHere_.beginProbe(remote, project);
    // A probe of an earlier listing that is still running starts again from the folder's start.
    dropbox_->removeSyncJob(remote.c_str(), this);
    addFolderSyncJob(entry.displayName, entry.id[0] != 0 ? entry.id : nullptr, 2, std::string());
    return true;
}

void DropboxSyncManager::takeProbePage(const DropboxChangedData& batch, const DropboxSyncJob& job) {
    std::vector<std::string> listed;
    for (const DropboxMetadata& entry : batch.entries) {
        if (entry.tag == DET_File) {
            listed.emplace_back(entry.contentHash);
        }
    }
    const std::string& remote = job.folder.path;
    switch (
        deletedHere_.takeProbePage(remote, listed, batch.hasMore == 0, ProjectsDeletedHere::Clock::now())) {
    case ProjectsDeletedHere::Probe::Listing:
        return;
    case ProjectsDeletedHere::Probe::Remains:
        trace("+++ Dropbox remains of a project deleted here removed again: %s +++\n", remote.c_str());
        dropbox_->removeSyncJob(remote.c_str(), this);
        deleteRemotePath(remote);
        return;
    case ProjectsDeletedHere::Probe::Claimed: {
        dropbox_->removeSyncJob(remote.c_str(), this);
        DropboxMetadata folder = job.folder;
        folder.tag = DET_Folder;
        takeListedProjectFolder(folder);
        return;
    }
    }
}

bool DropboxSyncManager::isRemainsOfOwnDeletion(const std::string& dropboxFolder, const std::string& local) {
    if (deletedHere_.endProbe(dropboxFolder)) {
        return true;
    }
    sys::uuid_t project{};
    const std::string name = dropboxFolder.substr(dropboxFolder.rfind('/') + 1);
    return !local.empty() && isSyncProjectFolderName(paths_.layout(), name, &project) &&
           !DropboxSyncPaths::localFileExists(local + config_.syncFileName) &&
           deletedHere_.contains(project, ProjectsDeletedHere::Clock::now());
}
