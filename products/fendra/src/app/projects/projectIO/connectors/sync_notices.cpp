#include "projects/projectIO/connectors/sync_notices.h"

#include "utils/assert.h"

#include <utility>

SyncNotices::SyncNotices(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                         const SyncResultQueue::Control& control, const Owner& owner,
                         const DropboxSyncPaths& paths, DownloadedFiles& downloaded,
                         const SyncNoticeTasks::Listeners& listeners, io::IOManager* io,
                         const SyncNoticeTasks::Downloads& downloads)
    : control_(control), owner_(owner), paths_(paths), downloaded_(downloaded),
      tasks_(listeners, paths, io, downloads), results_(heap, mainQueue, recoveryControl()) {}

SyncResultQueue::Control SyncNotices::recoveryControl() {
    SyncResultQueue::Control recovery;
    recovery.isStarted = [](void* self) {
        const SyncResultQueue::Control& control = static_cast<SyncNotices*>(self)->control_;
        return control.isStarted(control.context);
    };
    recovery.stop = [](void* self) { static_cast<SyncNotices*>(self)->stopForLostResults(); };
    recovery.start = [](void* self) {
        const SyncResultQueue::Control& control = static_cast<SyncNotices*>(self)->control_;
        control.start(control.context);
    };
    recovery.context = this;
    return recovery;
}

void SyncNotices::stopForLostResults() {
    control_.stop(control_.context);
    SyncNotification notice;
    notice.kind = SNK_ResultsLost;
    notifyUIThread(notice);
}

void SyncNotices::fillCounts(SyncNotification& notice, DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    notice.owner = file.isOwner() ? 1 : 0;
    // A notice that the used-up budget will drop is not worth counting the project's files for.
    if (results_.queuedBytes() > SyncResultQueue::kBudgetBytes) {
        return;
    }
    SyncStatistics statistics = counts_;
    if (countsFile_ != &file) {
        file.getSyncStatistics(statistics);
    }
    notice.totalCount = statistics.totalFiles;
    notice.notSyncedCount = statistics.notSynced;
    notice.conflictCount = statistics.deviceConflicts;
    notice.removal = 0;
    notice.shared = file.getSharedFolderId()[0] != 0 ? 1 : 0;
}

void SyncNotices::holdCounts(DropboxSyncFile& file) {
    KV_ASSERT_OWNER_THREAD(worker_);
    if (countsFile_ != &file) {
        file.getSyncStatistics(counts_);
        countsFile_ = &file;
    }
}

void SyncNotices::notifyUIThread(const SyncNotification& notice) {
    results_.post(&SyncNoticeTasks::notificationTask, &tasks_, &notice, sizeof notice,
                  "DropboxSyncManager::notifyUIThread");
}

void SyncNotices::postError(const SyncErrorNotification& error, const char* taskName) {
    results_.post(&SyncNoticeTasks::errorTask, &tasks_, &error, sizeof error, taskName);
}

SyncErrorNotification SyncNotices::projectErrorOf(const std::string& path, std::int32_t code) const {
    SyncErrorNotification error;
    error.project = paths_.projectOfFolder(path);
    error.code = code;
    error.owner = paths_.ownerOfPath(path) ? 1 : 0;
    return error;
}

void SyncNotices::notifyUIThreadAboutError(const std::string& path, const char* message) {
    SyncErrorNotification error = projectErrorOf(path, 6);
    setSyncText(error.description, sizeof(error.description) - 1, message);
    notifyDropboxError(error, path);
}

void SyncNotices::notifySyncFileMissing(const std::string& folder) {
    SyncErrorNotification error = projectErrorOf(folder, 4);
    notifyDropboxError(error, folder);
}

void SyncNotices::notifySyncFileOutdated(const std::string& folder) {
    SyncErrorNotification error = projectErrorOf(folder, 5);
    notifyDropboxError(error, folder);
}

void SyncNotices::notifySyncFileWriteError(const std::string& file) {
    SyncErrorNotification error;
    const SyncFileName name = paths_.cloudFileNameOfPath(file, false);
    error.item = name.item;
    error.project = name.fileType != SFT_NotSupported
                        ? name.project
                        : paths_.projectOfFolder(DropboxSyncPaths::parentOf(file));
    error.fileType = name.fileType;
    error.index = name.index;
    error.code = 7;
    error.owner = paths_.ownerOfPath(file) ? 1 : 0;
    postError(error, "DropboxSyncManager::notifySyncFileWriteError");
}

// Codes 4 to 6: the project's sync file cannot be trusted, so its folder stops synchronising first.
void SyncNotices::notifyDropboxError(SyncErrorNotification& error, const std::string& localPath) {
    if (error.code >= 4 && error.code <= 6 && !localPath.empty() &&
        localPath.rfind(paths_.localRoot(), 0) == 0) {
        owner_.stopFolderSync(owner_.context, DropboxSyncPaths::folderOf(localPath));
    }
    postError(error, "DropboxSyncManager::notifyUIThreadAboutError");
}

void SyncNotices::notifyFileNotice(std::int32_t kind, const SyncFileName& name, DropboxSyncFile& file) {
    SyncNotification notice = SyncNoticeTasks::fileNoticeOf(name);
    notice.kind = kind;
    fillCounts(notice, file);
    notifyUIThread(notice);
}

void SyncNotices::postOwnership(const SyncOwnershipNotification& record) {
    KV_ASSERT_OWNER_THREAD(worker_);
    results_.post(&SyncNoticeTasks::ownershipTask, &tasks_, &record, sizeof record,
                  "DropboxSyncManager::updateFolderOwnership");
}

void SyncNotices::postFileSynced(const SyncNotification& notice) {
    KV_ASSERT_OWNER_THREAD(worker_);
    results_.post(&SyncNoticeTasks::markFileAsSyncedTask, &tasks_, &notice, sizeof notice,
                  "DropboxSyncManager::markFileAsSynced");
}

void SyncNotices::postDownloadedFile(const SyncNotification& notice, DownloadedFiles::Content&& content,
                                     const char* taskName, bool conflicted) {
    KV_ASSERT_OWNER_THREAD(worker_);
    SyncNoticeTasks::DownloadedFileRecord record;
    record.notification = notice;
    record.size = content.spool.holdsFile() ? content.spool.size() : content.bytes.size();
    record.token = downloaded_.put(std::move(content));
    const bool queued = results_.post(conflicted ? &SyncNoticeTasks::conflictDownloadTask
                                                 : &SyncNoticeTasks::downloadedFileTask,
                                      &tasks_, &record, sizeof record, taskName);
    // The task will not run: the content is taken back and freed here.
    if (!queued) {
        downloaded_.take(record.token);
    }
}
