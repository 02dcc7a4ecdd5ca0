#pragma once

#include "cloud/dropbox_types.h"
#include "sys/sys_fwd.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <string>

class DropboxDownloadMemory;

// The program's one client of the Dropbox HTTP API v2. Callers hand it jobs (uploads, downloads, deletions,
// folder creation, folder synchronisation, searches, sharing, mounting and the poll of shared folders), each
// with two opaque values (userPtr, userData) by which they recognise their results and cancel their jobs.
// Results arrive as events on the thread that received the answer, and in per-user result lists read under
// the manager's locks through the acquire and release operations.
//
// Events are delivered with the event subscription lock held and no other lock of the manager, so a
// listener may call any operation (including removeListener) but must return quickly.

struct DropboxManagerSettings {
    // Base URLs ending in "/".
    std::string apiBaseURL = "https://api.dropboxapi.com/";
    std::string notifyBaseURL = "https://notify.dropboxapi.com/";
    std::string contentBaseURL = "https://content.dropboxapi.com/";
    std::int32_t rpcTimeoutMs = 10000;
    std::int32_t uploadTimeoutMs = 30000;
    std::int32_t downloadTimeoutMs = 30000;
    std::int64_t maxDownloadBytes = std::int64_t{512} << 20; // bounds any download, spooled or held
    // The download bodies together, in flight and kept by listeners until they let them go: a download
    // starts only once its first share (its listed size, a spool buffer, or the first room of a body of
    // unknown size) fits beside the others, and grows only within it; alone, one always may.
    std::int64_t downloadMemoryBytes = std::int64_t{512} << 20;
    // The budget those bodies share; null: one of downloadMemoryBytes of the manager's own.
    std::shared_ptr<DropboxDownloadMemory> downloadMemory;
    // A body of a job with a spool folder goes to a file there as it arrives once it is larger than this
    // (from its first byte when its listed size is): it then holds only a buffer of the download memory.
    std::int64_t spoolDownloadBytes = std::int64_t{8} << 20;
    // Must lie in 30..480.
    std::int32_t longPollTimeoutSeconds = 30;
    // Where uploads are read and sent and the notify requests are cancelled; sys::mainTaskQueue() when null.
    sys::TaskQueueManaged* mainQueue = nullptr;
    // Called once per access token that Dropbox refuses (HTTP 401), on the thread of the answer, so that the
    // account can refresh it (DropboxAccountManager::reportTokenRejected on the main thread). The refused
    // jobs are tried again every 3 s until a new token is set.
    void (*onTokenRejected)(void* context, const char* token) = nullptr;
    void* onTokenRejectedContext = nullptr;
    // A job whose connection failed, that timed out or met a server error is sent again after a wait that
    // starts at the first delay and doubles with each further failure up to the longest (a Retry-After the
    // service names takes its place); the job stays until it goes through.
    std::int32_t retryFirstDelayMs = 1000;
    std::int32_t retryLongestDelayMs = 60000;
    // A file larger than the service's single-upload limit (150 MiB) goes up through an upload session,
    // in chunks of at most this many bytes.
    std::uint64_t singleUploadLimitBytes = 150ull * 1024 * 1024;
    std::uint64_t uploadSessionChunkBytes = 8ull * 1024 * 1024;
    // A listing page that held entries is followed by the next look at the folder after this long.
    std::int32_t listContinueDelayMs = 3000;
};

class DropboxManager {
public:
    virtual ~DropboxManager() = default;

