#include "projects/projectIO/connectors/connector_dropbox.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "io/atomic_file_batch.h"
#include "io/io_manager.h"
#include "net/connectivity_manager.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/project.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "projects/projectIO/project_file.h"
#include "projects/projects_manager.h"
#include "sys/log.h"
#include "sys/task_queue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::int32_t kCdbxErrorOffline = 11;

bool cdbxIsSyncedExtension(const std::string& name) {
    static const char* const kExtensions[] = {".devdata", ".caproj", ".db", ".snap", ".calproj"};
    for (const char* extension : kExtensions) {
        const std::size_t length = std::char_traits<char>::length(extension);
        if (name.size() > length && name.compare(name.size() - length, length, extension) == 0) {
            return true;
        }
    }
    return false;
}

std::string cdbxWithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

bool cdbxEndsWith(const std::string& name, const char* suffix) {
    const std::size_t length = std::char_traits<char>::length(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

} // namespace

ConnectorDropbox::ConnectorDropbox(const AppServices& services, std::int32_t storageType,
                                   const char* relativeFolder, ProjectsManager* manager,
                                   const DropboxConnectorServices& cloud)
    : ConnectorFileSystem(services, storageType, relativeFolder, manager), cloud_(cloud) {
    (void)io_->createPrivateDirectory(root_.c_str());
    const std::string marker = root_ + kMarkerFile;
    if (std::FILE* existing = std::fopen(marker.c_str(), "rb")) {
        std::fclose(existing);
        uncleanStart_ = true;
    } else if (std::FILE* created = std::fopen(marker.c_str(), "wb")) {
        std::fclose(created);
    }
    if (cloud_.dropbox == nullptr) {
        return;
    }
    createSyncManager();
    if (cloud_.account != nullptr) {
        const DropboxUserAccountInfo* account = cloud_.account->getUserAccountInfo();
        if (account != nullptr && !account->accessToken.empty()) {
            signedIn_ = true;
            sync_->setAccessToken(account->accessToken.c_str());
        }
        (void)cloud_.account->addListener(&ConnectorDropbox::accountEventEntry, this);
    }
    if (cloud_.errors != nullptr) {
        (void)cloud_.errors->addListener(&ConnectorDropbox::cloudErrorEventEntry, this);
    }
    if (cloud_.connectivity != nullptr) {
        (void)cloud_.connectivity->subscribe(&ConnectorDropbox::connectivityEventEntry, this);
    }
    subscribeNotifications();
}

ConnectorDropbox::~ConnectorDropbox() {
    if (sync_ != nullptr) {
        if (sync_->isSyncStarted()) {
            sync_->stopSync();
        }
        destroyDropboxSyncManager(sync_);
        sync_ = nullptr;
    }
    if (cloud_.account != nullptr) {
        cloud_.account->removeListener(&ConnectorDropbox::accountEventEntry, this);
    }
    if (cloud_.errors != nullptr) {
        cloud_.errors->removeListener(&ConnectorDropbox::cloudErrorEventEntry, this);
    }
    if (cloud_.connectivity != nullptr) {
        cloud_.connectivity->unsubscribe(&ConnectorDropbox::connectivityEventEntry, this);
    }
    if (cloud_.notifications != nullptr) {
        cloud_.notifications->removeObserver(this);
    }
    // A clean end: the next start trusts the records of every project.
    if (io_->isDirectory(root_.c_str())) {
        (void)io_->deleteFileAtPath((root_ + kMarkerFile).c_str());
    }
}

void ConnectorDropbox::createSyncManager() {
    SyncConfiguration configuration;
    configuration.localRoot = root_;
    configuration.databaseFileId = kDatabaseId;
    configuration.sharedProjectsFolder = kSharedFolder;
    sys::TaskQueueManaged* mainQueue =
        services_.mainQueue != nullptr ? services_.mainQueue : sys::mainTaskQueue();
    sync_ = createDropboxSyncManager(heap_, cloud_.dropbox, mainQueue, io_, configuration);
    sync_->notificationListener = [this](ProjectSyncManager*, const SyncNotification& notice) {
        onSyncNotification(notice);
    };
    sync_->errorListener = [this](ProjectSyncManager*, const SyncErrorNotification& error) {
        onSyncError(error);
    };
    sync_->ownershipListener = [this](ProjectSyncManager*, const SyncOwnershipNotification& record) {
        onFolderOwnershipChanged(record);
    };
}

bool ConnectorDropbox::loadProjects() {
    KV_ASSERT_OWNER_THREAD(thread_);
    dropHalfRemovedMirrors(root_);
    dropHalfRemovedMirrors(root_ + kSharedFolder + "/");
    const bool own = loadProjectsIn(root_);
    const bool shared = loadProjectsIn(root_ + kSharedFolder + "/");
    if (sync_ != nullptr && !summariesReceived_ && waitingProjects_.empty()) {
        if (signedIn_) {
            summariesReceived_ = true;
            resumeSync();
        } else {
            removeAllLocalProjects();
            summariesReceived_ = true;
        }
    }
    return own || shared;
}

bool ConnectorDropbox::listsProjectRead(std::int32_t status, const std::string& path) {
    return isListableRead(status, path);
}

bool ConnectorDropbox::isListableRead(std::int32_t status, const std::string& path) {
    if (status == 0 || status == project::kInfoNewerVersion) {
        return true;
    }
    // A project file not here yet is the usual state of a project still coming down: nothing to say.
    if (status < 0) {
        return false;
    }
    const std::string line = "Dropbox project not listed: its project file " + path +
                             " cannot be read (fault bits " + std::to_string(status) + ")\n";
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
    return false;
}

void ConnectorDropbox::onProjectInfoRead(ProjectInfo& info) {
    if (sync_ == nullptr) {
        return;
    }
    sync_->registerProjectFolder(info.projectDirectoryPathAbs, info.id);
    // Deleted by the installer before the program ended: listed as being removed, its removal queued again
    // (the sync carries it on whenever it resumes the folder), and the start does not wait for it.
    if (isBeingDeleted(info.projectDirectoryPathAbs)) {
        info.syncStatus = CSS_Removing;
        queueJob(info.projectDirectoryPathAbs, SJK_RemoveProjectFolder);
        return;
    }
    // A project file of a newer version is listed and synchronised like any other; the start waits only
    // for the summaries of projects read without a load error.
    if (summariesReceived_ || info.loadStatus != 0) {
        queueJob(info.projectDirectoryPathAbs, SJK_RequestProjectSyncInfo);
        return;
    }
    info.syncStatus = CSS_Waiting;
    if (std::find(waitingProjects_.begin(), waitingProjects_.end(), info.id) == waitingProjects_.end()) {
        waitingProjects_.push_back(info.id);
    }
    queueJob(info.projectDirectoryPathAbs,
             uncleanStart_ ? SJK_VerifyProjectSyncInfo : SJK_RequestProjectSyncInfo);
    if (uncleanStart_) {
        queueUploadsLostAtTheEnd(info.projectDirectoryPathAbs);
    }
}

// The program ended without warning: uploads still waiting in the sync manager's queue were lost with it,
// and their files never reached the records. The verification finds the project and camera files among
// them; snapshots and the database are this store's to hand over again, by the rules of adoptProject.
void ConnectorDropbox::queueUploadsLostAtTheEnd(const std::string& folder) {
    struct stat entry {};
    // Without records the verification reports them lost, and the project is fetched afresh.
    if (::stat((folder + kSyncFileName).c_str(), &entry) != 0) {
        return;
    }
    forEachEntry(folder, [&](const char* name) {
        const std::string path = folder + name;
        const CloudFileName file = project::cloudFileNameFromFilePath(path.c_str());
        SyncFileStateRecord record;
        if ((file.fileType == CloudFileName::FIT_KeyFile || isSnapshotToSync(folder, file)) &&
            cdbxIsSyncedExtension(name) && !sync_->getFileSyncInfoByPath(folder, path, record)) {
            queueJob(path, SJK_UploadFile);
        }
    });
}

// A snapshot goes up only with a finished camera whose data file reads.
bool ConnectorDropbox::isSnapshotToSync(const std::string& folder, const CloudFileName& file) {
    project::Device camera;
    return file.fileType == CloudFileName::FIT_Snapshot &&
           readDevicePublicRecord(folder + project::itemFileName(CloudFileName::FIT_DeviceData, file.id, 0),
                                  camera) &&
           camera.commissioningState == 1;
}

std::int32_t ConnectorDropbox::adoptProject(ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::int32_t result = ConnectorFileSystem::adoptProject(info);
    if (result != 0 || sync_ == nullptr) {
        return result;
    }
    const std::string& folder = info.projectDirectoryPathAbs;
    info.storageType = storageType_;
    info.syncStatus = projectCloudState(info.id, 1);
    info.shareState = CSH_Own;
    sync_->registerProjectFolder(folder, info.id);
    forEachEntry(folder, [&](const char* name) {
        if (!cdbxIsSyncedExtension(name)) {
            return;
        }
        const std::string path = folder + name;
        const CloudFileName file = project::cloudFileNameFromFilePath(path.c_str());
        if (file.fileType != CloudFileName::FIT_Snapshot || isSnapshotToSync(folder, file)) {
            queueJob(path, SJK_UploadFile);
        }
    });
    reportProjectState(info);
    return 0;
}

std::int32_t ConnectorDropbox::requestMove(ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sync_ == nullptr) {
        return ConnectorFileSystem::requestMove(info);
    }
    std::erase_if(leavingProjects_, [&](const ProjectInfo& entry) { return entry.id == info.id; });
    leavingProjects_.push_back(info);
    queueJob(info.projectDirectoryPathAbs, SJK_MarkProjectRemoved);
    if (cloud_.errors != nullptr && cloud_.errors->hasErrorWithCode(kCdbxErrorOffline)) {
        return 1;
    }
    if (const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(info.id) : nullptr) {
        ProjectInfo leaving = *known;
        leaving.storageType = storageType_;
        leaving.connector = this;
        leaving.syncStatus = CSS_Removing;
        reportProjectState(leaving);
    }
    return 0;
}

