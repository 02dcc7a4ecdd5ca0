#include "projects/projectIO/connectors/sync_listing_intake.h"

#include "cloud/dropbox_manager.h"
#include "cloud/dropbox_types.h"
#include "projects/projectIO/connectors/cloud_folders_to_observe.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/open_sync_files.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/returned_folder_probes.h"
#include "projects/projectIO/connectors/sync_notice_tasks.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

SyncListingIntake::SyncListingIntake(const Parts& parts, DropboxManager* dropbox, void* dropboxUser,
                                     const std::string& syncFileName, const std::string& databaseFileId,
                                     const Owner& owner)
    : paths_(parts.paths), openSyncFiles_(parts.openSyncFiles), deletionDetection_(parts.deletionDetection),
      cloudFoldersToObserve_(parts.cloudFoldersToObserve), notices_(parts.notices), probes_(parts.probes),
      trace_(parts.trace), dropbox_(dropbox), dropboxUser_(dropboxUser), syncFileName_(syncFileName),
      databaseFileId_(databaseFileId), owner_(owner) {}

void SyncListingIntake::takeOwnership() {
    worker_.takeOwnership();
    listingProgress_.takeOwnership();
}

void SyncListingIntake::processChangedData(const DropboxChangedData& batch) {
    KV_ASSERT_OWNER_THREAD(worker_);
    DropboxSyncJob job;
    if (!copyListingJob(batch, job)) {
        return;
    }
    const bool projectData = job.folder.path == paths_.remoteProjectDataFolder();
    if (!projectData && probes_.isProbing(job.folder.path)) {
        probes_.takeProbePage(batch, job);
        return;
    }
    std::string folder;
    DropboxSyncFile* file = nullptr;
    if (!projectData) {
        if (!paths_.localFolderOfDropboxFolder(job.folder.path, folder)) {
            return;
        }
        // Opened outside the Dropbox manager's job lock: a failed opening stops the folder's sync, which
        // removes the very job.
        file = openSyncFiles_.findOrOpen(folder, false);
    }
    if (job.firstListing != 0 && !endFirstListing(batch, projectData, file)) {
        return;
    }
    if (projectData) {
        takeProjectDataPage(batch, job.firstListing != 0);
    } else if (file != nullptr) {
        takeProjectFolderPage(batch, job, folder, *file);
    }
}

bool SyncListingIntake::copyListingJob(const DropboxChangedData& batch, DropboxSyncJob& job) {
    DropboxSyncJob* held = dropbox_->acquireSyncJob(batch.jobId, dropboxUser_);
    if (held == nullptr) {
        return false;
    }
    // Stored with what this page's pass decided: later pages may wait still, and a cursor past them would
    // lose their entries should the program end before they are taken.
    job.cursor = batch.cursor.empty() ? held->cursor : batch.cursor;
    job.folder = held->folder;
    job.firstListing = held->firstListing;
    dropbox_->releaseSyncJob();
    return true;
}

bool SyncListingIntake::endFirstListing(const DropboxChangedData& batch, bool projectData,
                                        const DropboxSyncFile* file) {
    const bool hasProjectFile =
        std::any_of(batch.entries.begin(), batch.entries.end(), [&](const DropboxMetadata& m) {
            return m.tag == DET_File &&
                   syncFileTypeOfName(paths_.layout(), DropboxSyncPaths::lastComponent(m.path)) ==
                       SFT_Project;
        });
    if (!projectData && (file == nullptr || (!hasProjectFile && !sys::isValidUUID(file->getProjectUuid())))) {
        return true;
    }
    DropboxSyncJob* held = dropbox_->acquireSyncJob(batch.jobId, dropboxUser_);
    if (held == nullptr) {
        return false;
    }
    held->firstListing = 0;
    dropbox_->releaseSyncJob();
    return true;
}

void SyncListingIntake::takeProjectDataPage(const DropboxChangedData& batch, bool firstListing) {
    if (firstListing) {
        owner_.reconcileProjectFolders(owner_.context, batch.entries, 2, batch.hasMore == 0);
        return;
    }
    for (const DropboxMetadata& entry : batch.entries) {
        takeListedProjectFolder(entry);
    }
    if (batch.hasMore == 0) {
        owner_.endProjectFoldersListing(owner_.context);
    }
}

