#pragma once
// A Dropbox manager that hands every call on to another one: a test derives from it and overrides only the
// calls it watches or holds back.

#include "cloud/dropbox_manager.h"

#include <cstdint>
#include <vector>

namespace testing_support::fendra {

class ForwardingDropboxManager : public DropboxManager {
public:
    explicit ForwardingDropboxManager(DropboxManager* inner) : inner_(inner) {}

    DropboxChangedData* acquireChangedData(void* user) override { return inner_->acquireChangedData(user); }
    void releaseChangedData(void* user, DropboxChangedData* data) override {
        inner_->releaseChangedData(user, data);
    }
    void acquireSharedFolders(void* user, std::int32_t state, std::vector<DropboxMetadata>& out) override {
        inner_->acquireSharedFolders(user, state, out);
    }
    void releaseSharedFolders(void* user, std::int32_t state) override {
        inner_->releaseSharedFolders(user, state);
    }
    void acquireMountableFolders(void* user, std::int32_t state, std::vector<DropboxMetadata>& out) override {
        inner_->acquireMountableFolders(user, state, out);
    }
    void releaseMountableFolders(void* user, std::int32_t state) override {
        inner_->releaseMountableFolders(user, state);
    }
    DropboxSearchResult* acquireSearchResult(void* user) override {
        return inner_->acquireSearchResult(user);
    }
    void releaseSearchResult(void* user) override { inner_->releaseSearchResult(user); }
    DropboxSyncJob* acquireSyncJob(std::int64_t jobId, void* user) override {
        return inner_->acquireSyncJob(jobId, user);
    }
    void releaseSyncJob() override { inner_->releaseSyncJob(); }
    bool findMountableFolder(const char* path, void* user, DropboxMetadata& out) override {
        return inner_->findMountableFolder(path, user, out);
    }
    void addUploadJob(const DropboxUploadJob& job) override { inner_->addUploadJob(job); }
    void cancelUploads(void* user, const char* prefix) override { inner_->cancelUploads(user, prefix); }
    void addDownloadJob(const DropboxDownloadJob& job) override { inner_->addDownloadJob(job); }
    void cancelDownloads(void* user, const char* prefix) override { inner_->cancelDownloads(user, prefix); }
    void addDeleteJob(const DropboxPathJob& job) override { inner_->addDeleteJob(job); }
    void cancelDeletes(void* user, const char* prefix) override { inner_->cancelDeletes(user, prefix); }
    bool startSearch(const DropboxSearchJob& job) override { return inner_->startSearch(job); }
    void cancelSearch(void* user) override { inner_->cancelSearch(user); }
    void setAccessToken(const char* token) override { inner_->setAccessToken(token); }
    void addSyncJob(const DropboxSyncJob& job) override { inner_->addSyncJob(job); }
    void removeSyncJob(const char* path, void* user) override { inner_->removeSyncJob(path, user); }
    void cancelAllJobs(void* user) override { inner_->cancelAllJobs(user); }
    bool hasSyncJob(const char* path, void* user) override { return inner_->hasSyncJob(path, user); }
    void pollMountableFolders(void* user) override { inner_->pollMountableFolders(user); }
    bool startFolderMonitor(std::int32_t intervalMs, void* user) override {
        return inner_->startFolderMonitor(intervalMs, user);
    }
    bool stopFolderMonitor(void* user) override { return inner_->stopFolderMonitor(user); }
    void addMountJob(const DropboxMountJob& job) override { inner_->addMountJob(job); }
    void addCreateFolderJob(const DropboxPathJob& job) override { inner_->addCreateFolderJob(job); }
    std::int32_t addUnshareJob(const DropboxUnshareJob& job) override { return inner_->addUnshareJob(job); }
    bool computeContentHash(const char* path, char* output, std::int32_t size) override {
        return inner_->computeContentHash(path, output, size);
    }
    bool addListener(DropboxListener listener, void* context) override {
        return inner_->addListener(listener, context);
    }
    void removeListener(DropboxListener listener, void* context) override {
        inner_->removeListener(listener, context);
    }
    bool setSyncCursor(const char* cursor, const char* folder) override {
        return inner_->setSyncCursor(cursor, folder);
    }
    std::int32_t addShareJob(const DropboxShareJob& job) override { return inner_->addShareJob(job); }
    void enableTrace() override { inner_->enableTrace(); }

protected:
    DropboxManager* inner_;
};

} // namespace testing_support::fendra
