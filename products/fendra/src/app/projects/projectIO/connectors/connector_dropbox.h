#pragma once

#include "fendra_fwd.h"
#include "net/net_fwd.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <vector>

// The cloud services the Dropbox store works with; none owned. Without a Dropbox manager the store keeps
// its projects like a local folder and synchronises nothing.
struct DropboxConnectorServices {
    DropboxManager* dropbox = nullptr;
    DropboxAccountManager* account = nullptr;
    CloudErrorManager* errors = nullptr;
    net::ConnectivityManager* connectivity = nullptr;
    // Project screens ask through it for a project's state, its file states and a fresh download, and
    // hear the answers.
    NotificationsManager* notifications = nullptr;
};

// Cloud states of a project or a device (ProjectInfo::syncStatus, the device state records).
enum ECloudSyncStateValue : std::uint8_t {
    CSS_NotSynced = 0,
    CSS_Waiting = 1,
    CSS_Syncing = 2,
    CSS_Synced = 3,
    CSS_Error = 4,
    CSS_Removing = 5,
};

// Sharing states of a project (ProjectInfo::shareState).
enum CloudShareStateValue : std::uint8_t {
    CSH_None = 0,
    CSH_Own = 1,
    CSH_OwnShared = 2,
    CSH_SharedWithMe = 3,
};