void SyncListingIntake::takeListedProjectFolder(const DropboxMetadata& entry) {
    KV_ASSERT_OWNER_THREAD(worker_);
    std::string local;
    if ((entry.tag != DET_Folder && entry.tag != DET_Deleted) ||
        !isSyncProjectFolderName(paths_.layout(), entry.displayName) ||
        !paths_.localFolderOfDropboxFolder(paths_.remoteProjectDataFolder() + "/" + entry.displayName,
                                           local)) {
        return;
    }
    if (entry.tag == DET_Deleted) {
        owner_.observeFolderDeletedUnobserved(owner_.context, local);
        return;
    }
    if (probes_.probeReturnedFolder(entry, local)) {
        return;
    }
    if (!DropboxSyncPaths::localFileExists(local + syncFileName_) &&
        !owner_.admitNewProjectOfListing(owner_.context, local)) {
        return;
    }
    DropboxSyncFile* projectFile = openSyncFiles_.findOrOpen(local, true);
    if (projectFile == nullptr) {
        return;
    }
    owner_.updateFolderOwnership(owner_.context, entry, local, *projectFile);
    if (!projectFile->getCursor().empty()) {
        trace_.print("+++ Dropbox NOT Start syncing (cursor not empty) %s +++\n", local.c_str());
        return;
    }
    cloudFoldersToObserve_.add(entry);
    trace_.print("+++ Dropbox Start syncing %s +++\n", local.c_str());
    owner_.queueSyncJob(owner_.context, {local, SJK_ObserveCloudFolder});
}

// A page of a project folder's listing: each listed file is compared with the records, the deletions are
// taken once the listing's last page is there, and only then is anything scheduled.
void SyncListingIntake::takeProjectFolderPage(const DropboxChangedData& batch, const DropboxSyncJob& job,
                                              const std::string& folder, DropboxSyncFile& file) {
    // The folder was listed: it exists, whatever an earlier answer said.
    deletionDetection_.forget(paths_.dropboxPathOf(folder, file.isOwner(), true));
    ListedPage page;
    page.suspect = listingProgress_.notePage(folder, batch.jobId, file.getCursor().empty(),
                                             isSuspectPage(batch, folder));
    for (const DropboxMetadata& entry : batch.entries) {
        compareListedEntry(entry, folder, file, page);
    }
    const bool lastPage = batch.hasMore == 0;
    for (const SyncFileName& name :
         listingProgress_.deletionsToTake(folder, std::move(page.deletions), lastPage)) {
        takeRemoteDeletion(name, folder, file, page);
    }
    const std::vector<SyncFileName> lost =
        filesLostWithFolder(batch, job.firstListing != 0, folder, file, page);
    if (job.firstListing != 0) {
        // A suspect folder is resumed by the fresh listing that shows it is still there.
        if (sys::isValidUUID(file.getProjectUuid()) && !page.suspect) {
            owner_.resumeProjectFolder(owner_.context, folder, file, false);
        }
    } else {
        scheduleChangesOfPage(folder, file, page, lost);
    }
    // The Dropbox version of a conflict without a record is fetched even by a first listing: it lands in
    // the downloads folder only, so that both versions can be shown.
    for (const SyncFileName& name : page.unrecordedConflicts) {
        owner_.scheduleDownload(owner_.context, folder, paths_.cloudFileNameText(name), file,
                                page.entryAt(folder + paths_.cloudFileNameText(name)));
    }
    if (page.suspect) {
        suspectFolderGone(job.folder.path, folder, file);
        return;
    }
    file.setCursor(job.cursor.c_str());
}

// The project file or the database deleted in Dropbox: the whole folder may be going. One listing does not
// delete a project's files here; the folder's own listing decides, through the deletion detection. A listing
// of several pages may give that deletion on a later page than its cameras' files: the deletions wait for
// the last page, and a suspect page makes the whole listing suspect.
bool SyncListingIntake::isSuspectPage(const DropboxChangedData& batch, const std::string& folder) const {
    return std::any_of(batch.entries.begin(), batch.entries.end(), [&](const DropboxMetadata& m) {
        const SyncFileName name = paths_.cloudFileNameOfPath(m.path, false);
        return m.tag == DET_Deleted && name.project == paths_.projectOfFolder(folder) &&
               (name.fileType == SFT_Project || name.fileType == SFT_Database);
    });
}

