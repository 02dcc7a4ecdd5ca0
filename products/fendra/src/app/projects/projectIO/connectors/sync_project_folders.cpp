#include "projects/projectIO/connectors/sync_project_folders.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/cloud_folders_to_observe.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/open_sync_files.h"
#include "projects/projectIO/connectors/project_folder_registry.h"
#include "projects/projectIO/connectors/sync_job_buffers.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>

namespace {

std::string syncProjectFoldersCaseFolded(const std::string& text) {
    std::vector<char> folded(text.size() * 4 + 8);
    utils::utf8CaseFold(text.c_str(), folded.data(), static_cast<std::int32_t>(folded.size()));
    return folded.data();
}

} // namespace

SyncProjectFolders::SyncProjectFolders(const SharedState& state, const Owner& owner)
    : paths_(state.paths), syncFileName_(state.syncFileName),
      newProjectsPerListing_(state.newProjectsPerListing), dropbox_(state.dropbox), client_(state.client),
      started_(state.started), trace_(state.trace), knownProjects_(state.knownProjects),
      cloudFoldersToObserve_(state.cloudFoldersToObserve), openSyncFiles_(state.openSyncFiles),
      deletionDetection_(state.deletionDetection), notices_(&state.notices), jobs_(state.jobs),
      owner_(owner) {}

bool SyncProjectFolders::admitNewProjectOfListing(const std::string& folder) {
    KV_ASSERT_OWNER_THREAD(worker_);
    return admitNewProject(projectsOfListing_, folder);
}

void SyncProjectFolders::endProjectFoldersListing() {
    KV_ASSERT_OWNER_THREAD(worker_);
    projectsOfListing_ = 0;
}

// One listing of the project folders creates a bounded number of local projects: a service that lists
// folders without end fills neither the disk nor the projects list. The rest is reported once.
bool SyncProjectFolders::admitNewProject(std::int32_t& admitted, const std::string& folder) {
    if (admitted < newProjectsPerListing_) {
        ++admitted;
        return true;
    }
    if (admitted == newProjectsPerListing_) {
        ++admitted;
        DropboxErrorDesc error;
        error.errorKind = DBE_MalformedAnswer;
        error.jobType = EDJ_Sync;
        error.path = paths_.remoteProjectDataFolder();
        error.userPtr = client_;
        SyncErrorNotification record;
        record.code = cloudErrorCodeForDropboxError(error.errorKind);
        record.category = cloudErrorCategoryForJob(error.jobType);
        record.owner = 1;
        notices_->postError(record, "DropboxSyncManager::notifyUIThreadAboutError");
    }
    trace_.print("Project folder of an overlong listing left out: %s\n", folder.c_str());
    return false;
}

void SyncProjectFolders::reconcileProjectFolders(std::vector<DropboxMetadata> entries, std::int32_t kind,
                                                 bool lastPage) {
    if (kind == 2) {
        KV_ASSERT_OWNER_THREAD(worker_);
    }
    const std::vector<ProjectFolderRegistry::Entry> known = knownProjects_.entriesOf(kind == 1);
    const std::string base = kind == 1 ? paths_.sharedProjectsRoot() : paths_.localRoot();
    // Each listing counts on the thread that takes it in: the shared folders' on the event thread, the
    // project folders' on the worker.
    std::int32_t& admitted = kind == 1 ? sharedProjectsOfListing_ : projectsOfListing_;
    for (const ProjectFolderRegistry::Entry& project : known) {
        auto listed = std::find_if(entries.begin(), entries.end(),
                                   [&](const DropboxMetadata& m) { return m.displayName == project.name; });
        if (listed != entries.end()) {
            cloudFoldersToObserve_.add(*listed);
            *listed = std::move(entries.back());
            entries.pop_back();
            jobs_.queue({base + project.name + "/", SJK_ObserveCloudFolder});
        } else {
            // Known here but not (or no longer) listed: resumed, which uploads a project never synchronised
            // and only observes one that was.
            jobs_.queue({base + project.name + "/", SJK_ResumeProjectFolder});
        }
    }
    for (const DropboxMetadata& entry : entries) {
        sys::uuid_t project{};
        // Only folders named as a project folder are taken, under the name rebuilt from their UUID.
        if (!isSyncProjectFolderName(paths_.layout(), entry.displayName, &project) ||
            entry.accessType == DAT_Viewer || (kind == 1 && entry.accessType != DAT_Editor) ||
            (kind == 2 &&
             owner_.probeReturnedFolder(owner_.context, entry,
                                        base + syncProjectFolderName(paths_.layout(), project))) ||
            !admitNewProject(admitted, base + syncProjectFolderName(paths_.layout(), project))) {
            continue;
        }
        cloudFoldersToObserve_.add(entry);
        jobs_.queue({base + syncProjectFolderName(paths_.layout(), project), SJK_ObserveCloudFolder});
    }
    if (lastPage) {
        admitted = 0;
    }
}