void ConnectorDropbox::onProjectSaved(const char* projectPath, const char* keyPath, const ProjectInfo& info) {
    if (sync_ == nullptr) {
        return;
    }
    sync_->registerProjectFolder(info.projectDirectoryPathAbs, info.id);
    queueJob(projectPath, SJK_UploadFile);
    queueJob(keyPath, SJK_UploadFile);
}

void ConnectorDropbox::answerRemoteProjectAction(const ProjectInfo& info, std::int32_t answer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    constexpr std::int32_t kAnswerProjectClosed = 2;
    const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(info.id) : nullptr;
    // Only a project still kept unsynchronised after its deletion elsewhere leaves: one whose folder was
    // created in Dropbox again meanwhile synchronises again and stays.
    if (answer != kAnswerProjectClosed || known == nullptr || known->connector != this ||
        known->syncStatus != CSS_NotSynced) {
        return;
    }
    ProjectInfo leaving = *known;
    leaving.storageType = project::PST_FileSystem;
    (void)requestMove(leaving);
}

// Opening a project forgets the records of projects leaving Dropbox: a removal confirmed later takes the
// project's current record instead, and still moves it to the local projects.
void ConnectorDropbox::onProjectLoaded(project::Project& project) {
    leavingProjects_.clear();
    if (sync_ == nullptr) {
        return;
    }
    queueJob(project.info_.projectDirectoryPathAbs, SJK_RequestFileSyncInfos);
    // A project of this store that is not synchronised was deleted in Dropbox and kept here until its user
    // decides: its summary reports the deletion again, so that the open project asks.
    if (const ProjectInfo* known = manager_ != nullptr ? manager_->findProject(project.info_.id) : nullptr;
        known != nullptr && known->connector == this && known->syncStatus == CSS_NotSynced) {
        queueJob(project.info_.projectDirectoryPathAbs, SJK_RequestProjectSyncInfo);
    }
}

