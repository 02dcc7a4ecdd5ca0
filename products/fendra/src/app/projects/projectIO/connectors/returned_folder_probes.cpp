#include "projects/projectIO/connectors/returned_folder_probes.h"

#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "utils/assert.h"

#include <algorithm>

namespace {

void returnedProbesNoteUnanswered(const FileSyncInfo& info, std::vector<std::string>& out) {
    if (info.state == FSS_UploadPending && info.pendingContentHash[0] != 0) {
        out.emplace_back(info.pendingContentHash);
    }
}

// The content hashes of the uploads the records show sent and not answered: what may still land.
std::vector<std::string> returnedProbesUnansweredUploads(const DropboxSyncFile& file) {
    std::vector<std::string> hashes;
    const ProjectSyncInfo& records = file.syncInfo();
    returnedProbesNoteUnanswered(records.projectFileInfo, hashes);
    returnedProbesNoteUnanswered(records.databaseInfo, hashes);
    for (const DeviceSyncInfo& device : records.deviceInfos) {
        returnedProbesNoteUnanswered(device.deviceDataInfo, hashes);
        for (const FileSyncInfo& info : device.calibrationInfos) {
            returnedProbesNoteUnanswered(info, hashes);
        }
        for (const FileSyncInfo& info : device.snapshotInfos) {
            returnedProbesNoteUnanswered(info, hashes);
        }
    }
    return hashes;
}

} // namespace

ReturnedFolderProbes::ReturnedFolderProbes(const DropboxSyncPaths& paths, DropboxManager* dropbox,
                                           void* dropboxUser, const std::string& syncFileName,
                                           const SyncTrace& trace, const Owner& owner)
    : paths_(paths), dropbox_(dropbox), dropboxUser_(dropboxUser), syncFileName_(syncFileName), trace_(trace),
      owner_(owner), deletedHere_(paths.localRoot()) {}

void ReturnedFolderProbes::takeOwnership() {
    worker_.takeOwnership();
    deletedHere_.takeOwnership();
}

void ReturnedFolderProbes::noteOwnDeletion(const std::string& folder, const DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    if (file.isDeletionRequested() && sys::isValidUUID(project)) {
        (void)deletedHere_.add(project, returnedProbesUnansweredUploads(file),
                               ProjectsDeletedHere::Clock::now());
    }
}

bool ReturnedFolderProbes::probeReturnedFolder(const DropboxMetadata& entry, const std::string& local) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::uuid_t project{};
    if (dropbox_ == nullptr || !isSyncProjectFolderName(paths_.layout(), entry.displayName, &project) ||
        DropboxSyncPaths::localFileExists(local + syncFileName_) ||
        !deletedHere_.contains(project, ProjectsDeletedHere::Clock::now())) {
        return false;
    }
    const std::string remote = paths_.remoteProjectDataFolder() + "/" + entry.displayName;
    trace_.print("+++ Dropbox folder of a project deleted here listed again, probed: %s +++\n",
                 remote.c_str());
    deletedHere_.beginProbe(remote, project);
    // A probe of an earlier listing that is still running starts again from the folder's start.
    dropbox_->removeSyncJob(remote.c_str(), dropboxUser_);
    owner_.addFolderSyncJob(owner_.context, entry.displayName, entry.id[0] != 0 ? entry.id : nullptr, 2,
                            std::string());
    return true;
}

bool ReturnedFolderProbes::isProbing(const std::string& dropboxFolder) const {
    KV_ASSERT_OWNER_THREAD(worker_);
    return deletedHere_.isProbing(dropboxFolder);
}

void ReturnedFolderProbes::takeProbePage(const DropboxChangedData& batch, const DropboxSyncJob& job) {
    KV_ASSERT_OWNER_THREAD(worker_);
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
        trace_.print("+++ Dropbox remains of a project deleted here removed again: %s +++\n", remote.c_str());
        dropbox_->removeSyncJob(remote.c_str(), dropboxUser_);
        owner_.deleteRemotePath(owner_.context, remote);
        return;
    case ProjectsDeletedHere::Probe::Claimed: {
        dropbox_->removeSyncJob(remote.c_str(), dropboxUser_);
        DropboxMetadata folder = job.folder;
        folder.tag = DET_Folder;
        owner_.takeListedProjectFolder(owner_.context, folder);
        return;
    }
    }
}

bool ReturnedFolderProbes::isRemainsOfOwnDeletion(const std::string& dropboxFolder,
                                                  const std::string& local) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (deletedHere_.endProbe(dropboxFolder)) {
        return true;
    }
    sys::uuid_t project{};
    const std::string name = dropboxFolder.substr(dropboxFolder.rfind('/') + 1);
    return !local.empty() && isSyncProjectFolderName(paths_.layout(), name, &project) &&
           !DropboxSyncPaths::localFileExists(local + syncFileName_) &&
           deletedHere_.contains(project, ProjectsDeletedHere::Clock::now());
}
