#include "cloud/dropbox_sync_jobs.h"

#include "cloud/dropbox_api_text.h"
#include "cloud/dropbox_entry_parser.h"
#include "cloud/dropbox_json_member.h"
#include "cloud/dropbox_manager.h"
#include "cloud/dropbox_request_tag.h"
#include "cloud/dropbox_shared_folder_monitor.h"
#include "io/json.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>

namespace {

// The most pages and entries one listing of a folder may run to before it is taken as malformed.
constexpr std::int32_t kDropboxSyncJobsListingPagesMax = 10000;
constexpr std::int64_t kDropboxSyncJobsListingEntriesMax = 1000000;

} // namespace

DropboxSyncJobs::DropboxSyncJobs(DropboxJobHost& host, DropboxSharedFolderMonitor& monitor,
                                 utils::IHeap* heap)
    : host_(host), monitor_(monitor),
      listApi_(std::make_unique<RESTClient>(heap, host.settings().apiBaseURL.c_str(), 0)),
      notifyApi_(std::make_unique<RESTClient>(heap, host.settings().notifyBaseURL.c_str(), 0)) {}

DropboxSyncJobs::~DropboxSyncJobs() {
    closeClients();
}

void DropboxSyncJobs::cancelRequests() {
    listApi_->cancelAllRequests();
    notifyApi_->cancelAllRequests();
}

void DropboxSyncJobs::cancelPendingRequests() {
    if (listApi_->hasPendingRequests()) {
        listApi_->cancelAllRequests();
    }
    if (notifyApi_->hasPendingRequests()) {
        notifyApi_->cancelAllRequests();
    }
}

void DropboxSyncJobs::closeClients() {
    notifyApi_.reset();
    listApi_.reset();
}

// The manager's operations.

DropboxChangedData* DropboxSyncJobs::acquireChangedData(void* userPtr) {
    changedDataMutex_.lock();
    for (DropboxChangedData& data : changedData_) {
        if (data.userPtr == userPtr) {
            return &data;
        }
    }
    return nullptr;
}

void DropboxSyncJobs::releaseChangedData(void* userPtr, DropboxChangedData* data) {
    for (auto it = changedData_.begin(); it != changedData_.end(); ++it) {
        if (&*it == data && data->userPtr == userPtr) {
            changedData_.erase(it);
            break;
        }
    }
    changedDataMutex_.unlock();
}

DropboxSyncJob* DropboxSyncJobs::acquireSyncJob(std::int64_t jobId, void* userPtr) {
    syncMutex_.lock();
    for (DropboxSyncJob& job : syncJobs_) {
        if (job.jobId == jobId && job.userPtr == userPtr) {
            return &job;
        }
    }
    syncMutex_.unlock();
    return nullptr;
}

void DropboxSyncJobs::releaseSyncJob() {
    syncMutex_.unlock();
}

bool DropboxSyncJobs::setSyncCursor(const char* cursor, const char* folderName) {
    sys::ScopedLock lock(syncMutex_);
    for (DropboxSyncJob& job : syncJobs_) {
        if (job.folder.displayName == folderName) {
            job.cursor = cursor != nullptr ? cursor : "";
            return true;
        }
    }
    return false;
}

bool DropboxSyncJobs::hasSyncJob(const char* folderPath, void* userPtr) {
    sys::ScopedLock lock(syncMutex_);
    for (const DropboxSyncJob& job : syncJobs_) {
        if (job.userPtr == userPtr && job.folder.path == folderPath) {
            return true;
        }
    }
    return false;
}

void DropboxSyncJobs::addSyncJob(const DropboxSyncJob& job) {
    KV_CHECK(job.userPtr != nullptr);
    std::int64_t jobId = 0;
    std::size_t total = 0;
    {
        sys::ScopedLock lock(syncMutex_);
        for (const DropboxSyncJob& existing : syncJobs_) {
            if (existing.userPtr == job.userPtr && existing.folder.path == job.folder.path) {
                return;
            }
        }
        StoredSyncJob added(job);
        added.jobId = jobId = syncJobId_++;
        syncJobs_.push_back(std::move(added));
        total = syncJobs_.size();
    }
    restartSyncJob(jobId);
    host_.trace("Add new sync job: %d (total: %d), %s\n", static_cast<int>(jobId), static_cast<int>(total),
                job.folder.displayName.c_str());
}

