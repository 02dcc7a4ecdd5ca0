#include "projects/projectIO/connectors/sync_resumption.h"

#include "io/io_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstdio>
#include <utility>

SyncResumption::SyncResumption(const DropboxSyncPaths& paths, SyncNotices& notices, io::IOManager* ioManager,
                               const std::string& databaseFileId, const Owner& owner)
    : paths_(paths), notices_(&notices), ioManager_(ioManager), databaseFileId_(databaseFileId),
      owner_(owner) {}

void SyncResumption::resumeProjectFolder(const std::string& folder, DropboxSyncFile& file,
                                         bool allowNewUploads) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const sys::uuid_t project = file.getProjectUuid();
    if (!sys::isValidUUID(project)) {
        notices_->notifyUIThreadAboutError(folder, "Resuming paused jobs: project uuid not valid");
        return;
    }
    // A project leaving Dropbox or deleted here carries on its removal whatever the state of its project
    // file; it uploads nothing more (scheduleUpload), since a file sent after the deletion would bring the
    // folder back.
    if (file.isLeavingDropbox()) {
        owner_.removeProjectFromDropbox(owner_.context, folder, file);
    }
    std::vector<sys::uuid_t> newCameras;
    const std::vector<SyncFileName> walk = resumptionWalkOf(folder, file, allowNewUploads, newCameras);
    std::int32_t stoppedAt = 0;
    const std::int32_t result = resumeFiles(folder, walk, file, allowNewUploads, stoppedAt);
    for (const sys::uuid_t& camera : newCameras) {
        file.removeFileSyncInfo(camera, SFT_DeviceData, 0);
    }
    if (result != 0) {
        char message[128];
        std::snprintf(message, sizeof message, "Resuming sync job failed: fileType: %d, reason: %d",
                      static_cast<int>(stoppedAt), static_cast<int>(result));
        notices_->notifyUIThreadAboutError(folder, message);
        return;
    }
    if (allowNewUploads) {
        uploadFilesNewToRecords(folder, file);
    }
}

std::vector<SyncFileName> SyncResumption::resumptionWalkOf(const std::string& folder, DropboxSyncFile& file,
                                                           bool allowNewUploads,
                                                           std::vector<sys::uuid_t>& newCameras) {
    const sys::uuid_t project = file.getProjectUuid();
    sys::uuid_t database{};
    sys::parseUUID(&database, databaseFileId_.c_str());
    std::vector<SyncFileName> walk;
    walk.push_back({project, project, SFT_Project, 0});
    walk.push_back({database, project, SFT_Database, 0});
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t camera = records.deviceKeys[d];
        const DeviceSyncInfo& device = records.deviceInfos[d];
        // A camera whose data file was never synchronised here. Of its other files only those this client
        // held in sync before and has lost locally since are deleted in Dropbox; one known only from a
        // listing (another computer's, whose data file has not arrived yet) is fetched and kept.
        const bool never = device.deviceDataInfo.state == FSS_New;
        bool keepsFiles = false;
        for (const auto& [type, keys] : {std::pair{SFT_Snapshot, device.snapshotKeys},
                                         std::pair{SFT_CalibrationProject, device.calibrationKeys}}) {
            for (const std::int32_t key : keys) {
                const SyncFileName name{camera, project, type, key};
                FileSyncInfo* info = file.findFileSyncInfo(camera, type, key);
                if (never && info->state != FSS_Deleted) {
                    if (wasHeldInSyncAndLostHere(folder, name, *info)) {
                        info->state = FSS_Deleted;
                    } else {
                        keepsFiles = true;
                    }
                }
                walk.push_back(name);
            }
        }
        if (!never || (keepsFiles && allowNewUploads)) {
            // A camera that keeps files and never sent its data file sends it now, when it may.
            walk.push_back({camera, project, SFT_DeviceData, 0});
        } else if (!keepsFiles) {
            newCameras.push_back(camera);
        }
    }
    return walk;
}

std::int32_t SyncResumption::resumeFiles(const std::string& folder, const std::vector<SyncFileName>& walk,
                                         DropboxSyncFile& file, bool allowNewUploads,
                                         std::int32_t& stoppedAt) {
    for (const SyncFileName& name : walk) {
        FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
        // A project file recorded deleted was removed in Dropbox by someone else (a removal this client
        // started is carried on above): a folder listed now is one created there again, and stays.
        if (name.fileType == SFT_Project && info != nullptr && info->state == FSS_Deleted) {
            continue;
        }
        if (info != nullptr && owner_.ensureLocalFile(owner_.context, folder, name, file, info)) {
            continue;
        }
        const std::int32_t result = resumeFile(folder, name, file, allowNewUploads);
        if (result != 0) {
            stoppedAt = name.fileType;
            return result;
        }
    }
    return 0;
}

// A project never synchronised: its files that the records do not know yet are uploaded as well.
void SyncResumption::uploadFilesNewToRecords(const std::string& folder, DropboxSyncFile& file) {
    const sys::uuid_t project = file.getProjectUuid();
    std::vector<std::string> unknown;
    if (io::IOPathEnumerator* entries = ioManager_->createPathEnumerator(folder.c_str())) {
        while (entries->next()) {
            const SyncFileName name = paths_.cloudFileNameOfPath(folder + entries->name(), false);
            if (name.fileType != SFT_NotSupported && name.project == project &&
                file.findFileSyncInfo(name.item, name.fileType, name.index) == nullptr) {
                unknown.push_back(folder + paths_.cloudFileNameText(name));
            }
        }
        ioManager_->destroyPathEnumerator(entries);
    }
    // The device data first, so a camera's snapshots find its revision once it is confirmed.
    std::stable_sort(unknown.begin(), unknown.end(), [&](const std::string& a, const std::string& b) {
        return syncFileTypeOfName(paths_.layout(), a) == SFT_DeviceData &&
               syncFileTypeOfName(paths_.layout(), b) != SFT_DeviceData;
    });
    for (const std::string& path : unknown) {
        owner_.scheduleUpload(owner_.context, folder, path, file);
    }
}

bool SyncResumption::wasHeldInSyncAndLostHere(const std::string& folder, const SyncFileName& name,
                                              const FileSyncInfo& info) const {
    return !info.revision.empty() && info.state != FSS_DownloadPending &&
           !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name));
}

std::int32_t SyncResumption::resumeFile(const std::string& folder, const SyncFileName& name,
                                        DropboxSyncFile& file, bool allowNewUploads) {
    const std::string local = folder + paths_.cloudFileNameText(name);
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr) {
        // No record: a local file is new to the sync; without a local file there is nothing to resume.
        if (!DropboxSyncPaths::localFileExists(local)) {
            return 0;
        }
        if (!allowNewUploads) {
            return 1;
        }
        owner_.scheduleUpload(owner_.context, folder, local, file);
        return 0;
    }
    switch (info->state) {
    case FSS_New:
        if (!allowNewUploads) {
            return 1;
        }
        owner_.scheduleUpload(owner_.context, folder, local, file);
        return 0;
    case FSS_UploadPending:
        owner_.scheduleUpload(owner_.context, folder, local, file);
        return 0;
    case FSS_Synced:
        return 0;
    case FSS_Conflict:
        return 0;
    case FSS_DownloadPending:
        owner_.scheduleDownload(owner_.context, folder, paths_.cloudFileNameText(name), file);
        return 0;
    case FSS_Deleted:
        owner_.startFileDeletion(owner_.context, folder, local, file);
        return 0;
    default:
        return 2;
    }
}