void SyncListingIntake::compareListedEntry(const DropboxMetadata& entry, const std::string& folder,
                                           DropboxSyncFile& file, ListedPage& page) {
    const SyncFileName name = paths_.cloudFileNameOfPath(entry.path, false);
    // Entries of another folder, or of a name that is not the sync's own form, are ignored.
    if (name.fileType == SFT_NotSupported || name.project != paths_.projectOfFolder(folder)) {
        return;
    }
    if (page.suspect && entry.tag == DET_Deleted) {
        if (name.fileType == SFT_Database) {
            keepDatabaseLostInDropbox(name, folder, file);
        }
        return;
    }
    if (entry.tag == DET_File) {
        compareListedFile(entry, name, folder, file, page);
    } else if (entry.tag == DET_Deleted) {
        page.deletions.push_back(name);
    }
}

void SyncListingIntake::compareListedFile(const DropboxMetadata& entry, const SyncFileName& name,
                                          const std::string& folder, DropboxSyncFile& file,
                                          ListedPage& page) {
    const std::string local = folder + paths_.cloudFileNameText(name);
    page.entries[local] = &entry;
    if (name.fileType == SFT_Project) {
        owner_.updateFolderOwnership(owner_.context, entry, folder, file);
        file.setProjectUuid(name.item);
        owner_.registerProjectFolder(owner_.context, folder, name.item);
    }
    FileSyncInfo* info = file.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
    KV_CHECK_MSG(info != nullptr, "syncInfo");
    if (name.fileType == SFT_Project && info->state == FSS_Deleted) {
        retakeReturnedProjectFile(entry, name, folder, *info, page.downloads, page.unrecordedConflicts);
        page.retaken = true;
        return;
    }
    if (isListedVersionHeld(entry, name, folder, *info)) {
        return;
    }
    // No record says this local file was ever synchronised (new records, or lost ones): when it differs from
    // the listed version it may hold work never uploaded. It is not replaced; the Dropbox version comes down
    // beside it as a conflict.
    if (info->state == FSS_New && DropboxSyncPaths::localFileExists(local) &&
        owner_.localFileDiffers(owner_.context, name, folder, entry.contentHash)) {
        info->state = FSS_Conflict;
        page.unrecordedConflicts.push_back(name);
        return;
    }
    if (info->state != FSS_Conflict && info->state != FSS_UploadPending) {
        info->state = FSS_DownloadPending;
    }
    page.downloads.push_back(name);
}

// The listed version is the one the records hold, the same content under a newer revision (which is taken),
// or this client's own copy: nothing comes down for it.
bool SyncListingIntake::isListedVersionHeld(const DropboxMetadata& entry, const SyncFileName& name,
                                            const std::string& folder, FileSyncInfo& info) {
    if (entry.rev == info.revision) {
        return true;
    }
    if (std::strcmp(entry.contentHash, info.contentHash) == 0) {
        setSyncText(info.revision, entry.rev);
        return true;
    }
    return owner_.isListedOwnCopy(owner_.context, info, name, folder, entry);
}

void SyncListingIntake::takeRemoteDeletion(const SyncFileName& name, const std::string& folder,
                                           DropboxSyncFile& file, ListedPage& page) {
    if (page.suspect) {
        if (name.fileType == SFT_Database) {
            keepDatabaseLostInDropbox(name, folder, file);
        }
        return;
    }
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (!DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        if (info != nullptr) {
            info->state = FSS_Deleted;
        }
        page.deletedAbsent.push_back(name);
        return;
    }
    if (info != nullptr && info->state == FSS_UploadPending) {
        return;
    }
    if (name.fileType == SFT_DeviceData) {
        if (info != nullptr) {
            info->state = FSS_Deleted;
        }
        markCameraSnapshotsDeleted(name.item, file);
    } else if ((name.fileType == SFT_CalibrationProject || name.fileType == SFT_Snapshot) &&
               info != nullptr) {
        info->state = FSS_Deleted;
    }
    page.deletedPresent.push_back(name);
}

void SyncListingIntake::markCameraSnapshotsDeleted(const sys::uuid_t& camera, DropboxSyncFile& file) {
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        if (records.deviceKeys[d] != camera) {
            continue;
        }
        for (const std::int32_t key : std::vector<std::int32_t>(records.deviceInfos[d].snapshotKeys)) {
            if (FileSyncInfo* snap = file.findFileSyncInfo(camera, SFT_Snapshot, key)) {
                snap->state = FSS_Deleted;
            }
        }
        return;
    }
}