void ConnectorDropbox::onItemFileWritten(const ProjectInfo& info, const char* path) {
    if (sync_ == nullptr) {
        return;
    }
    const CloudFileName name = project::cloudFileNameFromFilePath(path);
    if (name.fileType == CloudFileName::FIT_NotSupported || name.fileType == CloudFileName::FIT_Jpeg) {
        return;
    }
    if (name.fileType != CloudFileName::FIT_Project && name.fileType != CloudFileName::FIT_KeyFile) {
        reportDeviceState(info.id, name.id, CSS_Syncing);
    }
    queueJob(path, SJK_UploadFile);
}

void ConnectorDropbox::onItemFileDeleted(const ProjectInfo& info, const char* path, std::int32_t) {
    if (sync_ == nullptr) {
        return;
    }
    const std::string file = path;
    const std::string name = file.substr(file.rfind('/') + 1);
    (void)io_->deleteFileAtPath((downloadsFolderOf(info.projectDirectoryPathAbs) + name).c_str());
    queueJob(file, SJK_StartFileDeletion);
}

// 0 lets the caller delete the local folder now; 1 keeps it until Dropbox confirms the removal.
std::int32_t ConnectorDropbox::onBeforeDeleteProject(const ProjectInfo& info, std::uint8_t) {
    if (sync_ == nullptr) {
        return 0;
    }
    const std::string& folder = info.projectDirectoryPathAbs;
    if (hasCloudError(info.id, 4) || hasCloudError(info.id, 5) || hasCloudError(info.id, 6)) {
        sync_->unregisterProjectFolder(folder);
        sync_->deleteProjectSyncData(folder);
        return 0;
    }
    if (info.shareState != CSH_SharedWithMe && info.syncStatus != CSS_Removing) {
        markBeingDeleted(folder);
        queueJob(folder, SJK_RemoveProjectFolder);
        if (cloud_.errors == nullptr || !cloud_.errors->hasErrorWithCode(kCdbxErrorOffline)) {
            ProjectInfo changed = info;
            changed.syncStatus = CSS_Removing;
            reportProjectState(changed);
        }
        return 1;
    }
    sync_->unregisterProjectFolder(folder);
    return 0;
}

