#pragma once

#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_types.h"
#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/projectIO/connectors/dropbox_event_inbox.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <vector>

// The Dropbox sync's finished transfers taken into the records: a download (refused unless its bytes are
// the announced content; the version held already, this client's own upload, a refetch or a delivery to the
// main thread), its copy taken into the project, an upload (which releases the snapshots waiting for their
// camera's data and sends a change made meanwhile), and the listed copies that are this client's own. The
// downloads' bytes are written into place on the main thread.
//
// Made on the main thread, which stores the downloads (storeDownloadedFile); the sync worker, which is
// handed the object (takeOwnership) before its first use, takes the finished transfers in. Each call
// asserts its thread.
class SyncTransferCompletions {
public:
    using FinishedDownload = DropboxEventInbox::FinishedDownload;

    // What the completions ask of the sync that owns them, on the worker.
    struct Owner {
        // The file and, for a camera's file, the camera's other files are synced.
        bool (*isFileGroupSynced)(void* context, const SyncFileName& name, DropboxSyncFile& file) = nullptr;
        void* context = nullptr;
    };

    // Every reference outlives this object; `transfers` schedules what the completions send or fetch again.
    SyncTransferCompletions(const DropboxSyncPaths& paths, io::IOManager* ioManager, SyncNotices& notices,
                            PendingUploads& pendingUploads, DownloadedFiles& downloadedFiles,
                            const FinishedFileDeletions& deletionsFinished, SyncTransfers& transfers,
                            const SyncTrace& trace, const Owner& owner);
    SyncTransferCompletions(const SyncTransferCompletions&) = delete;
    SyncTransferCompletions& operator=(const SyncTransferCompletions&) = delete;

    // Worker, before its first use.
    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. `file`: the records of the transfer's folder (null: none open).
    void onDownloadCompleted(FinishedDownload& download, DropboxSyncFile* file);
    void onFileImported(const std::string& path, DropboxSyncFile& file);
    void onUploadCompleted(const DropboxMetadata& metadata, DropboxSyncFile* file);
    // Worker. The listed version is the one this client holds (its revision is taken then).
    bool isListedOwnCopy(FileSyncInfo& info, const SyncFileName& name, const std::string& folder,
                         const DropboxMetadata& entry);

    // Main thread. Writes a finished download to its local copy; false when it has no local path or the
    // write fails.
    bool storeDownloadedFile(std::uint64_t token, const SyncFileName& name, bool shared);

private:
    // The download brought the revision the records hold already.
    void takeDownloadOfHeldVersion(const SyncFileName& name, FileSyncInfo& info, DropboxSyncFile& file);
    // The conflicting version is this client's own after all; true when it was taken as such.
    bool settlesConflictAsOwn(const FinishedDownload& download, const SyncFileName& name, FileSyncInfo& info,
                              DropboxSyncFile& file, const std::string& inDownloads);
    bool refetchesOverSyncedVersion(const FinishedDownload& download, const SyncFileName& name,
                                    FileSyncInfo& info, DropboxSyncFile& file);
    // The download is recorded pending and its bytes go to the main thread, which takes them in.
    void deliverDownload(FinishedDownload& download, const SyncFileName& name, FileSyncInfo& info,
                         DropboxSyncFile& file, const std::string& inDownloads);
    // True when the bytes hash to the content the answer gave and, when the answer is the revision the
    // listing gave, to the listed content too.
    static bool downloadHoldsAnnouncedContent(const FinishedDownload& download);
    bool takeInPendingDownload(const SyncFileName& name, const std::string& folder, FileSyncInfo& info);
    void uploadWaitingSnapshots(const SyncFileName& name, const std::string& folder, DropboxSyncFile& file);
    bool isOwnUpload(const FileSyncInfo& info, const SyncFileName& name, const std::string& folder,
                     const DropboxMetadata& remote);
    void adoptOwnUpload(const SyncFileName& name, const DropboxMetadata& remote, DropboxSyncFile& file);
    static bool writeFileAtomically(io::IOManager* io, const std::string& path,
                                    const std::vector<std::uint8_t>& bytes);
    // The finished spool file moved into place through the IO manager; false, and the file left to its
    // spool, when that failed.
    static bool moveSpoolIntoPlace(io::IOManager* io, const std::string& path, DropboxDownloadSpool& spool);

    const DropboxSyncPaths& paths_;
    io::IOManager* ioManager_;
    SyncNotices& notices_;
    PendingUploads& pendingUploads_;
    DownloadedFiles& downloadedFiles_;
    const FinishedFileDeletions& deletionsFinished_;
    SyncTransfers& transfers_;
    const SyncTrace& trace_;
    const Owner owner_;
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
