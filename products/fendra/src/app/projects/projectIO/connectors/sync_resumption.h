#pragma once

#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

// The Dropbox sync's resumption of a project folder's work left unfinished: each file the records know
// goes on from the state they hold (pending uploads and downloads are sent again, deletions carried on, a
// lost local copy fetched), project file first; a project never synchronised uploads its files new to the
// records as well, and one leaving Dropbox carries on its removal.
//
// Made on the main thread; every call is the sync worker's, inside a flush (the worker takes the object,
// takeOwnership, before its first flush). The entry point asserts its thread.
class SyncResumption {
public:
    // What the resumption asks of the sync that owns it, on the worker.
    struct Owner {
        // The project goes on leaving Dropbox.
        void (*removeProjectFromDropbox)(void* context, const std::string& folder,
                                         DropboxSyncFile& file) = nullptr;
        // The record's local copy is missing: it is fetched again (or its deletion carried on); true then.
        bool (*ensureLocalFile)(void* context, const std::string& folder, const SyncFileName& name,
                                DropboxSyncFile& file, FileSyncInfo* info) = nullptr;
        void (*scheduleUpload)(void* context, const std::string& folder, const std::string& path,
                               DropboxSyncFile& file) = nullptr;
        void (*scheduleDownload)(void* context, const std::string& folder, const std::string& fileName,
                                 DropboxSyncFile& file) = nullptr;
        void (*startFileDeletion)(void* context, const std::string& folder, const std::string& path,
                                  DropboxSyncFile& file) = nullptr;
        void* context = nullptr;
    };

    // `paths` and `notices` outlive this object; `databaseFileId` names the project database's item.
    SyncResumption(const DropboxSyncPaths& paths, SyncNotices& notices, io::IOManager* ioManager,
                   const std::string& databaseFileId, const Owner& owner);
    SyncResumption(const SyncResumption&) = delete;
    SyncResumption& operator=(const SyncResumption&) = delete;

    // Worker, before its first flush.
    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. Resumes the folder's files; `allowNewUploads` lets files never sent go up (a resumption from
    // a first listing sends only what was on its way).
    void resumeProjectFolder(const std::string& folder, DropboxSyncFile& file, bool allowNewUploads);

private:
    // The files a resumption goes through, project file first. Cameras whose data file was never
    // synchronised here and that keep no other file go into `newCameras`: their records are dropped.
    std::vector<SyncFileName> resumptionWalkOf(const std::string& folder, DropboxSyncFile& file,
                                               bool allowNewUploads, std::vector<sys::uuid_t>& newCameras);
    // Resumes each file of the walk; the first failure ends it and is returned, with its file type.
    std::int32_t resumeFiles(const std::string& folder, const std::vector<SyncFileName>& walk,
                             DropboxSyncFile& file, bool allowNewUploads, std::int32_t& stoppedAt);
    void uploadFilesNewToRecords(const std::string& folder, DropboxSyncFile& file);
    // The file had a version agreed with Dropbox here (a revision, not one merely listed for download) and
    // its local copy is gone: the only kind of file this client deletes in Dropbox on its own.
    bool wasHeldInSyncAndLostHere(const std::string& folder, const SyncFileName& name,
                                  const FileSyncInfo& info) const;
    std::int32_t resumeFile(const std::string& folder, const SyncFileName& name, DropboxSyncFile& file,
                            bool allowNewUploads);

    const DropboxSyncPaths& paths_;
    SyncNotices* notices_;
    io::IOManager* ioManager_;
    const std::string databaseFileId_;
    const Owner owner_;
    sys::ThreadChecker worker_;
};