// Written and flushed to the disk with its folder before the removal is queued, so that no restart, nor a
// power cut, finds the project an ordinary one. A marker that cannot be written leaves the removal to this
// run alone; it is said in the log.
void ConnectorDropbox::markBeingDeleted(const std::string& folder) {
    const std::string marker = folder + kProjectDeletionMarkerName;
    io::AtomicFileBatch batch(nullptr, io::AtomicFileBatch::Sweep::kNone);
    if (batch.failed(batch.add(marker, "", 0)) || !batch.commit()) {
        const std::string line = "Dropbox project deletion not recorded: " + marker + " cannot be written\n";
        sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
    }
}

bool ConnectorDropbox::isBeingDeleted(const std::string& folder) const {
    struct stat entry {};
    return ::stat((folder + kProjectDeletionMarkerName).c_str(), &entry) == 0;
}

void ConnectorDropbox::resumeSync() {
    KV_ASSERT_OWNER_THREAD(thread_);
    notPaused_ = true;
    if (sync_ != nullptr && signedIn_ && summariesReceived_ && !sync_->isSyncStarted()) {
        sync_->startSync();
    }
}

void ConnectorDropbox::pauseSync() {
    KV_ASSERT_OWNER_THREAD(thread_);
    notPaused_ = false;
    if (sync_ != nullptr && sync_->isSyncStarted()) {
        sync_->stopSync();
    }
}

void ConnectorDropbox::queueJob(const std::string& path, std::int32_t kind) {
    if (sync_ != nullptr) {
        sync_->queueSyncJob({path, kind});
    }
}

void ConnectorDropbox::finishFirstSummary(const sys::uuid_t& projectId) {
    if (summariesReceived_) {
        return;
    }
    waitingProjects_.erase(std::remove(waitingProjects_.begin(), waitingProjects_.end(), projectId),
                           waitingProjects_.end());
    if (waitingProjects_.empty()) {
        summariesReceived_ = true;
        if (notPaused_) {
            resumeSync();
        }
    }
}

std::string ConnectorDropbox::ownFolderOf(const sys::uuid_t& projectId) const {
    return root_ + project::uuidText(projectId) + ".project/";
}

std::string ConnectorDropbox::sharedFolderOf(const sys::uuid_t& projectId) const {
    return root_ + kSharedFolder + "/" + project::uuidText(projectId) + ".project/";
}

// The folder of a listed project, else the own folder when it exists, else the shared one.
std::string ConnectorDropbox::mirrorFolderOf(const sys::uuid_t& projectId) const {
    const ProjectInfo* info = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    if (info != nullptr && info->connector == this) {
        return info->projectDirectoryPathAbs;
    }
    const std::string own = ownFolderOf(projectId);
    return io_->isDirectory(own.c_str()) ? own : sharedFolderOf(projectId);
}

std::string ConnectorDropbox::downloadsFolderOf(const std::string& folder) const {
    return folder + ".tmp/Downloads/";
}