void DropboxSyncJobs::removeSyncJob(const char* folderPath, void* userPtr) {
    std::int64_t jobId = -1;
    {
        sys::ScopedLock lock(syncMutex_);
        for (const DropboxSyncJob& job : syncJobs_) {
            if (job.userPtr == userPtr && job.folder.path == folderPath) {
                jobId = job.jobId;
                break;
            }
        }
    }
    if (jobId != -1) {
        removeSyncJobById(jobId);
    }
}

void DropboxSyncJobs::removeSyncJobById(std::int64_t jobId) {
    std::string sharedFolderId;
    {
        sys::ScopedLock lock(syncMutex_);
        for (std::size_t i = 0; i < syncJobs_.size(); ++i) {
            if (syncJobs_[i].jobId == jobId) {
                sharedFolderId = syncJobs_[i].folder.sharedFolderId;
                if (i + 1 != syncJobs_.size()) {
                    syncJobs_[i] = std::move(syncJobs_.back());
                }
                syncJobs_.pop_back();
                break;
            }
        }
    }
    {
        sys::ScopedLock lock(changedDataMutex_);
        for (auto it = changedData_.begin(); it != changedData_.end();) {
            it = it->jobId == jobId ? changedData_.erase(it) : it + 1;
        }
    }
    if (!sharedFolderId.empty()) {
        monitor_.forgetSharedFolder(sharedFolderId);
    }
}

std::int32_t DropboxSyncJobs::countRetry(std::int64_t jobId) {
    std::int32_t failures = -1;
    sys::ScopedLock lock(syncMutex_);
    for (StoredSyncJob& job : syncJobs_) {
        if (job.jobId == jobId) {
            failures = job.retries.countFailure();
        }
    }
    return failures;
}

void DropboxSyncJobs::forgetJobsOf(void* userPtr) {
    sys::ScopedLock lock(syncMutex_);
    std::erase_if(syncJobs_, [&](const DropboxSyncJob& job) { return job.userPtr == userPtr; });
}

std::vector<std::int64_t> DropboxSyncJobs::cancelJobsOf(void* userPtr) {
    sys::ScopedLock lock(syncMutex_);
    std::size_t i = 0;
    while (i < syncJobs_.size()) {
        if (syncJobs_[i].userPtr == userPtr) {
            if (i + 1 != syncJobs_.size()) {
                syncJobs_[i] = std::move(syncJobs_.back());
            }
            syncJobs_.pop_back();
        } else {
            ++i;
        }
    }
    std::vector<std::int64_t> remaining;
    for (const DropboxSyncJob& job : syncJobs_) {
        remaining.push_back(job.jobId);
    }
    return remaining;
}

bool DropboxSyncJobs::formatBody(std::int64_t jobId, bool listFolder, bool longpoll,
                                 std::int32_t longpollSeconds, std::string& text) {
    std::string a;
    sys::ScopedLock lock(syncMutex_);
    for (const DropboxSyncJob& job : syncJobs_) {
        if (job.jobId != jobId) {
            continue;
        }
        if (listFolder) {
            DropboxApiText::escapeJson(job.folder.path.c_str(), a);
            text = "{\"path\": \"" + a + "\",\"recursive\": " + (job.recursive != 0 ? "true" : "false") +
                   ",\"include_media_info\": false,\"include_deleted\": " +
                   (job.includeDeleted != 0 ? "true" : "false") +
                   ",\"include_has_explicit_shared_members\": false}";
        } else if (!longpoll) {
            DropboxApiText::escapeJson(job.cursor.c_str(), a);
            text = "{\"cursor\": \"" + a + "\"}";
        } else {
            DropboxApiText::escapeJson(job.cursor.c_str(), a);
            text = "{\"cursor\": \"" + a + "\",\"timeout\": " + std::to_string(longpollSeconds) + "}";
        }
        return true;
    }
    return false;
}

