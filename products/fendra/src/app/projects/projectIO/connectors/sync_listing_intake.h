#pragma once

#include "fendra_fwd.h"
#include "projects/projectIO/connectors/folder_listing_progress.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The pages of the Dropbox listings the sync takes in: those of the project data folder (the project
// folders) and those of one project folder, whose entries are compared with the folder's records. A page
// decides what it asks for (downloads, deletions, conflicts, files lost with a folder that came back) before
// anything is scheduled; the deletions wait for the listing's last page (FolderListingProgress, which this
// class owns), and a listing that gives the project file's or the database's deletion leaves the decision to
// the deletion detection. A page of a probe's listing goes to ReturnedFolderProbes.
//
// Made on the main thread with the sync that owns it; lives on the sync worker inside a flush, which is
// handed the object (takeOwnership) before its first page. Each call asserts its thread.
class SyncListingIntake {
public:
    // What the pages ask of the sync that owns them, on the worker.
    struct Owner {
        // The pages of the first listing of the project folders, matched with the known ones.
        void (*reconcileProjectFolders)(void* context, std::vector<DropboxMetadata> entries,
                                        std::int32_t kind, bool lastPage) = nullptr;
        // Whether the current listing of the project folders may create one more local project.
        bool (*admitNewProjectOfListing)(void* context, const std::string& folder) = nullptr;
        // The listing of the project folders ended (its last page is taken in).
        void (*endProjectFoldersListing)(void* context) = nullptr;
        void (*updateFolderOwnership)(void* context, const DropboxMetadata& entry, const std::string& folder,
                                      DropboxSyncFile& file) = nullptr;
        // A listed project folder's deletion, of a folder that was never listed itself.
        void (*observeFolderDeletedUnobserved)(void* context, const std::string& folder) = nullptr;
        void (*resumeProjectFolder)(void* context, const std::string& folder, DropboxSyncFile& file,
                                    bool allowNewUploads) = nullptr;
        // The folder is suspected gone: its synchronisation stops and the deletion detection counts passes.
        void (*beginDeletionDetection)(void* context, const DropboxErrorDesc& error,
                                       const std::string& localFolder, DropboxSyncFile* file) = nullptr;
        void (*scheduleUpload)(void* context, const std::string& folder, const std::string& path,
                               DropboxSyncFile& file) = nullptr;
        // `listed`: the file's entry in the page that asked for it.
        void (*scheduleDownload)(void* context, const std::string& folder, const std::string& fileName,
                                 DropboxSyncFile& file, const DropboxMetadata* listed) = nullptr;
        bool (*localFileDiffers)(void* context, const SyncFileName& name, const std::string& folder,
                                 const char* recordedHash) = nullptr;
        // The listed version is the one this client holds (its revision is taken when it is a copy).
        bool (*isListedOwnCopy)(void* context, FileSyncInfo& info, const SyncFileName& name,
                                const std::string& folder, const DropboxMetadata& entry) = nullptr;
        void (*registerProjectFolder)(void* context, const std::string& folder,
                                      const sys::uuid_t& project) = nullptr;
        void (*queueSyncJob)(void* context, const SyncJob& job) = nullptr;
        // The file's deletion is finished: its record goes and the main thread is told.
        void (*finishFileDeletion)(void* context, const std::string& path, DropboxSyncFile& file) = nullptr;
        void* context = nullptr;
    };

    // What the intake reads and changes of the sync's state; each part outlives this object.
    struct Parts {
        const DropboxSyncPaths& paths;
        OpenSyncFiles& openSyncFiles;
        FolderDeletionDetection& deletionDetection;
        CloudFoldersToObserve& cloudFoldersToObserve;
        SyncNotices& notices;
        ReturnedFolderProbes& probes;
        // Local projects the current listing of the project folders created so far.
        const SyncTrace& trace;
    };

    // `dropbox` is asked under `dropboxUser`, the value by which the Dropbox manager knows the sync's jobs;
    // `syncFileName` names a project folder's records and `databaseFileId` the project database's item.
    SyncListingIntake(const Parts& parts, DropboxManager* dropbox, void* dropboxUser,
                      const std::string& syncFileName, const std::string& databaseFileId, const Owner& owner);
    SyncListingIntake(const SyncListingIntake&) = delete;
    SyncListingIntake& operator=(const SyncListingIntake&) = delete;

    // Worker, before its first page.
    void takeOwnership();