// The records go first (the sync manager waits for a flush working on them to end), then the folder is
// renamed within its parent (one step that a kill cannot cut in two) to a name no start lists, and deleted
// under that name. A program ended in the middle leaves a folder still marked without records, or a
// leftover, both of which the next start deletes (dropHalfRemovedMirrors), never a marked folder that lost
// its marker and kept some files and its records. A folder that cannot be renamed is deleted as it is.
void ConnectorDropbox::removeProjectMirror(const std::string& folder) {
    if (sync_ != nullptr) {
        sync_->stopProjectFolderSync(folder);
        sync_->unregisterProjectFolder(folder);
        sync_->deleteProjectSyncData(folder);
    }
    discardMirrorFolder(folder);
}

// The folder is renamed within its parent to a name no start lists, then deleted under that name: a program
// ended in the middle leaves a leftover that the next start deletes (dropHalfRemovedMirrors), never half of
// a folder that loads as a project. A folder that cannot be renamed is deleted as it is.
void ConnectorDropbox::discardMirrorFolder(const std::string& folder) {
    const std::string renamed = cdbxWithoutTrailingSlashes(folder);
    const std::string leftover = renamed + kRemovedMirrorSuffix;
    // What an earlier removal of a folder of this name left would be in the way of the rename.
    if (io_->isDirectory(leftover.c_str())) {
        (void)io_->deleteDirectory(leftover.c_str());
    }
    const bool moved =
        io_->isDirectory(folder.c_str()) && io_->moveFileAtPath(renamed.c_str(), leftover.c_str());
    (void)io_->deleteDirectory(moved ? leftover.c_str() : folder.c_str());
}

// What removals cut off by the program's end left in `folderRoot` goes before the projects are read: a
// renamed folder, and a folder still marked deleted whose records are gone. The records of a deleted
// project go only once Dropbox confirmed its removal, so nothing of it is left to remove there, and the
// sync, which finds no records, would never end the removal queued again.
void ConnectorDropbox::dropHalfRemovedMirrors(const std::string& folderRoot) {
    std::vector<std::string> leftovers;
    std::vector<std::string> removed;
    forEachEntry(folderRoot, [&](const char* entry) {
        const std::string path = folderRoot + entry;
        if (!io_->isDirectory(path.c_str())) {
            return;
        }
        struct stat records {};
        if (cdbxEndsWith(entry, kRemovedMirrorSuffix)) {
            leftovers.push_back(path);
        } else if (isBeingDeleted(path + "/") &&
                   ::stat((path + "/" + kSyncFileName).c_str(), &records) != 0) {
            removed.push_back(path + "/");
        }
    });
    for (const std::string& path : leftovers) {
        (void)io_->deleteDirectory(path.c_str());
    }
    for (const std::string& folder : removed) {
        removeProjectMirror(folder);
    }
}

// Sign-in, sign-out, and a start while signed out: the mirrors are fetched afresh for the account that
// signs in next.
void ConnectorDropbox::removeAllLocalProjects() {
    if (sync_ != nullptr && sync_->isSyncStarted()) {
        sync_->stopSync();
    }
    std::vector<ProjectInfo> leaving;
    const std::int32_t count = manager_ != nullptr ? manager_->getProjectCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ProjectInfo* info = manager_->getProjectAt(i);
        if (info != nullptr && info->connector == this) {
            leaving.push_back(*info);
        }
    }
    // A project with changes that never reached Dropbox exists nowhere else: it moves to the local
    // projects instead, and one the local projects cannot take stays here, no longer synchronised.
    bool keptHere = false;
    for (ProjectInfo& info : leaving) {
        // A project the installer deleted goes, whatever it holds.
        if (!isBeingDeleted(info.projectDirectoryPathAbs) &&
            holdsChangesOnlyHere(info.projectDirectoryPathAbs)) {
            keptHere = !moveToLocalProjects(info, project::PST_FileSystem) || keptHere;
            continue;
        }
        info.syncStatus = CSS_Removing;
        reportProject(info);
        // The synchronisation is stopped and forgets every folder below: the records go with the folder.
        discardMirrorFolder(info.projectDirectoryPathAbs);
        if (onProjectRemoved) {
            onProjectRemoved(info.id, 0);
        }
    }
    if (sync_ != nullptr) {
        sync_->clearProjectFolders();
    }
    if (!keptHere) {
        (void)io_->deleteDirectory(root_.c_str());
        (void)io_->createPrivateDirectory(root_.c_str());
    }
    if (std::FILE* created = std::fopen((root_ + kMarkerFile).c_str(), "wb")) {
        std::fclose(created);
    }
    waitingProjects_.clear();
}

