#include "projects/projectIO/connectors/sync_info_requests.h"

#include "io/io_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_folder_registry.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

std::int32_t syncInfoRequestsSummaryOf(const FileSyncInfo* info) {
    if (info == nullptr) {
        return SSS_Pending;
    }
    if (info->state == FSS_Synced) {
        return SSS_Synced;
    }
    return info->state == FSS_Conflict ? SSS_Conflicted : SSS_Pending;
}

} // namespace

SyncInfoRequests::SyncInfoRequests(const DropboxSyncPaths& paths, const ProjectFolderRegistry& knownProjects,
                                   SyncNotices& notices, io::IOManager* io, const std::string& databaseFileId,
                                   const Owner& owner)
    : paths_(paths), knownProjects_(knownProjects), notices_(notices), io_(io),
      databaseFileId_(databaseFileId), owner_(owner) {}

void SyncInfoRequests::takeOwnership() {
    worker_.takeOwnership();
    projectSyncInfos_.takeOwnership();
    fileSyncInfos_.takeOwnership();
    projectFileStates_.takeOwnership();
}

bool SyncInfoRequests::takeProjectSyncInfo(const sys::uuid_t& project, RequestedProjectSyncInfo& out) {
    KV_ASSERT_OWNER_THREAD(main_);
    return projectSyncInfos_.take(project, out);
}

bool SyncInfoRequests::takeFileSyncInfos(const sys::uuid_t& project, RequestedFileSyncInfos& out) {
    KV_ASSERT_OWNER_THREAD(main_);
    return fileSyncInfos_.take(project, out);
}

bool SyncInfoRequests::takeProjectFileStates(const sys::uuid_t& project, RequestedProjectFileStates& out) {
    KV_ASSERT_OWNER_THREAD(main_);
    return projectFileStates_.take(project, out);
}

sys::uuid_t SyncInfoRequests::databaseItem() const {
    sys::uuid_t database{};
    sys::parseUUID(&database, databaseFileId_.c_str());
    return database;
}

bool SyncInfoRequests::rejectInvalidProject(const std::string& folder, DropboxSyncFile& file,
                                            const char* message, std::int32_t kind) {
    if (sys::isValidUUID(file.getProjectUuid())) {
        return false;
    }
    notices_.notifyUIThreadAboutError(folder, message);
    SyncNotification empty;
    empty.kind = kind;
    notices_.notifyUIThread(empty);
    return true;
}

// After an unclean end: whether the local file holds an edit of its own. Its content is compared with the
// version last agreed with Dropbox and with a download that the program took in before it ended (the
// records hold that version as pending, its answer came): the latter is adopted as agreed, never counted as
// a change of this computer. A missing file holds no edit (its resumption fetches it).
bool SyncInfoRequests::holdsLocalEdit(const SyncFileName& name, const std::string& folder,
                                      FileSyncInfo& info) {
    const std::string path = folder + paths_.cloudFileNameText(name);
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0) {
        return false;
    }
    char hash[kSyncContentHashLength] = {};
    if (!owner_.computeContentHash(owner_.context, path, hash, sizeof hash)) {
        return true;
    }
    if (std::strcmp(hash, info.contentHash) == 0) {
        return false;
    }
    if (info.state == FSS_DownloadPending && info.pendingContentHash[0] != 0 &&
        std::strcmp(hash, info.pendingContentHash) == 0) {
        holdSyncedVersion(info, info.pendingRevision, info.pendingContentHash);
        return false;
    }
    return true;
}

void SyncInfoRequests::answerProjectSyncInfo(const std::string& folder, bool verify, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    // Records written before their project file was first handed over (the program ended right after
    // creating them) lack the project's id; a folder registered for that project supplies it.
    ProjectFolderRegistry::Entry known;
    if (!sys::isValidUUID(file.getProjectUuid()) &&
        knownProjects_.find(paths_.isShared(folder), DropboxSyncPaths::folderNameOf(folder), known) &&
        known.project == paths_.projectOfFolder(folder)) {
        file.setProjectUuid(known.project);
    }
    if (rejectInvalidProject(folder, file, "addToRequestedProjectSyncInfos(): invalid project uuid",
                             SNK_ProjectSyncInfo)) {
        return;
    }
    RequestedProjectSyncInfo entry;
    // The files the records know, of those a verification checks.
    std::vector<SyncFileName> seen;
    checkCameraFilesOfRecords(folder, verify, file, entry, seen);
    if (verify) {
        verifyDatabaseOfRecords(folder, file, seen);
    }
    std::uint8_t removal = 0;
    const std::int32_t projectState = checkProjectFileOfRecords(folder, verify, file, entry, seen, removal);
    if (verify) {
        uploadFilesUnknownToRecords(folder, seen, file);
    }
    postProjectSyncInfo(std::move(entry), projectState, removal, file);
}

