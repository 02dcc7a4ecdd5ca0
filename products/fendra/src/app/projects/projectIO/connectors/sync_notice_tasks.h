#pragma once

#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <cstring>
#include <string>

// The Dropbox sync's results as they are handled on the main thread: each task reads the record its poster
// copied and hands it to the sync manager's listeners; a finished download is first written into place, and a
// file marked synced loses its copy in the downloads folder. SyncNotices posts them through the result queue,
// whose stop and destruction drop those not run yet.
//
// Made on the main thread, and every task asserts that thread. The object outlives the result queue that
// carries its tasks.
class SyncNoticeTasks {
public:
    // The listeners the results go to, where the sync manager holds them (its owner sets them later), and
    // the manager they receive as their first argument.
    struct Listeners {
        ProjectSyncManager* sender = nullptr;
        const decltype(ProjectSyncManager::notificationListener)* notifications = nullptr;
        const decltype(ProjectSyncManager::errorListener)* errors = nullptr;
        const decltype(ProjectSyncManager::ownershipListener)* ownership = nullptr;
    };

    // How the download tasks reach the local copies; called on the main thread from the tasks.
    struct Downloads {
        // Writes the content held under `token` to the file's local copy; false when it has no local path or
        // the write fails.
        bool (*store)(void* context, std::uint64_t token, const SyncFileName& name, bool shared) = nullptr;
        void* context = nullptr;
    };

    // The record of the two download tasks: the content waits in DownloadedFiles under `token`.
    struct DownloadedFileRecord {
        SyncNotification notification;
        std::uint64_t token = 0;
        std::uint64_t size = 0;
    };

    // `paths` finds a file's copy in the downloads folder, which `io` removes; `paths` outlives this object.
    SyncNoticeTasks(const Listeners& listeners, const DropboxSyncPaths& paths, io::IOManager* io,
                    const Downloads& downloads);
    SyncNoticeTasks(const SyncNoticeTasks&) = delete;
    SyncNoticeTasks& operator=(const SyncNoticeTasks&) = delete;

    // Any thread. An error notice about one file of a project.
    static SyncErrorNotification fileErrorOf(const SyncFileName& name, std::int32_t code,
                                             std::int32_t category, std::uint8_t owner);
    // Any thread. A notice about one file of a project, naming the file; its kind and counts are the
    // caller's.
    static SyncNotification fileNoticeOf(const SyncFileName& name);

    // The tasks, posted with this object as their context; main thread. A payload missing or shorter than
    // its record is ignored.
    // A SyncNotification to the notification listener.
    static void notificationTask(void* self, void* payload, std::uint64_t size);
    // A SyncErrorNotification to the error listener.
    static void errorTask(void* self, void* payload, std::uint64_t size);
    // A SyncOwnershipNotification to the ownership listener.
    static void ownershipTask(void* self, void* payload, std::uint64_t size);
    // A SyncNotification naming a file now synced: its copy in the downloads folder is removed.
    static void markFileAsSyncedTask(void* self, void* payload, std::uint64_t size);
    // A DownloadedFileRecord: the file is written into place, then its notice goes to the notification
    // listener; a failed write goes to the error listener instead.
    static void downloadedFileTask(void* self, void* payload, std::uint64_t size);
    // A DownloadedFileRecord of a version in conflict: written into place, then reported as a conflict (or
    // as a failed write) to the error listener.
    static void conflictDownloadTask(void* self, void* payload, std::uint64_t size);

    // Copies a posted payload into its record; false when the payload is missing or too short.
    template<typename Record>
    static bool readTaskPayload(const void* payload, std::uint64_t size, Record& record) {
        if (payload == nullptr || size < sizeof(Record)) {
            return false;
        }
        std::memcpy(&record, payload, sizeof record);
        return true;
    }

private:
    static SyncNoticeTasks& onMainThread(void* self);
    bool storeDownload(const DownloadedFileRecord& record) const;
    // To the listener, when there is one.
    void notify(const SyncNotification& notice) const;
    void reportError(const SyncErrorNotification& error) const;

    Listeners listeners_;
    const DropboxSyncPaths& paths_;
    io::IOManager* io_;
    Downloads downloads_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