// True when a file of the project's folder is not in Dropbox as it is here: never recorded as
// synchronised, waiting to go up, in conflict, or changed since its last upload.
bool ConnectorDropbox::holdsChangesOnlyHere(const std::string& folder) {
    if (sync_ == nullptr || cloud_.dropbox == nullptr) {
        return false;
    }
    bool changed = false;
    forEachEntry(folder, [&](const char* name) {
        const std::string path = folder + name;
        if (changed || !cdbxIsSyncedExtension(path) || io_->isDirectory(path.c_str())) {
            return;
        }
        SyncFileStateRecord record;
        if (!sync_->getFileSyncInfoByPath(folder, path, record) || record.state != FSS_Synced) {
            changed = true;
            return;
        }
        char hash[DROPBOX_MAX_CONTENT_HASH_LEN] = {};
        changed = !cloud_.dropbox->computeContentHash(path.c_str(), hash, sizeof(hash)) ||
                  std::strcmp(hash, record.contentHash) != 0;
    });
    return changed;
}

// Moves the project with every file it holds to the store of that type, free of sync records, and tells the
// project screens; false when the local projects could not take it.
bool ConnectorDropbox::moveToLocalProjects(ProjectInfo record, std::int32_t storageType) {
    const sys::uuid_t projectId = record.id;
    const std::string folder = record.projectDirectoryPathAbs;
    record.storageType = storageType;
    record.connector = this;
    record.syncStatus = CSS_NotSynced;
    record.shareState = CSH_None;
    record.syncPendingCount = 0;
    record.syncItemCount = 0;
    if (sync_ != nullptr) {
        sync_->stopProjectFolderSync(folder);
        sync_->unregisterProjectFolder(folder);
        sync_->deleteProjectSyncData(folder);
    }
    std::vector<ItemSyncStateRecord> cameras;
    forEachEntry(folder, [&](const char* name) {
        const CloudFileName file = project::cloudFileNameFromFilePath((folder + name).c_str());
        if (file.fileType == CloudFileName::FIT_DeviceData) {
            cameras.push_back({projectId, file.id, CSS_NotSynced});
        }
    });
    if (onMoveRequested) {
        onMoveRequested(record);
    }
    const ProjectInfo* after = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    if (after == nullptr || after->connector == this) {
        return false;
    }
    if (onItemSyncStatesChanged && !cameras.empty()) {
        onItemSyncStatesChanged(cameras);
    }
    ProjectInfo moved = *after;
    postNotification(NID_CloudProjectRefreshed, &moved);
    postNotification(NID_CloudProjectStateChanged, &moved);
    return true;
}

// A camera's data file takes its snapshots and calibration projects with it.
void ConnectorDropbox::deleteFileLocally(const std::string& folder, const std::string& path) {
    const CloudFileName name = project::cloudFileNameFromFilePath(path.c_str());
    std::vector<std::string> doomed;
    switch (name.fileType) {
    case CloudFileName::FIT_DeviceData:
        doomed.push_back(path);
        forEachEntry(folder, [&](const char* entry) {
            const CloudFileName other = project::cloudFileNameFromFilePath(entry);
            if (other.id == name.id && (other.fileType == CloudFileName::FIT_Snapshot ||
                                        other.fileType == CloudFileName::FIT_CalibrationProject)) {
                doomed.push_back(folder + entry);
            }
        });
        break;
    case CloudFileName::FIT_Snapshot:
    case CloudFileName::FIT_CalibrationProject:
        doomed.push_back(path);
        break;
    default:
        // The project file and the database go only with their project.
        return;
    }
    for (const std::string& file : doomed) {
        (void)io_->deleteFileAtPath(file.c_str());
        queueJob(file, SJK_FinishFileDeletion);
    }
}

void ConnectorDropbox::moveDownloadedFile(const std::string& folder, const std::string& name) {
    const std::string from = downloadsFolderOf(folder) + name;
    const std::string to = folder + name;
    if (io_->moveFileAtPath(from.c_str(), to.c_str())) {
        queueJob(to, SJK_FileImported);
    }
}