// A folder created again elsewhere lacks this client's files that were lost with the old one: they go up
// again (a first listing's resumption uploads them). Only the whole listing tells which files the folder
// holds: a file that a later page lists is not lost, and uploading it would meet its copy. A first listing
// from the folder's start that ends without the project file this client had agreed with Dropbox on shows a
// folder created there again without it (an upload that was on its way when the folder was deleted or
// renamed): the whole project goes back, or no client could open it.
std::vector<SyncFileName> SyncListingIntake::filesLostWithFolder(const DropboxChangedData& batch,
                                                                 bool firstListing, const std::string& folder,
                                                                 DropboxSyncFile& file,
                                                                 const ListedPage& page) {
    std::vector<SyncFileName> names;
    for (const DropboxMetadata& entry : batch.entries) {
        const SyncFileName name = paths_.cloudFileNameOfPath(entry.path, false);
        if (name.fileType != SFT_NotSupported) {
            names.push_back(name);
        }
    }
    std::optional<FolderListingProgress::Completed> completed =
        listingProgress_.notePageNames(folder, names, page.retaken, batch.hasMore == 0);
    if (!completed) {
        return {};
    }
    const bool returned = completed->retaken || (firstListing && !page.suspect && completed->fromStart &&
                                                 lacksAgreedProjectFile(completed->listed, file));
    return returned ? requeueFilesLostInDropbox(std::move(completed->listed), folder, file)
                    : std::vector<SyncFileName>();
}

void SyncListingIntake::scheduleChangesOfPage(const std::string& folder, DropboxSyncFile& file,
                                              const ListedPage& page, const std::vector<SyncFileName>& lost) {
    for (const SyncFileName& name : lost) {
        owner_.scheduleUpload(owner_.context, folder, folder + paths_.cloudFileNameText(name), file);
    }
    if (sys::isValidUUID(file.getProjectUuid())) {
        for (const SyncFileName& name : page.deletedPresent) {
            SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
            notice.kind = SNK_RemoteFileDeleted;
            notice.owner = file.isOwner() ? 1 : 0;
            notices_.notifyUIThread(notice);
        }
    }
    for (const SyncFileName& name : page.downloads) {
        notices_.holdCounts(file);
        // A camera's file listed before its data file (still on its way from the computer that made it) is
        // fetched like any other: a listing alone never deletes anything in Dropbox.
        owner_.scheduleDownload(owner_.context, folder, paths_.cloudFileNameText(name), file,
                                page.entryAt(folder + paths_.cloudFileNameText(name)));
    }
    notices_.releaseCounts();
    for (const SyncFileName& name : page.deletedAbsent) {
        owner_.finishFileDeletion(owner_.context, folder + paths_.cloudFileNameText(name), file);
    }
}

void SyncListingIntake::suspectFolderGone(const std::string& dropboxFolder, const std::string& folder,
                                          DropboxSyncFile& file) {
    DropboxErrorDesc suspect;
    suspect.path = dropboxFolder;
    suspect.errorKind = DBE_NotFound;
    suspect.jobType = EDJ_Sync;
    suspect.userPtr = dropboxUser_;
    if (!deletionDetection_.contains(suspect.path)) {
        owner_.beginDeletionDetection(owner_.context, suspect, folder, &file);
    }
}

// The database deleted in Dropbox: this client's copy is the project's only one now. It waits to go up
// again as a new file (its revision was the deleted copy's), which it does once the folder's own listing
// shows that the folder is still there; should the folder be gone, the project's removal keeps it here.
void SyncListingIntake::keepDatabaseLostInDropbox(const SyncFileName& name, const std::string& folder,
                                                  DropboxSyncFile& file) {
    FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
    if (info == nullptr || info->state == FSS_Conflict || info->state == FSS_Deleted ||
        !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        return;
    }
    trace_.print("+++ Dropbox database deleted in Dropbox, kept to go up again %s +++\n", folder.c_str());
    info->state = FSS_UploadPending;
    setSyncText(info->revision, "");
    setSyncText(info->pendingRevision, "");
    setSyncText(info->pendingContentHash, "");
}