// Listings and longpolls.

void DropboxSyncJobs::restartSyncJob(std::int64_t jobId) {
    if (!host_.isAuthorised()) {
        return;
    }
    bool hasCursor = false;
    {
        sys::ScopedLock lock(syncMutex_);
        auto it = std::find_if(syncJobs_.begin(), syncJobs_.end(),
                               [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
        if (it == syncJobs_.end()) {
            return;
        }
        hasCursor = !it->cursor.empty();
    }
    if (hasCursor) {
        sendListFolderContinueRequest(jobId);
    } else {
        sendListFolderRequest(jobId);
    }
}

void DropboxSyncJobs::resetSyncJobCursor(std::int64_t jobId) {
    {
        sys::ScopedLock lock(syncMutex_);
        auto it = std::find_if(syncJobs_.begin(), syncJobs_.end(),
                               [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
        if (it == syncJobs_.end()) {
            return;
        }
        it->cursor.clear();
        it->listingPages = 0;
        it->listingEntries = 0;
    }
    restartSyncJob(jobId);
}

void DropboxSyncJobs::sendListFolderRequest(std::int64_t jobId) {
    host_.sendJobBody(*listApi_, "2/files/list_folder", DropboxJobHost::Body::ListFolder, jobId,
                      &DropboxSyncJobs::onListFolderResponse);
}

void DropboxSyncJobs::sendListFolderContinueRequest(std::int64_t jobId) {
    host_.sendJobBody(*listApi_, "2/files/list_folder/continue", DropboxJobHost::Body::ListFolderContinue,
                      jobId, &DropboxSyncJobs::onListFolderResponse);
}

void DropboxSyncJobs::sendLongpollRequest(std::int64_t jobId) {
    host_.sendJobBody(*notifyApi_, "2/files/list_folder/longpoll", DropboxJobHost::Body::Longpoll, jobId,
                      &DropboxSyncJobs::onLongpollResponse, false,
                      (host_.settings().longPollTimeoutSeconds + 91) * 1000);
}

void DropboxSyncJobs::handleSyncJobError(std::int64_t jobId, std::uint32_t result,
                                         const RESTResponse& response) {
    DropboxErrorDesc desc;
    {
        sys::ScopedLock lock(syncMutex_);
        auto it = std::find_if(syncJobs_.begin(), syncJobs_.end(),
                               [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
        if (it == syncJobs_.end()) {
            return;
        }
        desc.path = it->folder.path;
        desc.userPtr = it->userPtr;
    }
    desc.jobType = EDJ_Sync;
    host_.handleError(result, response, desc);
}

void DropboxSyncJobs::onListFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSyncJobs* self = &jobsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleSyncJobError(jobId, result, response);
        return;
    }
    DropboxChangedData data;
    const io::JsonNode* entries = io::JsonNode::findChild(response.root, "entries", io::kJsonArray);
    const char* cursor = DropboxJsonMember::string(response.root, "cursor");
    const io::JsonNode* hasMoreNode = io::JsonNode::findChild(response.root, "has_more", io::kJsonBoolean);
    bool malformed = entries == nullptr || cursor == nullptr || hasMoreNode == nullptr;
    for (const io::JsonNode* entry = entries != nullptr ? entries->first_child : nullptr; entry != nullptr;
         entry = entry->next_sibling) {
        DropboxMetadata metadata;
        if (!DropboxEntryParser::parseMetadata(entry, metadata)) {
            // One entry this client cannot hold (an id, revision or hash longer than it keeps, a field
            // missing) is left out; the rest of the folder goes on.
            self->host_.trace("Listing entry left out: %s\n", metadata.path.c_str());
            continue;
        }
        if (metadata.tag != DET_Unknown) {
            data.entries.push_back(std::move(metadata));
        }
    }
    DropboxErrorDesc desc;
    {
        sys::ScopedLock lock(self->syncMutex_);
        auto it = std::find_if(self->syncJobs_.begin(), self->syncJobs_.end(),
                               [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
        if (it == self->syncJobs_.end()) {
            return;
        }
        desc.path = it->folder.path;
        desc.userPtr = it->userPtr;
        desc.jobType = EDJ_Sync;
        if (!malformed) {
            // A listing that never ends (a "has_more" for ever, or more entries than any project data
            // folder holds) is as unusable as an unreadable page.
            it->listingPages += 1;
            it->listingEntries += static_cast<std::int64_t>(data.entries.size());
            malformed = it->listingPages > kDropboxSyncJobsListingPagesMax ||
                        it->listingEntries > kDropboxSyncJobsListingEntriesMax;
            if (malformed || hasMoreNode->bool_value == 0) {
                it->listingPages = 0;
                it->listingEntries = 0;
            }
        }
        if (!malformed) {
            it->cursor = cursor;
            it->retries.reset();
            data.cursor = cursor;
            data.jobId = jobId;
            data.userPtr = it->userPtr;
            data.hasMore = hasMoreNode->bool_value != 0 ? 1 : 0;
        }
    }
    if (malformed) {
        // A page the manager cannot read ends the job with an error instead of leaving it idle.
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    const bool keptEntries = !data.entries.empty();
    void* userPtr = data.userPtr;
    {
        sys::ScopedLock lock(self->changedDataMutex_);
        self->changedData_.push_back(std::move(data));
    }
    self->host_.raiseStateEvent(EDS_ChangedDataAvailable, userPtr);
    if (hasMoreNode->bool_value != 0) {
        self->sendListFolderContinueRequest(jobId);
    } else if (!keptEntries) {
        self->sendLongpollRequest(jobId);
    } else {
        self->host_.scheduleTimed(
            {jobId, EDJ_Sync, DropboxJobHost::TimedAction::ListContinue, nullptr, 0},
            static_cast<std::uint64_t>(std::max(self->host_.settings().listContinueDelayMs, 0)));
    }
}

void DropboxSyncJobs::onLongpollResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSyncJobs* self = &jobsOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    if (result != net::kHTTPResultOk) {
        self->host_.trace("Error Response longpoll: %d\n", static_cast<int>(jobId));
        self->handleSyncJobError(jobId, result, response);
        return;
    }
    const io::JsonNode* changes = io::JsonNode::findChild(response.root, "changes", io::kJsonBoolean);
    if (changes != nullptr && changes->bool_value != 0) {
        self->sendListFolderContinueRequest(jobId);
        return;
    }
    const io::JsonNode* backoff = io::JsonNode::findChild(response.root, "backoff", io::kJsonInteger);
    if (backoff == nullptr) {
        self->sendLongpollRequest(jobId);
        return;
    }
    const std::int64_t seconds = std::clamp<std::int64_t>(backoff->int_value, 0, 3600);
    self->host_.trace("Backoff Response longpoll: %d\n", static_cast<int>(jobId));
    if (seconds > 20) {
        DropboxErrorDesc desc;
        bool found = false;
        {
            sys::ScopedLock lock(self->syncMutex_);
            auto it = std::find_if(self->syncJobs_.begin(), self->syncJobs_.end(),
                                   [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
            if (it != self->syncJobs_.end()) {
                found = true;
                desc.path = it->folder.path;
                desc.userPtr = it->userPtr;
            }
        }
        if (found) {
            desc.errorKind = DBE_TooManyRequests;
            desc.jobType = EDJ_Sync;
            self->host_.raiseErrorEvent(desc);
        }
    }
    self->host_.scheduleTimed({jobId, EDJ_Sync, DropboxJobHost::TimedAction::Longpoll, nullptr, 0},
                              static_cast<std::uint64_t>(seconds) * 1000);
}