void ConnectorDropbox::redownloadProject(const sys::uuid_t& projectId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const ProjectInfo* info = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    if (info == nullptr || info->connector != this || sync_ == nullptr) {
        return;
    }
    const std::string folder = info->projectDirectoryPathAbs;
    const sys::uuid_t id = info->id;
    // Dropbox no longer has a project removed there (deleted or unshared): nothing would come back, so its
    // local copy stays whole, unsynchronised, until its user decides.
    if (sync_->isProjectGoneFromDropbox(folder)) {
        keepRemovedProject(*info);
        return;
    }
    // Dropbox holds no copy of the project's database (it never went up, or it was deleted there and goes
    // up again): a fresh download would come without it. The local copy stays whole and synchronising, and
    // the screens hear its state.
    if (sync_->isDatabaseOnlyLocal(folder)) {
        queueJob(folder, SJK_RequestProjectSyncInfo);
        return;
    }
    removeProjectMirror(folder);
    if (!io_->isDirectory(folder.c_str()) && onProjectRemoved) {
        onProjectRemoved(id, 0);
    }
    queueJob(folder, SJK_ObserveCloudFolder);
}

void ConnectorDropbox::reportProject(ProjectInfo info) {
    if (onProjectInfoChanged) {
        onProjectInfoChanged(info);
    }
}

void ConnectorDropbox::reportProjectState(ProjectInfo info) {
    reportProject(info);
    postNotification(NID_CloudProjectStateChanged, &info);
}

void ConnectorDropbox::refreshProjectState(ProjectInfo info) {
    if (info.syncStatus == CSS_Syncing || info.syncStatus == CSS_Synced || info.syncStatus == CSS_Error) {
        info.syncStatus = projectCloudState(info.id, info.syncPendingCount);
        reportProject(info);
    }
    postNotification(NID_CloudProjectStateChanged, &info);
}

bool ConnectorDropbox::hasCloudError(const sys::uuid_t& projectId, std::int32_t code) const {
    return cloud_.errors != nullptr && cloud_.errors->hasProjectErrorWithCode(projectId, code);
}

std::uint8_t ConnectorDropbox::projectCloudState(const sys::uuid_t& projectId, std::int32_t pending) const {
    if (cloud_.errors != nullptr && (cloud_.errors->countProjectErrors(projectId) > 0 ||
                                     cloud_.errors->hasSyncBlockingErrors(sys::uuid_t{}))) {
        return CSS_Error;
    }
    return pending == 0 ? CSS_Synced : CSS_Syncing;
}

void ConnectorDropbox::reportDeviceState(const sys::uuid_t& projectId, const sys::uuid_t& deviceId,
                                         std::int32_t state) {
    if (manager_ == nullptr || !manager_->isCurrentProject(projectId) || !onItemSyncStateChanged) {
        return;
    }
    if (cloud_.errors != nullptr && (cloud_.errors->countProjectErrors(sys::uuid_t{}) > 0 ||
                                     cloud_.errors->hasSyncBlockingErrors(projectId) ||
                                     cloud_.errors->hasItemErrors(projectId, deviceId))) {
        state = CSS_Error;
    }
    onItemSyncStateChanged({projectId, deviceId, state});
}

void ConnectorDropbox::accountEventEntry(void* self, const DropboxAccountEvent* event) {
    KV_ASSERT_OWNER_THREAD(static_cast<const ConnectorDropbox*>(self)->thread_);
    if (event != nullptr) {
        static_cast<ConnectorDropbox*>(self)->onAccountEvent(*event);
    }
}

void ConnectorDropbox::cloudErrorEventEntry(void* self, const CloudErrorEvent* event) {
    KV_ASSERT_OWNER_THREAD(static_cast<const ConnectorDropbox*>(self)->thread_);
    if (event != nullptr) {
        static_cast<ConnectorDropbox*>(self)->onCloudErrorEvent(*event);
    }
}

void ConnectorDropbox::connectivityEventEntry(void* self, const net::ConnectivityEvent* event) {
    KV_ASSERT_OWNER_THREAD(static_cast<const ConnectorDropbox*>(self)->thread_);
    if (event != nullptr) {
        static_cast<ConnectorDropbox*>(self)->onConnectivityEvent(*event);
    }
}