void SyncInfoRequests::checkCameraFilesOfRecords(const std::string& folder, bool verify,
                                                 DropboxSyncFile& file, RequestedProjectSyncInfo& entry,
                                                 std::vector<SyncFileName>& seen) {
    const ProjectSyncInfo& records = file.syncInfo();
    const std::string downloads = paths_.downloadsFolderOf(folder);
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t camera = records.deviceKeys[d];
        FileSyncInfo* data = file.findFileSyncInfo(camera, SFT_DeviceData, 0);
        if (data == nullptr) {
            continue;
        }
        const SyncFileName dataName{camera, file.getProjectUuid(), SFT_DeviceData, 0};
        if (data->state == FSS_Conflict) {
            // A conflict without the Dropbox version beside it cannot be shown: the local copy goes up.
            if (holdsFile(downloads + paths_.cloudFileNameText(dataName))) {
                entry.conflictedItems.push_back(camera);
            } else {
                data->state = FSS_UploadPending;
            }
        }
        if (!verify) {
            continue;
        }
        if (data->state != FSS_UploadPending) {
            seen.push_back(dataName);
            if (data->state != FSS_Conflict && holdsLocalEdit(dataName, folder, *data)) {
                data->state = FSS_UploadPending;
            }
        }
        // Copies: the look-ups below may not add entries, but stay on the safe side of the references.
        verifyCameraFilesOfRecords(folder, camera, records.deviceInfos[d].calibrationKeys,
                                   records.deviceInfos[d].snapshotKeys, file, seen);
    }
}

bool SyncInfoRequests::holdsFile(const std::string& path) {
    io::OpenFile opened = io_->openFile(path.c_str(), io::kIOFlagRead);
    if (opened.file == nullptr) {
        return false;
    }
    io_->closeFile(&opened);
    return true;
}

void SyncInfoRequests::verifyCameraFilesOfRecords(const std::string& folder, const sys::uuid_t& camera,
                                                  std::vector<std::int32_t> calibrationKeys,
                                                  std::vector<std::int32_t> snapshotKeys,
                                                  DropboxSyncFile& file, std::vector<SyncFileName>& seen) {
    for (const auto& [type, keys] :
         {std::pair{SFT_CalibrationProject, calibrationKeys}, std::pair{SFT_Snapshot, snapshotKeys}}) {
        for (const std::int32_t key : keys) {
            const SyncFileName name{camera, file.getProjectUuid(), type, key};
            seen.push_back(name);
            FileSyncInfo* info = file.findFileSyncInfo(camera, type, key);
            if (info != nullptr && info->state != FSS_Conflict && info->state != FSS_Deleted &&
                holdsLocalEdit(name, folder, *info)) {
                info->state = FSS_UploadPending;
            }
        }
    }
}

void SyncInfoRequests::verifyDatabaseOfRecords(const std::string& folder, DropboxSyncFile& file,
                                               std::vector<SyncFileName>& seen) {
    const sys::uuid_t database = databaseItem();
    FileSyncInfo* info = file.findFileSyncInfo(database, SFT_Database, 0);
    if (info == nullptr || info->state == FSS_UploadPending) {
        return;
    }
    const SyncFileName name{database, file.getProjectUuid(), SFT_Database, 0};
    seen.push_back(name);
    if (info->state != FSS_Conflict && info->state != FSS_Deleted && holdsLocalEdit(name, folder, *info)) {
        info->state = FSS_UploadPending;
    }
}

std::int32_t SyncInfoRequests::checkProjectFileOfRecords(const std::string& folder, bool verify,
                                                         DropboxSyncFile& file,
                                                         RequestedProjectSyncInfo& entry,
                                                         std::vector<SyncFileName>& seen,
                                                         std::uint8_t& removal) {
    const SyncFileName projectName{file.getProjectUuid(), file.getProjectUuid(), SFT_Project, 0};
    FileSyncInfo* info = file.findFileSyncInfo(projectName.item, SFT_Project, 0);
    if (info == nullptr) {
        return SSS_Pending;
    }
    if (info->state == FSS_Conflict) {
        seen.push_back(projectName);
        entry.conflictedItems.push_back(projectName.item);
        return SSS_Conflicted;
    }
    if (info->state == FSS_Deleted) {
        seen.push_back(projectName);
        removal = file.isCloudRemovalStarted() ? 1 : 0;
        return SSS_Removed;
    }
    if (verify && info->state != FSS_UploadPending) {
        seen.push_back(projectName);
        if (holdsLocalEdit(projectName, folder, *info)) {
            info->state = FSS_UploadPending;
        }
    }
    return SSS_Pending;
}