    // The acquire operations return with their lock held whatever they found; the paired release must
    // follow on the same thread in every case.
    virtual DropboxChangedData* acquireChangedData(void* userPtr) = 0;
    virtual void releaseChangedData(void* userPtr, DropboxChangedData* data) = 0;
    virtual void acquireSharedFolders(void* userPtr, std::int32_t state,
                                      std::vector<DropboxMetadata>& out) = 0;
    virtual void releaseSharedFolders(void* userPtr, std::int32_t state) = 0;
    virtual void acquireMountableFolders(void* userPtr, std::int32_t state,
                                         std::vector<DropboxMetadata>& out) = 0;
    virtual void releaseMountableFolders(void* userPtr, std::int32_t state) = 0;
    virtual DropboxSearchResult* acquireSearchResult(void* userPtr) = 0;
    virtual void releaseSearchResult(void* userPtr) = 0;
    // Keeps the lock only when it returns a job; releaseSyncJob is called only then.
    virtual DropboxSyncJob* acquireSyncJob(std::int64_t jobId, void* userPtr) = 0;
    virtual void releaseSyncJob() = 0;
    // The user's known mountable folder whose name is the path without its leading '/'; a copy.
    virtual bool findMountableFolder(const char* pathToDropboxFolder, void* userPtr,
                                     DropboxMetadata& out) = 0;

    virtual void addUploadJob(const DropboxUploadJob& job) = 0;
    // Removes the waiting uploads of the user whose Dropbox path starts with the prefix (all when null).
    virtual void cancelUploads(void* userPtr, const char* pathPrefix) = 0;
    virtual void addDownloadJob(const DropboxDownloadJob& job) = 0;
    virtual void cancelDownloads(void* userPtr, const char* pathPrefix) = 0;
    virtual void addDeleteJob(const DropboxPathJob& job) = 0;
    virtual void cancelDeletes(void* userPtr, const char* pathPrefix) = 0;
    // False when not signed in or when the user already has a search.
    virtual bool startSearch(const DropboxSearchJob& job) = 0;
    virtual void cancelSearch(void* userPtr) = 0;
    // An empty or null token stops new work; queued jobs stay.
    virtual void setAccessToken(const char* token) = 0;
    virtual void addSyncJob(const DropboxSyncJob& job) = 0;
    virtual void removeSyncJob(const char* folderPath, void* userPtr) = 0;
    // Cancels the user's transfers and searches and the user's sync, create-folder and poll jobs.
    virtual void cancelAllJobs(void* userPtr) = 0;
    virtual bool hasSyncJob(const char* folderPath, void* userPtr) = 0;
    virtual void pollMountableFolders(void* userPtr) = 0;
    virtual bool startFolderMonitor(std::int32_t intervalMs, void* userPtr) = 0;
    virtual bool stopFolderMonitor(void* userPtr) = 0;
    virtual void addMountJob(const DropboxMountJob& job) = 0;
    virtual void addCreateFolderJob(const DropboxPathJob& job) = 0;
    // Non-zero when the dispatcher was woken (signed in).
    virtual std::int32_t addUnshareJob(const DropboxUnshareJob& job) = 0;
    // The Dropbox content hash of a local file: 64 lower-case hexadecimal digits and a NUL.
    virtual bool computeContentHash(const char* localPath, char* output, std::int32_t outputSize) = 0;
    // False when 16 listeners exist.
    virtual bool addListener(DropboxListener listener, void* context) = 0;
    virtual void removeListener(DropboxListener listener, void* context) = 0;
    // False when no sync job has that folder name.
    virtual bool setSyncCursor(const char* cursor, const char* folderName) = 0;
    virtual std::int32_t addShareJob(const DropboxShareJob& job) = 0;
    virtual void enableTrace() = 0;
};

DropboxManager* createDropboxManager(utils::IHeap* heap, sys::TaskQueueTimed* timedQueue,
                                     const DropboxManagerSettings& settings = {});
void destroyDropboxManager(DropboxManager* manager);

// The content hash of a byte range (blocks of 4 MiB, SHA-256 of each, SHA-256 of the digests), as text.
bool computeDropboxContentHash(const void* data, std::uint64_t size, char* output, std::int32_t outputSize);
// The Dropbox content hash of a file, read in blocks through one buffer of at most 4 MiB.
bool computeDropboxFileContentHash(const char* localPath, char* output, std::int32_t outputSize);
