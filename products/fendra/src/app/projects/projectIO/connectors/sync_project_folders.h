#pragma once

#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The Dropbox sync's project folders: the listed project folders matched with the known ones (each known
// folder observed or resumed, a bounded number of new ones taken in), a folder's listing started, its
// sharing followed, the passes of the deletion detection counted, and a project removed from Dropbox by
// someone else recorded and reported.
//
// Made on the main thread. Every call is the sync worker's, inside a flush (the worker takes the object,
// takeOwnership, before its first flush), except the first listing of the shared folders, which the Dropbox
// manager's event thread takes in (reconcileProjectFolders of kind 1), and isRemovedFromDropbox, which reads
// only the records it is handed. The worker's entry points assert their thread.
class SyncProjectFolders {
public:
    // What the project folders ask of the sync that owns them, on the worker.
    struct Owner {
        // A listed folder of a project deleted here lately is listed on its own first; true then.
        bool (*probeReturnedFolder)(void* context, const DropboxMetadata& entry,
                                    const std::string& local) = nullptr;
        // The folder's downloads folders exist (made when missing); false when they could not be made.
        bool (*ensureDownloadFolders)(void* context, const std::string& folder) = nullptr;
        // The listing of a project folder (`kind` 1: shared, 2: the user's own) starts at `cursor`.
        void (*addFolderSyncJob)(void* context, const std::string& name, const char* id, std::int32_t kind,
                                 const std::string& cursor) = nullptr;
        void* context = nullptr;
    };

    // The sync's state the project folders work on, which outlives this object. `client` is the sync's
    // identity towards the Dropbox manager (its jobs' user pointer).
    struct SharedState {
        const DropboxSyncPaths& paths;
        const std::string& syncFileName;
        std::int32_t newProjectsPerListing;
        DropboxManager* dropbox;
        void* client;
        const std::atomic<bool>& started;
        const SyncTrace& trace;
        const ProjectFolderRegistry& knownProjects;
        CloudFoldersToObserve& cloudFoldersToObserve;
        OpenSyncFiles& openSyncFiles;
        FolderDeletionDetection& deletionDetection;
        SyncNotices& notices;
        SyncJobBuffers& jobs;
    };

    SyncProjectFolders(const SharedState& state, const Owner& owner);
    SyncProjectFolders(const SyncProjectFolders&) = delete;
    SyncProjectFolders& operator=(const SyncProjectFolders&) = delete;

    // Worker, before its first flush.
    void takeOwnership() { worker_.takeOwnership(); }

    // A page of the first listing of the project folders (`kind` 2, worker) or of the shared folders (1, the
    // Dropbox manager's event thread).
    void reconcileProjectFolders(std::vector<DropboxMetadata> entries, std::int32_t kind, bool lastPage);
    // Worker. One more local project created by the current listing of the project folders (its pages
    // after the first listing); false when the listing made its share already.
    bool admitNewProjectOfListing(const std::string& folder);
    // Worker. The listing of the project folders ended: the next one counts its new projects afresh.
    void endProjectFoldersListing();
    // Worker. Starts the folder's listing; `fresh` lists it from its start even when its records hold a
    // cursor.
    void observeProjectFolder(const std::string& folder, bool fresh);
    // Worker. The listed folder became shared, or is shared no longer: the records follow, and the main
    // thread is told.
    void updateFolderOwnership(const DropboxMetadata& entry, const std::string& folder,
                               DropboxSyncFile& file);
    // Worker. One pass of the deletion detection (one per flush that asked for it).
    void detectRemoteDeletions();
    // Worker. The project folder is gone from Dropbox: its project file is recorded deleted and the
    // removal reported.
    void onProjectRemovedFromDropbox(const std::string& folder, DropboxSyncFile& file);
    // Any thread, on records it holds. The project's removal from Dropbox by someone else was reported and
    // its user has not decided yet (its project file is recorded deleted, and this client did not start the
    // removal): nothing of it is uploaded, since an upload would create its folder there again.
    static bool isRemovedFromDropbox(DropboxSyncFile& file);
    // Worker. The project file is recorded deleted: the removal is reported (again) and true returned.
    bool reportRemovedProject(const std::string& folder, DropboxSyncFile& file);

private:
    // One more local project created by the listing that counts in `admitted` (the worker's listings, or the
    // shared folders' first listing on the event thread); false when the listing made its share already.
    bool admitNewProject(std::int32_t& admitted, const std::string& folder);
    void postProjectRemoved(const sys::uuid_t& project, DropboxSyncFile& file);

    const DropboxSyncPaths& paths_;
    const std::string syncFileName_;
    const std::int32_t newProjectsPerListing_;
    DropboxManager* dropbox_;
    void* client_;
    const std::atomic<bool>& started_;
    const SyncTrace& trace_;
    const ProjectFolderRegistry& knownProjects_;
    CloudFoldersToObserve& cloudFoldersToObserve_;
    OpenSyncFiles& openSyncFiles_;
    FolderDeletionDetection& deletionDetection_;
    SyncNotices* notices_;
    SyncJobBuffers& jobs_;
    const Owner owner_;
    // Local projects the current listing of the project folders created so far. Worker thread only.
    std::int32_t projectsOfListing_ = 0;
    // Local projects the first listing of the shared folders created, which the Dropbox manager's event
    // thread takes in (one page). That thread only.
    std::int32_t sharedProjectsOfListing_ = 0;
    sys::ThreadChecker worker_;
};