// Files of the project that the records do not know yet are uploaded (not snapshots, not the database).
void SyncInfoRequests::uploadFilesUnknownToRecords(const std::string& folder,
                                                   const std::vector<SyncFileName>& seen,
                                                   DropboxSyncFile& file) {
    std::vector<std::string> unknown;
    if (io::IOPathEnumerator* entries = io_->createPathEnumerator(folder.c_str())) {
        while (entries->next()) {
            const std::string name = entries->name();
            const std::int32_t type = syncFileTypeOfName(paths_.layout(), name);
            if (type != SFT_Project && type != SFT_DeviceData && type != SFT_CalibrationProject) {
                continue;
            }
            const SyncFileName found = paths_.cloudFileNameOfPath(folder + name, false);
            if (found.fileType == SFT_NotSupported) {
                continue;
            }
            const bool known = std::any_of(seen.begin(), seen.end(), [&](const SyncFileName& n) {
                return n.item == found.item && n.fileType == found.fileType;
            });
            if (!known) {
                unknown.push_back(folder + name);
            }
        }
        io_->destroyPathEnumerator(entries);
    }
    for (const std::string& path : unknown) {
        owner_.scheduleUpload(owner_.context, folder, path, file);
    }
}

void SyncInfoRequests::postProjectSyncInfo(RequestedProjectSyncInfo entry, std::int32_t projectState,
                                           std::uint8_t removal, DropboxSyncFile& file) {
    SyncStatistics statistics;
    file.getSyncStatistics(statistics);
    entry.isOwner = file.isOwner();
    entry.notSyncedCount = statistics.notSynced;
    entry.totalCount = statistics.totalFiles;
    entry.isShared = file.getSharedFolderId()[0] != 0;
    entry.projectUuid = file.getProjectUuid();
    if (projectState == SSS_Removed) {
        entry.summary = SSS_Removed;
    } else if (!entry.conflictedItems.empty()) {
        entry.summary = SSS_Conflicted;
    } else {
        entry.summary = statistics.notSynced != 0 ? SSS_Pending : SSS_Synced;
    }
    SyncNotification notice;
    notice.kind = SNK_ProjectSyncInfo;
    notice.project = entry.projectUuid;
    notice.notSyncedCount = entry.notSyncedCount;
    notice.totalCount = entry.totalCount;
    notice.shared = entry.isShared ? 1 : 0;
    notice.owner = entry.isOwner ? 1 : 0;
    notice.removal = removal;
    projectSyncInfos_.post(std::move(entry));
    notices_.notifyUIThread(notice);
}

void SyncInfoRequests::answerFileSyncInfos(const std::string& folder, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (rejectInvalidProject(folder, file, "addToRequestedFileSyncInfos(): invalid project uuid",
                             SNK_FileSyncInfos)) {
        return;
    }
    RequestedFileSyncInfos entry;
    entry.projectUuid = file.getProjectUuid();
    const ProjectSyncInfo& records = file.syncInfo();
    for (std::size_t d = 0; d < records.deviceKeys.size(); ++d) {
        const sys::uuid_t camera = records.deviceKeys[d];
        if (std::find(entry.cameras.begin(), entry.cameras.end(), camera) != entry.cameras.end()) {
            continue;
        }
        const DeviceSyncInfo& device = records.deviceInfos[d];
        std::int32_t state = SSS_Pending;
        if (device.deviceDataInfo.state == FSS_Synced) {
            state = SSS_Synced;
            for (std::size_t s = 0; s < device.snapshotInfos.size() && state == SSS_Synced; ++s) {
                state = syncInfoRequestsSummaryOf(&device.snapshotInfos[s]);
            }
        } else if (device.deviceDataInfo.state == FSS_Conflict) {
            state = SSS_Conflicted;
        }
        entry.cameras.push_back(camera);
        entry.states.push_back(state);
    }
    SyncNotification notice;
    notice.kind = SNK_FileSyncInfos;
    notice.project = entry.projectUuid;
    notices_.fillCounts(notice, file);
    fileSyncInfos_.post(std::move(entry));
    notices_.notifyUIThread(notice);
}

void SyncInfoRequests::answerProjectFileStates(const std::string& folder, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (rejectInvalidProject(folder, file, "addToRequestedProjectFileStates(): invalid project uuid",
                             SNK_ProjectFileStates)) {
        return;
    }
    RequestedProjectFileStates entry;
    entry.projectUuid = file.getProjectUuid();
    const sys::uuid_t database = databaseItem();
    entry.projectFileState =
        syncInfoRequestsSummaryOf(file.findFileSyncInfo(entry.projectUuid, SFT_Project, 0));
    entry.databaseFileState = syncInfoRequestsSummaryOf(file.findFileSyncInfo(database, SFT_Database, 0));
    SyncNotification notice;
    notice.kind = SNK_ProjectFileStates;
    notice.project = entry.projectUuid;
    notices_.fillCounts(notice, file);
    projectFileStates_.post(std::move(entry));
    notices_.notifyUIThread(notice);
}
