#pragma once

#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "sys/sys_fwd.h"
#include "sys/uuid.h"
#include "utils/fixed_function.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

// The synchronisation of the local mirror of cloud projects with their remote folders, as the cloud store
// sees it: it hands in work as sync jobs and receives results through three listeners on the main thread.

enum SyncJobKind : std::int32_t {
    SJK_RequestProjectSyncInfo = 0,
    SJK_VerifyProjectSyncInfo = 1,
    SJK_RequestFileSyncInfos = 2,
    SJK_RequestProjectFileStates = 3,
    SJK_UploadFile = 4,
    SJK_StartFileDeletion = 5,
    SJK_RemoveProjectFolder = 6,
    SJK_MarkProjectRemoved = 7,
    SJK_FinishFileDeletion = 8,
    SJK_FileImported = 9,
    SJK_MarkFileSynced = 10,
    SJK_MarkFileConflicted = 12,
    SJK_SyncRemoteChanges = 13,
    SJK_DownloadFinished = 14,
    SJK_UploadFinished = 15,
    SJK_ObserveCloudFolder = 16,
    SJK_ResumeProjectFolder = 17,
    SJK_DropboxError = 18,
    SJK_DetectRemoteDeletions = 19,
};

// A folder path ends with '/'; a file path does not.
struct SyncJob {
    std::string localPath;
    std::int32_t kind = SJK_RequestProjectSyncInfo;
};

enum SyncNotificationKind : std::int32_t {
    SNK_ProjectSyncInfo = 1,
    SNK_FileSyncInfos = 2,
    SNK_ProjectFileStates = 3,
    SNK_UploadStarted = 4,
    SNK_FileSynced = 5,
    SNK_DownloadStarted = 6,
    SNK_FileDownloaded = 7,
    SNK_FileImported = 8,
    SNK_RemoteFileDeleted = 9,
    SNK_FileDeleted = 10,
    SNK_LocalChangeInConflict = 11,
    // Results were thrown away while the main thread was behind, and the synchronisation starts afresh:
    // what they told (a project imported, a state changed) is to be read again from the mirror's records.
    SNK_ResultsLost = 12,
};

struct SyncNotification {
    sys::uuid_t item{};
    sys::uuid_t project{};
    std::int32_t fileType = 0;
    std::int32_t index = 0;
    std::int32_t kind = 0;
    std::int32_t conflictCount = 0;
    std::int32_t notSyncedCount = 0;
    std::int32_t totalCount = 0;
    std::uint8_t shared = 0;
    std::uint8_t owner = 0;
    std::uint8_t removal = 0;
};

struct SyncErrorNotification {
    char description[512] = {};
    sys::uuid_t item{};
    sys::uuid_t project{};
    std::int32_t fileType = 0;
    std::int32_t index = 0;
    std::int32_t code = 0;
    std::int32_t category = 0;
    std::uint8_t owner = 0;
};

enum SyncOwnershipChange : std::int32_t {
    SOC_BecameShared = 1,
    SOC_NoLongerShared = 2,
};

struct SyncOwnershipNotification {
    sys::uuid_t project{};
    std::int32_t change = 0;
    std::uint8_t owner = 0;
};

enum SyncSummaryState : std::int32_t {
    SSS_Synced = 0,
    SSS_Conflicted = 1,
    SSS_Pending = 2,
    SSS_Removed = 3,
};

struct RequestedProjectSyncInfo {
    std::vector<sys::uuid_t> conflictedItems;
    sys::uuid_t projectUuid{};
    std::int32_t notSyncedCount = 0;
    std::int32_t totalCount = 0;
    std::int32_t summary = SSS_Pending;
    bool isOwner = false;
    bool isShared = false;
};

struct RequestedFileSyncInfos {
    std::vector<sys::uuid_t> cameras;
    std::vector<std::int32_t> states;
    sys::uuid_t projectUuid{};
};

struct RequestedProjectFileStates {
    sys::uuid_t projectUuid{};
    std::int32_t projectFileState = SSS_Pending;
    std::int32_t databaseFileState = SSS_Pending;
};

// What is recorded about one synchronised file.
struct SyncFileStateRecord {
    char contentHash[kSyncContentHashLength + 1] = {};
    char pendingContentHash[kSyncContentHashLength + 1] = {};
    std::string revision;
    std::string pendingRevision;
    std::int32_t state = FSS_New;
};

