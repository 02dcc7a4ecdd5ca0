#include "projects/projectIO/connectors/sync_notice_tasks.h"

#include "io/io_manager.h"
#include "utils/assert.h"

namespace {

SyncFileName syncNoticeTasksNameOf(const SyncNotification& notice) {
    return SyncFileName{notice.item, notice.project, notice.fileType, notice.index};
}

} // namespace

SyncNoticeTasks::SyncNoticeTasks(const Listeners& listeners, const DropboxSyncPaths& paths, io::IOManager* io,
                                 const Downloads& downloads)
    : listeners_(listeners), paths_(paths), io_(io), downloads_(downloads) {}

SyncErrorNotification SyncNoticeTasks::fileErrorOf(const SyncFileName& name, std::int32_t code,
                                                   std::int32_t category, std::uint8_t owner) {
    SyncErrorNotification error;
    error.item = name.item;
    error.project = name.project;
    error.fileType = name.fileType;
    error.index = name.index;
    error.code = code;
    error.category = category;
    error.owner = owner;
    return error;
}

SyncNotification SyncNoticeTasks::fileNoticeOf(const SyncFileName& name) {
    SyncNotification notice;
    notice.item = name.item;
    notice.project = name.project;
    notice.fileType = name.fileType;
    notice.index = name.index;
    return notice;
}

SyncNoticeTasks& SyncNoticeTasks::onMainThread(void* self) {
    auto* tasks = static_cast<SyncNoticeTasks*>(self);
    KV_ASSERT_OWNER_THREAD(tasks->thread_);
    return *tasks;
}

void SyncNoticeTasks::notify(const SyncNotification& notice) const {
    if (*listeners_.notifications) {
        (*listeners_.notifications)(listeners_.sender, notice);
    }
}

void SyncNoticeTasks::reportError(const SyncErrorNotification& error) const {
    if (*listeners_.errors) {
        (*listeners_.errors)(listeners_.sender, error);
    }
}

void SyncNoticeTasks::notificationTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    SyncNotification notice;
    if (readTaskPayload(payload, size, notice)) {
        tasks.notify(notice);
    }
}

void SyncNoticeTasks::errorTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    SyncErrorNotification error;
    if (readTaskPayload(payload, size, error)) {
        tasks.reportError(error);
    }
}

void SyncNoticeTasks::ownershipTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    SyncOwnershipNotification record;
    if (*tasks.listeners_.ownership && readTaskPayload(payload, size, record)) {
        (*tasks.listeners_.ownership)(tasks.listeners_.sender, record);
    }
}

void SyncNoticeTasks::markFileAsSyncedTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    SyncNotification notice;
    if (!readTaskPayload(payload, size, notice)) {
        return;
    }
    const std::string copy =
        tasks.paths_.localPathOfCloudFile(syncNoticeTasksNameOf(notice), notice.owner == 0, true);
    if (!copy.empty()) {
        tasks.io_->deleteFileAtPath(copy.c_str());
    }
}

bool SyncNoticeTasks::storeDownload(const DownloadedFileRecord& record) const {
    const SyncNotification& notice = record.notification;
    return downloads_.store(downloads_.context, record.token, syncNoticeTasksNameOf(notice),
                            notice.owner == 0);
}

void SyncNoticeTasks::downloadedFileTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    DownloadedFileRecord record;
    if (!readTaskPayload(payload, size, record)) {
        return;
    }
    const SyncNotification& notice = record.notification;
    if (tasks.storeDownload(record)) {
        tasks.notify(notice);
    } else {
        tasks.reportError(fileErrorOf(syncNoticeTasksNameOf(notice), 7, 1, notice.owner));
    }
}

void SyncNoticeTasks::conflictDownloadTask(void* self, void* payload, std::uint64_t size) {
    const SyncNoticeTasks& tasks = onMainThread(self);
    DownloadedFileRecord record;
    if (!readTaskPayload(payload, size, record)) {
        return;
    }
    const SyncNotification& notice = record.notification;
    const bool written = tasks.storeDownload(record);
    tasks.reportError(fileErrorOf(syncNoticeTasksNameOf(notice), written ? 15 : 7, 2, notice.owner));
}