    // Worker. A page of a listing: of the project data folder (the project folders) or of one project folder.
    void processChangedData(const DropboxChangedData& batch);
    // Worker. A project folder a listing of the project data folder gave (or a probe found claimed).
    void takeListedProjectFolder(const DropboxMetadata& entry);

private:
    // What one page of a project folder's listing asks for, gathered before anything is scheduled.
    struct ListedPage {
        std::vector<SyncFileName> downloads;
        // Deleted in Dropbox, with the local copy still here (reported) or gone already (finished).
        std::vector<SyncFileName> deletedPresent;
        std::vector<SyncFileName> deletedAbsent;
        // Dropbox versions of local files without a record that differ from them.
        std::vector<SyncFileName> unrecordedConflicts;
        // The page's own deletions, taken once the listing's last page is there.
        std::vector<SyncFileName> deletions;
        // The listed files by local path: a download of another length, or of the listed revision with
        // other content, is refused.
        std::map<std::string, const DropboxMetadata*> entries;
        // The project file came back on this page.
        bool retaken = false;
        // The listing so far gave the project file's or the database's deletion.
        bool suspect = false;

        const DropboxMetadata* entryAt(const std::string& local) const {
            const auto found = entries.find(local);
            return found != entries.end() ? found->second : nullptr;
        }
    };

    // Copies the page's sync job; false when the job is gone.
    bool copyListingJob(const DropboxChangedData& batch, DropboxSyncJob& job);
    // A first listing that showed what it was for is one no longer; false when its job is gone meanwhile.
    bool endFirstListing(const DropboxChangedData& batch, bool projectData, const DropboxSyncFile* file);
    void takeProjectDataPage(const DropboxChangedData& batch, bool firstListing);
    void takeProjectFolderPage(const DropboxChangedData& batch, const DropboxSyncJob& job,
                               const std::string& folder, DropboxSyncFile& file);
    bool isSuspectPage(const DropboxChangedData& batch, const std::string& folder) const;
    void compareListedEntry(const DropboxMetadata& entry, const std::string& folder, DropboxSyncFile& file,
                            ListedPage& page);
    void compareListedFile(const DropboxMetadata& entry, const SyncFileName& name, const std::string& folder,
                           DropboxSyncFile& file, ListedPage& page);
    bool isListedVersionHeld(const DropboxMetadata& entry, const SyncFileName& name,
                             const std::string& folder, FileSyncInfo& info);
    void takeRemoteDeletion(const SyncFileName& name, const std::string& folder, DropboxSyncFile& file,
                            ListedPage& page);
    void markCameraSnapshotsDeleted(const sys::uuid_t& camera, DropboxSyncFile& file);
    // The files this client had synchronised that went with the folder's old copy in Dropbox, once the
    // page ends a listing that shows the folder came back; they become pending uploads.
    std::vector<SyncFileName> filesLostWithFolder(const DropboxChangedData& batch, bool firstListing,
                                                  const std::string& folder, DropboxSyncFile& file,
                                                  const ListedPage& page);
    void scheduleChangesOfPage(const std::string& folder, DropboxSyncFile& file, const ListedPage& page,
                               const std::vector<SyncFileName>& lost);
    // The listing showed the project file or the database deleted: the deletion detection decides.
    void suspectFolderGone(const std::string& dropboxFolder, const std::string& folder,
                           DropboxSyncFile& file);
    void retakeReturnedProjectFile(const DropboxMetadata& entry, const SyncFileName& name,
                                   const std::string& folder, FileSyncInfo& info,
                                   std::vector<SyncFileName>& downloads,
                                   std::vector<SyncFileName>& conflicts);
    // The records hold the project file as agreed with Dropbox and its local copy is here.
    bool isAgreedProjectFileHeld(DropboxSyncFile& file) const;
    bool lacksAgreedProjectFile(const std::vector<SyncFileName>& listed, DropboxSyncFile& file) const;
    std::vector<SyncFileName> requeueFilesLostInDropbox(std::vector<SyncFileName> listed,
                                                        const std::string& folder, DropboxSyncFile& file);
    void keepDatabaseLostInDropbox(const SyncFileName& name, const std::string& folder,
                                   DropboxSyncFile& file);

    const DropboxSyncPaths& paths_;
    OpenSyncFiles& openSyncFiles_;
    FolderDeletionDetection& deletionDetection_;
    CloudFoldersToObserve& cloudFoldersToObserve_;
    SyncNotices& notices_;
    ReturnedFolderProbes& probes_;
    const SyncTrace& trace_;
    DropboxManager* dropbox_;
    void* dropboxUser_;
    const std::string syncFileName_;
    const std::string databaseFileId_;
    const Owner owner_;
    // Listings of project folders that go on over further pages.
    FolderListingProgress listingProgress_;
    sys::ThreadChecker worker_;
};