// The project was reported removed from Dropbox, and its folder has been created there again (by another
// client): the listed project file is the project's own again, not one to delete. A local copy that
// differs from it is kept, with the Dropbox version beside it as a conflict.
void SyncListingIntake::retakeReturnedProjectFile(const DropboxMetadata& entry, const SyncFileName& name,
                                                  const std::string& folder, FileSyncInfo& info,
                                                  std::vector<SyncFileName>& downloads,
                                                  std::vector<SyncFileName>& conflicts) {
    trace_.print("+++ Dropbox project folder listed again after its removal %s +++\n", folder.c_str());
    if (!DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
        setSyncText(info.contentHash, "");
        setSyncText(info.revision, "");
        info.state = FSS_DownloadPending;
        downloads.push_back(name);
    } else if (owner_.localFileDiffers(owner_.context, name, folder, entry.contentHash)) {
        info.state = FSS_Conflict;
        conflicts.push_back(name);
    } else {
        setSyncText(info.revision, entry.rev);
        setSyncText(info.contentHash, entry.contentHash);
        info.state = FSS_Synced;
    }
}

bool SyncListingIntake::isAgreedProjectFileHeld(DropboxSyncFile& file) const {
    const sys::uuid_t project = file.getProjectUuid();
    const FileSyncInfo* info =
        sys::isValidUUID(project) ? file.findFileSyncInfo(project, SFT_Project, 0) : nullptr;
    // A project leaving Dropbox, or reported removed there, is not put back.
    return info != nullptr && !info->revision.empty() &&
           (info->state == FSS_Synced || info->state == FSS_UploadPending) && !file.isLeavingDropbox() &&
           DropboxSyncPaths::localFileExists(file.getProjectFolderPath() +
                                             paths_.cloudFileNameText({project, project, SFT_Project, 0}));
}

bool SyncListingIntake::lacksAgreedProjectFile(const std::vector<SyncFileName>& listed,
                                               DropboxSyncFile& file) const {
    const sys::uuid_t project = file.getProjectUuid();
    const bool listsIt = std::any_of(listed.begin(), listed.end(), [&](const SyncFileName& n) {
        return n.fileType == SFT_Project && n.item == project;
    });
    if (listsIt || !isAgreedProjectFileHeld(file)) {
        return false;
    }
    trace_.print("+++ Dropbox project folder listed without its project file, put back whole %s +++\n",
                 file.getProjectFolderPath().c_str());
    return true;
}

// The project's other files that this client had synchronised and that the returned folder's listing did
// not show: their Dropbox copies went with the removed folder. They become pending uploads without a
// revision (the old one belongs to the removed folder). Listed files are left to the listing's comparison.
std::vector<SyncFileName> SyncListingIntake::requeueFilesLostInDropbox(std::vector<SyncFileName> listed,
                                                                       const std::string& folder,
                                                                       DropboxSyncFile& file) {
    const auto order = [](const SyncFileName& n) {
        return std::tie(n.item.half[0], n.item.half[1], n.fileType, n.index);
    };
    const auto before = [&](const SyncFileName& a, const SyncFileName& b) { return order(a) < order(b); };
    std::sort(listed.begin(), listed.end(), before);
    const sys::uuid_t project = file.getProjectUuid();
    sys::uuid_t database{};
    sys::parseUUID(&database, databaseFileId_.c_str());
    std::vector<SyncFileName> names{{project, project, SFT_Project, 0}, {database, project, SFT_Database, 0}};
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t& camera = records.deviceKeys[d];
        names.push_back({camera, project, SFT_DeviceData, 0});
        for (const std::int32_t key : records.deviceInfos[d].calibrationKeys) {
            names.push_back({camera, project, SFT_CalibrationProject, key});
        }
        for (const std::int32_t key : records.deviceInfos[d].snapshotKeys) {
            names.push_back({camera, project, SFT_Snapshot, key});
        }
    }
    std::vector<SyncFileName> lost;
    for (const SyncFileName& name : names) {
        FileSyncInfo* info = file.findFileSyncInfo(name.item, name.fileType, name.index);
        if (std::binary_search(listed.begin(), listed.end(), name, before) || info == nullptr ||
            (info->state != FSS_Synced && info->state != FSS_UploadPending) ||
            !DropboxSyncPaths::localFileExists(folder + paths_.cloudFileNameText(name))) {
            continue;
        }
        info->state = FSS_UploadPending;
        setSyncText(info->revision, "");
        setSyncText(info->pendingRevision, "");
        lost.push_back(name);
    }
    // The device data first, so a camera's snapshots find its revision once it is confirmed.
    std::stable_sort(lost.begin(), lost.end(), [](const SyncFileName& a, const SyncFileName& b) {
        return a.fileType == SFT_DeviceData && b.fileType != SFT_DeviceData;
    });
    return lost;
}