void SyncProjectFolders::observeProjectFolder(const std::string& folder, bool fresh) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (!started_.load()) {
        return;
    }
    const bool shared = paths_.isShared(folder);
    DropboxSyncFile* file = openSyncFiles_.findOrOpen(folder, true);
    if (!owner_.ensureDownloadFolders(owner_.context, folder)) {
        notices_->notifySyncFileWriteError(folder + syncFileName_);
        return;
    }
    if (file == nullptr) {
        return;
    }
    file->setOwner(!shared);
    // Whether the folder still exists shows only in a listing from its start: a cursor of the folder as it
    // was goes on listing changes of a folder that may be gone.
    if (fresh || deletionDetection_.contains(paths_.dropboxPathOf(folder, !shared, true))) {
        file->setCursor("");
    }
    const std::string remote = syncProjectFoldersCaseFolded(paths_.dropboxPathOf(folder, !shared, true));
    std::string name = DropboxSyncPaths::lastComponent(folder);
    std::string id;
    DropboxMetadata entry;
    if (cloudFoldersToObserve_.find(
            [&](const DropboxMetadata& observed) {
                return syncProjectFoldersCaseFolded(observed.path) == remote ||
                       (observed.path.empty() && syncProjectFoldersCaseFolded(observed.displayName) ==
                                                     syncProjectFoldersCaseFolded(name));
            },
            entry)) {
        id = shared ? entry.sharedFolderId : entry.id;
        // The listed name is used only when it is this very folder's name.
        if (syncProjectFoldersCaseFolded(entry.displayName) == syncProjectFoldersCaseFolded(name)) {
            name = entry.displayName;
        }
    }
    if (!id.empty()) {
        if (shared) {
            file->setSharedFolderId(id.c_str());
        } else {
            file->setFolderId(id.c_str());
        }
    }
    owner_.addFolderSyncJob(owner_.context, name, id.empty() ? nullptr : id.c_str(), shared ? 1 : 2,
                            file->getCursor());
}

void SyncProjectFolders::updateFolderOwnership(const DropboxMetadata& entry, const std::string& folder,
                                               DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const bool recorded = file.getSharedFolderId()[0] != 0;
    const bool listed = entry.sharedFolderId[0] != 0;
    if (recorded == listed) {
        return;
    }
    SyncOwnershipNotification record;
    if (recorded) {
        file.setSharedFolderId("");
        file.setFolderId(entry.id);
        record.change = SOC_NoLongerShared;
    } else {
        if (!paths_.isShared(folder)) {
            file.setOwner(true);
        }
        file.setFolderId("");
        file.setSharedFolderId(entry.sharedFolderId);
        record.change = SOC_BecameShared;
    }
    record.project = file.getProjectUuid();
    record.owner = file.isOwner() ? 1 : 0;
    notices_->postOwnership(record);
}

// One pass per flush: a folder suspected gone is counted while it stays unlisted, and its listing is started
// once more after the passes.
void SyncProjectFolders::detectRemoteDeletions() {
    KV_ASSERT_OWNER_THREAD(worker_);
    const FolderDeletionDetection::Pass pass =
        deletionDetection_.countPass([this](const std::string& dropboxFolder) {
            return dropbox_->hasSyncJob(dropboxFolder.c_str(), client_);
        });
    for (const std::string& folder : pass.listedAgain) {
        trace_.print("+++ Dropbox isInDeletionDetection - erase %s +++\n", folder.c_str());
    }
    for (const auto& [folder, counter] : pass.counted) {
        trace_.print("+++ Dropbox isInDeletionDetection - counter %d - %s\n", counter, folder.c_str());
    }
    for (const auto& [folder, localFolder] : pass.toConfirm) {
        trace_.print("+++ Dropbox isInDeletionDetection - enqueue deletion %s +++\n", folder.c_str());
        jobs_.queue({localFolder, SJK_ObserveCloudFolder});
    }
    // Counting goes on only while the synchronisation runs: a stopped one must let its buffers drain.
    if (pass.counting && started_.load()) {
        jobs_.queue({std::string(), SJK_DetectRemoteDeletions});
    }
}

void SyncProjectFolders::onProjectRemovedFromDropbox(const std::string& folder, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    if (!sys::isValidUUID(project)) {
        return;
    }
    FileSyncInfo* info = file.findFileSyncInfo(project, SFT_Project, 0);
    if (info == nullptr) {
        notices_->notifyUIThreadAboutError(folder,
                                           "Invalid sync file entry after project removal from Dropbox");
        return;
    }
    if (info->state == FSS_Deleted) {
        return;
    }
    info->state = FSS_Deleted;
    postProjectRemoved(project, file);
}

bool SyncProjectFolders::isRemovedFromDropbox(DropboxSyncFile& file) {
    const sys::uuid_t& project = file.getProjectUuid();
    const FileSyncInfo* info = file.findFileSyncInfo(project, SFT_Project, 0);
    return sys::isValidUUID(project) && info != nullptr && info->state == FSS_Deleted &&
           !file.isCloudRemovalStarted();
}

bool SyncProjectFolders::reportRemovedProject(const std::string& folder, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    const sys::uuid_t project = paths_.projectOfFolder(folder);
    const FileSyncInfo* info =
        sys::isValidUUID(project) ? file.findFileSyncInfo(project, SFT_Project, 0) : nullptr;
    if (info == nullptr || info->state != FSS_Deleted) {
        return false;
    }
    trace_.print("+++ Dropbox project already removed from Dropbox %s +++\n", folder.c_str());
    postProjectRemoved(project, file);
    return true;
}

void SyncProjectFolders::postProjectRemoved(const sys::uuid_t& project, DropboxSyncFile& file) {
    SyncNotification notice;
    notice.kind = SNK_RemoteFileDeleted;
    notice.item = project;
    notice.project = project;
    notice.fileType = SFT_Project;
    notices_->fillCounts(notice, file);
    notice.removal = file.isCloudRemovalStarted() ? 1 : 0;
    notices_->notifyUIThread(notice);
}