// The Dropbox store: projects kept in "projects/dropbox/" (own projects) and its ".shared_projects/"
// folder (projects other users share), read and written as the local store does, and kept in step with
// "/VarnethKelvara/ProjectData" by the project sync manager this store owns. Every write or deletion of a
// project file becomes a sync job; the sync manager's results become changes of the project list, cloud
// states of projects and cameras and cloud errors.
//
// The synchronisation runs only while the user is signed in, nothing paused it, and the first summary of
// every project found at start has come back (so that a project damaged since the last run is known before
// anything is transferred).
//
// A marker file "dropbox.acvf" lies in the root while a store exists: found at start, the last run ended
// without closing the store, and each project's records are verified against its files.
//
// Main thread only.
class ConnectorDropbox final : public ConnectorFileSystem {
public:
    static constexpr char kMarkerFile[] = "dropbox.acvf";
    static constexpr char kSharedFolder[] = ".shared_projects";
    // Added to the name of a project folder on its way out: no start lists a folder so named, and each
    // start deletes what a removal cut off by the program's end left of one.
    static constexpr char kRemovedMirrorSuffix[] = ".removed";
    // The fixed id of the project database file, the same in every project.
    static constexpr char kDatabaseId[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";

    ConnectorDropbox(const AppServices& services, std::int32_t storageType, const char* relativeFolder,
                     ProjectsManager* manager, const DropboxConnectorServices& cloud);
    ~ConnectorDropbox() override;
    ConnectorDropbox(const ConnectorDropbox&) = delete;
    ConnectorDropbox& operator=(const ConnectorDropbox&) = delete;

    bool loadProjects() override;
    // Moves the project folder in, then hands every project file to the synchronisation.
    std::int32_t adoptProject(ProjectInfo& info) override;
    // Switches the project's synchronisation off: it leaves Dropbox first, and its folder moves to the
    // local store once Dropbox confirms the removal. Refused (1) while Dropbox cannot be reached; the
    // removal is still queued and runs when the synchronisation does.
    std::int32_t requestMove(ProjectInfo& info) override;
    // The user saw that the project was deleted in Dropbox and closed it (answer 2): the project leaves
    // this store for the local projects with every file it holds, as a switch-off moves it.
    void answerRemoteProjectAction(const ProjectInfo& info, std::int32_t answer) override;

    // Null without a Dropbox manager.
    ProjectSyncManager* syncManager() const { return sync_; }
    bool isSignedIn() const { return signedIn_; }
    bool uncleanStart() const { return uncleanStart_; }
    void resumeSync();
    void pauseSync();
    // Drops the local copy of a project and fetches it afresh. A project that its records show removed
    // from Dropbox keeps its copy and is reported removed again instead.
    void redownloadProject(const sys::uuid_t& projectId);

protected:
    void onProjectSaved(const char* projectPath, const char* keyPath, const ProjectInfo& info) override;
    void onProjectLoaded(project::Project& project) override;
    std::int32_t onBeforeDeleteProject(const ProjectInfo& info, std::uint8_t flag) override;
    void onProjectInfoRead(ProjectInfo& info) override;
    bool listsProjectRead(std::int32_t status, const std::string& path) override;
    void onItemFileWritten(const ProjectInfo& info, const char* path) override;
    void onItemFileDeleted(const ProjectInfo& info, const char* path, std::int32_t fileType) override;

private:
    // Lifecycle and jobs.
    void createSyncManager();
    // A project file gives a record to list when it was read without fault or is only of a newer version;
    // any other result is logged with the file's path and the project stays out of the list.
    static bool isListableRead(std::int32_t status, const std::string& path);
    void queueJob(const std::string& path, std::int32_t kind);
    void queueUploadsLostAtTheEnd(const std::string& folder);
    bool isSnapshotToSync(const std::string& folder, const CloudFileName& file);
    void finishFirstSummary(const sys::uuid_t& projectId);
    std::string ownFolderOf(const sys::uuid_t& projectId) const;
    std::string sharedFolderOf(const sys::uuid_t& projectId) const;
    std::string mirrorFolderOf(const sys::uuid_t& projectId) const;
    std::string downloadsFolderOf(const std::string& folder) const;
    void removeProjectMirror(const std::string& folder);
    void discardMirrorFolder(const std::string& folder);
    void dropHalfRemovedMirrors(const std::string& folderRoot);
    // The deletion marker of a project the installer deleted (kProjectDeletionMarkerName).
    void markBeingDeleted(const std::string& folder);
    bool isBeingDeleted(const std::string& folder) const;
    void removeAllLocalProjects();
    bool holdsChangesOnlyHere(const std::string& folder);
    bool moveToLocalProjects(ProjectInfo record, std::int32_t storageType);
    void deleteFileLocally(const std::string& folder, const std::string& path);
    void moveDownloadedFile(const std::string& folder, const std::string& name);

    // Reactions to the sync manager (connector_dropbox_events.cpp).
    void onSyncNotification(const SyncNotification& notice);
    void onSyncError(const SyncErrorNotification& error);
    void onFolderOwnershipChanged(const SyncOwnershipNotification& record);
    void onProjectSyncInfo(const SyncNotification& notice);
    void readMirrorStatesAgain();
    void onFileSyncInfos(const sys::uuid_t& projectId);
    void onFileImported(const SyncNotification& notice);
    void onRemoteFileDeleted(const SyncNotification& notice);
    void updateProjectFromSync(const SyncNotification& notice);
    void importProject(const SyncNotification& notice);
    void applyDownloadedFile(const SyncNotification& notice, std::int32_t mode);
    void finishCloudRemoval(const sys::uuid_t& projectId, bool owner, bool removal);
    void keepRemovedProject(ProjectInfo info);
    void finishRelease(const ProjectInfo& known);
    void addSyncError(const SyncErrorNotification& error);
    void reportProjectConflict(const sys::uuid_t& projectId, const std::string& downloadedFile);
    bool clearRateLimitErrors();
    void refreshAllProjectStates();
    void reportDeviceState(const sys::uuid_t& projectId, const sys::uuid_t& deviceId, std::int32_t state);
    void reportProject(ProjectInfo info);
    // Reports the changed record and posts it to the project screens.
    void reportProjectState(ProjectInfo info);
    // Recomputes the project's state by the project rule, unless it waits for its first summary, leaves
    // Dropbox or is kept unsynchronised after Dropbox lost it (the counts alone would call it synchronised),
    // and posts it to the project screens.
    void refreshProjectState(ProjectInfo info);
    std::uint8_t projectCloudState(const sys::uuid_t& projectId, std::int32_t pending) const;
    bool hasCloudError(const sys::uuid_t& projectId, std::int32_t code) const;
    std::string fileNameOf(const SyncNotification& notice) const;

    // Reactions to the account and the cloud error list.
    static void accountEventEntry(void* self, const DropboxAccountEvent* event);
    static void cloudErrorEventEntry(void* self, const CloudErrorEvent* event);
    static void connectivityEventEntry(void* self, const net::ConnectivityEvent* event);
    void onAccountEvent(const DropboxAccountEvent& event);
    void onCloudErrorEvent(const CloudErrorEvent& event);
    void onConnectivityEvent(const net::ConnectivityEvent& event);

    // Requests of the project screens through the notifications manager.
    static void projectOpenedEntry(void* self, void* data);
    static void syncRequestedEntry(void* self, void* data);
    static void removeLocalEntry(void* self, void* data);
    void subscribeNotifications();
    const ProjectInfo* ownProject(const sys::uuid_t& projectId) const;
    void onCloudProjectOpened(const sys::uuid_t& projectId);
    void onCloudSyncRequested(const sys::uuid_t& projectId);
    void onProjectFileStates(const sys::uuid_t& projectId);
    void postNotification(std::int32_t id, void* data);
    void resolveFileConflict(const sys::uuid_t& projectId, const sys::uuid_t& deviceId,
                             std::int32_t resolution);
    project::RemoteActionResolver conflictResolver(const sys::uuid_t& projectId);
    std::uint64_t ownerTag() const { return reinterpret_cast<std::uintptr_t>(this); }

    DropboxConnectorServices cloud_;
    ProjectSyncManager* sync_ = nullptr;
    bool signedIn_ = false;
    bool notPaused_ = true;
    bool summariesReceived_ = false;
    bool uncleanStart_ = false;
    std::vector<sys::uuid_t> waitingProjects_;
    // Projects leaving Dropbox, each with its record as it was when the user switched it off.
    std::vector<ProjectInfo> leavingProjects_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
