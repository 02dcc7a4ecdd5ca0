#pragma once

#include "fendra_fwd.h"
#include "projects/projectIO/connectors/projects_deleted_here.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>

// What comes back of the projects the installer deleted here (ProjectsDeletedHere, which this class owns):
// the installer's deletions are recorded as they go to Dropbox, a listed project folder of such a project
// without records here is listed on its own (a probe, which creates nothing here), and the probe's pages
// either remove the remains again from Dropbox or hand the folder to the listing intake as any listed one.
//
// Made on the main thread with the sync that owns it; lives on the sync worker inside a flush, which is
// handed the object (takeOwnership) before its first use. Each call asserts its thread.
class ReturnedFolderProbes {
public:
    // What the probes ask of the sync that owns them, on the worker.
    struct Owner {
        // The folder is taken in as any folder a listing of the project data folder gives.
        void (*takeListedProjectFolder)(void* context, const DropboxMetadata& entry) = nullptr;
        // The path is removed from Dropbox.
        void (*deleteRemotePath)(void* context, std::string path) = nullptr;
        // A listing of the folder `name` below the project data folder starts.
        void (*addFolderSyncJob)(void* context, const std::string& name, const char* id, std::int32_t kind,
                                 const std::string& cursor) = nullptr;
        void* context = nullptr;
    };

    // `paths` outlives this object; `dropbox` (may be null) is asked under `dropboxUser`, the value by which
    // the Dropbox manager knows the sync's jobs; `syncFileName` names a project folder's records; `trace`
    // outlives this object.
    ReturnedFolderProbes(const DropboxSyncPaths& paths, DropboxManager* dropbox, void* dropboxUser,
                         const std::string& syncFileName, const SyncTrace& trace, const Owner& owner);
    ReturnedFolderProbes(const ReturnedFolderProbes&) = delete;
    ReturnedFolderProbes& operator=(const ReturnedFolderProbes&) = delete;

    // Worker, before its first use.
    void takeOwnership();

    // Worker. The installer's deletion of the folder's project goes to Dropbox: it is recorded first.
    void noteOwnDeletion(const std::string& folder, const DropboxSyncFile& file);
    // Worker. A project folder listed without records here, of a project deleted here lately: it is listed
    // on its own (nothing is created here) to see whether it holds a project file; true then.
    bool probeReturnedFolder(const DropboxMetadata& entry, const std::string& local);
    // Worker. Whether the listing of the Dropbox folder is a probe's.
    bool isProbing(const std::string& dropboxFolder) const;
    // Worker. A page of such a listing: remains without a project file are removed again from Dropbox, a
    // folder with one is taken in as any listed folder.
    void takeProbePage(const DropboxChangedData& batch, const DropboxSyncJob& job);
    // Worker. A missing Dropbox folder is nobody's loss here when a probe was listing it (the probe ends,
    // without an outcome) or when it is named after a project deleted here lately and has no records here;
    // true then.
    bool isRemainsOfOwnDeletion(const std::string& dropboxFolder, const std::string& local);

private:
    const DropboxSyncPaths& paths_;
    DropboxManager* dropbox_;
    void* dropboxUser_;
    const std::string syncFileName_;
    const SyncTrace& trace_;
    const Owner owner_;
    // The projects the installer deleted here lately, and the probes of their folders listed again.
    ProjectsDeletedHere deletedHere_;
    sys::ThreadChecker worker_;
};