struct SyncShareRequest {
    std::string folder;
    std::string memberEmail;
};

// The places of the mirror. Folder texts end with '/' except the shared-projects folder's name.
struct SyncConfiguration {
    std::string localRoot;
    std::string remoteProjectDataFolder = "/VarnethKelvara/ProjectData";
    std::string databaseFileId = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";
    std::string sharedProjectsFolder = ".shared_projects";
    std::string tempFolder = ".tmp/";
    std::string downloadsFolder = "Downloads/";
    std::string syncFileName = "dropbox.sync";
    // By SyncFileType 1 to 5.
    std::string extensions[5] = {"caproj", "devdata", "calproj", "db", "snap"};
    std::string projectFolderExtension = "project";
    // The worker's pause after a flush before it takes the jobs queued meanwhile.
    std::uint32_t flushPauseMs = 1000;
    // Uploads refused because the Dropbox account is full are tried again after this long.
    std::uint32_t fullDropboxRetryMs = 5 * 60 * 1000;
    // The most new local projects one listing of the project folders may create; the rest of an overlong
    // listing is left out and reported once as a malformed answer.
    std::int32_t newProjectsPerListing = 2000;
};

class ProjectSyncManager {
public:
    virtual ~ProjectSyncManager() {
        ownershipListener = nullptr;
        notificationListener = nullptr;
        errorListener = nullptr;
    }

    virtual void registerProjectFolder(const std::string& folder, const sys::uuid_t& project) = 0;
    virtual void unregisterProjectFolder(const std::string& folder) = 0;
    virtual void clearProjectFolders() = 0;
    virtual void startSync() = 0;
    virtual void stopSync() = 0;
    virtual bool isSyncStarted() const = 0;
    virtual void stopProjectFolderSync(const std::string& folder) = 0;
    virtual bool mountSharedFolder(const std::string& dropboxFolder) = 0;
    // Any thread.
    virtual void queueSyncJob(const SyncJob& job) = 0;
    virtual bool takeRequestedProjectSyncInfo(const sys::uuid_t& project, RequestedProjectSyncInfo& out) = 0;
    virtual bool takeRequestedFileSyncInfos(const sys::uuid_t& project, RequestedFileSyncInfos& out) = 0;
    virtual bool takeRequestedProjectFileStates(const sys::uuid_t& project,
                                                RequestedProjectFileStates& out) = 0;
    virtual void deleteProjectSyncData(const std::string& folder) = 0;
    // True when the folder's records show the project removed from Dropbox by someone else (deleted or
    // unshared there, its removal reported) and no removal of this client's own under way. Reads the
    // records without changing them or reporting anything; false when they are missing or do not read.
    virtual bool isProjectGoneFromDropbox(const std::string& folder) = 0;
    // True when the folder's records show that Dropbox holds no copy of the project's database while the
    // local one exists: it never went up, or it was deleted in Dropbox and waits to go up again. Reads the
    // records as isProjectGoneFromDropbox does; false when they are missing or do not read.
    virtual bool isDatabaseOnlyLocal(const std::string& folder) = 0;
    virtual void setAccessToken(const char* token) = 0;
    virtual bool setSyncCursor(const char* cursor, const char* folderName) = 0;
    virtual void enableTrace() = 0;
    virtual bool getFileSyncInfoById(const std::string& folder, const sys::uuid_t& item,
                                     SyncFileStateRecord& out) = 0;
    virtual bool getFileSyncInfoByPath(const std::string& folder, const std::string& file,
                                       SyncFileStateRecord& out) = 0;
    virtual void shareProjectFolder(const SyncShareRequest& request) = 0;

    // Called on the main thread only, from the manager's own result tasks.
    utils::FixedFunction<void(ProjectSyncManager*, const SyncErrorNotification&)> errorListener;
    utils::FixedFunction<void(ProjectSyncManager*, const SyncNotification&)> notificationListener;
    utils::FixedFunction<void(ProjectSyncManager*, const SyncOwnershipNotification&)> ownershipListener;
};

// Created on the main thread, to which the results go.
ProjectSyncManager* createDropboxSyncManager(utils::IHeap* heap, DropboxManager* dropbox,
                                             sys::TaskQueueManaged* mainQueue, io::IOManager* ioManager,
                                             const SyncConfiguration& configuration);
void destroyDropboxSyncManager(ProjectSyncManager* manager);