// Sign-in, sign-out and renewed tokens.
void ConnectorDropbox::onAccountEvent(const DropboxAccountEvent& event) {
    if (event.kind != 0 || sync_ == nullptr || cloud_.account == nullptr) {
        return;
    }
    const DropboxUserAccountInfo* account = cloud_.account->getUserAccountInfo();
    const char* token = account != nullptr ? account->accessToken.c_str() : "";
    switch (event.state) {
    case 8: // connected
        // A repeated report of the same sign-in keeps the mirrors.
        if (!signedIn_) {
            removeAllLocalProjects();
            summariesReceived_ = true;
        }
        signedIn_ = true;
        sync_->setAccessToken(token);
        resumeSync();
        break;
    case 4: // disconnected
        sync_->setAccessToken("");
        if (signedIn_) {
            signedIn_ = false;
            removeAllLocalProjects();
        }
        if (sync_->isSyncStarted()) {
            sync_->stopSync();
        }
        break;
    case 1: // new tokens
        if (signedIn_) {
            sync_->setAccessToken(token);
        }
        break;
    default:
        break;
    }
}

void ConnectorDropbox::onConnectivityEvent(const net::ConnectivityEvent& event) {
    if (event.kind != net::kConnectivityEventStatusChanged || sync_ == nullptr) {
        return;
    }
    if (event.status == net::kConnectivityDisconnected || event.status == net::kConnectivityLocalNetwork) {
        // The system has no way to the Internet: the synchronisation waits with the offline error, which
        // the network's return removes. (A single failed request no longer says so: it is sent again.)
        if (signedIn_ && (cloud_.errors == nullptr || !cloud_.errors->hasErrorWithCode(kCdbxErrorOffline))) {
            SyncErrorNotification offline;
            offline.code = kCdbxErrorOffline;
            offline.category = cloudErrorCategoryForJob(EDJ_Sync);
            onSyncError(offline);
        }
        return;
    }
    if (event.status != net::kConnectivityInternet) {
        return;
    }
    if (cloud_.errors != nullptr && cloud_.errors->hasErrorWithCode(kCdbxErrorOffline)) {
        // Removing the error resumes the synchronisation.
        cloud_.errors->removeProjectErrorsWithCode(sys::uuid_t{}, kCdbxErrorOffline);
        return;
    }
    resumeSync();
}

project::RemoteActionResolver ConnectorDropbox::conflictResolver(const sys::uuid_t& projectId) {
    // The project model answers with the project's id in the first place; the camera is always the
    // record's own.
    return [this, projectId](const sys::uuid_t& deviceId, const project::Device& device,
                             project::EFileRemoteAction action) {
        const sys::uuid_t camera = deviceId == projectId ? device.id : deviceId;
        resolveFileConflict(projectId, camera, static_cast<std::int32_t>(action));
    };
}

// The user's choice for a camera whose data file changed on both sides or was deleted in Dropbox.
void ConnectorDropbox::resolveFileConflict(const sys::uuid_t& projectId, const sys::uuid_t& deviceId,
                                           std::int32_t resolution) {
    const ProjectInfo* info = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    if (sync_ == nullptr || info == nullptr || deviceId == projectId) {
        return;
    }
    const std::string folder = info->projectDirectoryPathAbs;
    const std::string name = project::itemFileName(CloudFileName::FIT_DeviceData, deviceId, 0);
    const std::string path = folder + name;
    switch (resolution) {
    case 2:
        queueJob(path, SJK_FinishFileDeletion);
        break;
    case 5:
        queueJob(path, SJK_MarkFileConflicted);
        break;
    case 6:
        if (cloud_.errors != nullptr && !cloud_.errors->hasItemErrorWithCode(projectId, deviceId, 15)) {
            ProjectInfo changed = *info;
            changed.syncStatus = CSS_Error;
            reportProject(changed);
            CloudErrorEntry entry;
            entry.path = downloadsFolderOf(folder) + name;
            entry.code = 15;
            entry.category = 2;
            entry.projUUID = projectId;
            entry.itemUUID = deviceId;
            entry.owner = ownerTag();
            cloud_.errors->addError(entry);
        }
        reportDeviceState(projectId, deviceId, CSS_Error);
        break;
    case 7:
    case 10:
        if (cloud_.errors != nullptr) {
            cloud_.errors->removeItemError(projectId, deviceId, 15);
        }
        moveDownloadedFile(folder, name);
        break;
    case 9:
        if (cloud_.errors != nullptr) {
            cloud_.errors->removeItemError(projectId, deviceId, 15);
        }
        queueJob(path, SJK_MarkFileSynced);
        queueJob(path, SJK_UploadFile);
        break;
    default:
        break;
    }
}
