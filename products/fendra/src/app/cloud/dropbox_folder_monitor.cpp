#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"
#include "sys/timed_task_queue.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>

namespace {

const char* dropboxMonitorString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

} // namespace

// Sync jobs.

void DropboxManagerImpl::restartSyncJob(std::int64_t jobId) {
    if (!authorised_) {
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

void DropboxManagerImpl::resetSyncJobCursor(std::int64_t jobId) {
    {
        sys::ScopedLock lock(syncMutex_);
        auto it = std::find_if(syncJobs_.begin(), syncJobs_.end(),
                               [&](const DropboxSyncJob& j) { return j.jobId == jobId; });
        if (it == syncJobs_.end()) {
            return;
        }
        it->cursor.clear();
    }
    restartSyncJob(jobId);
}

void DropboxManagerImpl::sendListFolderRequest(std::int64_t jobId) {
    sendJobBody(*api2_, "2/files/list_folder", Body::ListFolder, jobId,
                &DropboxManagerImpl::onListFolderResponse);
}

void DropboxManagerImpl::sendListFolderContinueRequest(std::int64_t jobId) {
    sendJobBody(*api2_, "2/files/list_folder/continue", Body::ListFolderContinue, jobId,
                &DropboxManagerImpl::onListFolderResponse);
}

void DropboxManagerImpl::sendLongpollRequest(std::int64_t jobId) {
    sendJobBody(*notify_, "2/files/list_folder/longpoll", Body::Longpoll, jobId,
                &DropboxManagerImpl::onLongpollResponse, false,
                (settings_.longPollTimeoutSeconds + 91) * 1000);
}

void DropboxManagerImpl::handleSyncJobError(std::int64_t jobId, std::uint32_t result,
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
    handleError(result, response, desc);
}

void DropboxManagerImpl::onListFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleSyncJobError(jobId, result, response);
        return;
    }
    DropboxChangedData data;
    const io::JsonNode* entries = io::JsonNode::findChild(response.root, "entries", io::kJsonArray);
    const char* cursor = dropboxMonitorString(response.root, "cursor");
    const io::JsonNode* hasMoreNode = io::JsonNode::findChild(response.root, "has_more", io::kJsonBoolean);
    bool malformed = entries == nullptr || cursor == nullptr || hasMoreNode == nullptr;
    for (const io::JsonNode* entry = entries != nullptr ? entries->first_child : nullptr; entry != nullptr;
         entry = entry->next_sibling) {
        DropboxMetadata metadata;
        if (!parseMetadata(entry, metadata)) {
            // One entry this client cannot hold (an id, revision or hash longer than it keeps, a field
            // missing) is left out; the rest of the folder goes on.
            self->trace("Listing entry left out: %s\n", metadata.path.c_str());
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
            it->cursor = cursor;
            it->retryCount = 0;
            data.jobId = jobId;
            data.userPtr = it->userPtr;
            data.hasMore = hasMoreNode->bool_value != 0 ? 1 : 0;
        }
    }
    if (malformed) {
        // A page the manager cannot read ends the job with an error instead of leaving it idle.
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    const bool keptEntries = !data.entries.empty();
    void* userPtr = data.userPtr;
    {
        sys::ScopedLock lock(self->changedDataMutex_);
        self->changedData_.push_back(std::move(data));
    }
    self->raiseStateEvent(EDS_ChangedDataAvailable, userPtr);
    if (hasMoreNode->bool_value != 0) {
        self->sendListFolderContinueRequest(jobId);
    } else if (!keptEntries) {
        self->sendLongpollRequest(jobId);
    } else {
        self->scheduleTimed({jobId, EDJ_Sync, TimedAction::ListContinue, nullptr, 0}, 3000);
    }
}

void DropboxManagerImpl::onLongpollResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    if (result != net::kHTTPResultOk) {
        self->trace("Error Response longpoll: %d\n", static_cast<int>(jobId));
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
    self->trace("Backoff Response longpoll: %d\n", static_cast<int>(jobId));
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
            self->raiseErrorEvent(desc);
        }
    }
    self->scheduleTimed({jobId, EDJ_Sync, TimedAction::Longpoll, nullptr, 0},
                        static_cast<std::uint64_t>(seconds) * 1000);
}

// The shared-folder monitor.

bool DropboxManagerImpl::startFolderMonitor(std::int32_t intervalMs, void* userPtr) {
    KV_CHECK(userPtr != nullptr);
    if (monitorUser_.load() != nullptr || monitorRunning_) {
        return false;
    }
    monitorIntervalMs_ = intervalMs;
    monitorUser_ = userPtr;
    if (monitorThread_ == nullptr) {
        monitorRunning_ = true;
        monitorThread_ = sys::createThread("db: monitor", &DropboxManagerImpl::monitorMain, this);
    }
    return true;
}

bool DropboxManagerImpl::stopFolderMonitor(void* userPtr) {
    if (!monitorRunning_) {
        return false;
    }
    KV_CHECK(userPtr != nullptr);
    if (userPtr != monitorUser_.load() || monitorThread_ == nullptr) {
        return false;
    }
    stopMonitorThread();
    return true;
}

void DropboxManagerImpl::stopMonitorThread() {
    monitorRunning_ = false;
    monitorWake_.signal();
    sys::destroyThread(monitorThread_);
    monitorThread_ = nullptr;
    {
        sys::ScopedLock lock(sharedFoldersMutex_);
        knownShared_.clear();
        detectedShared_.clear();
    }
    {
        sys::ScopedLock lock(mountableFoldersMutex_);
        knownMountable_.clear();
        detectedMountable_.clear();
    }
    monitorUser_ = nullptr;
}

void DropboxManagerImpl::monitorMain(void* self) {
    static_cast<DropboxManagerImpl*>(self)->monitorLoop();
}

void DropboxManagerImpl::monitorLoop() {
    void* userPtr = monitorUser_.load();
    while (monitorRunning_) {
        if (authorised_) {
            pollMountableFolders(userPtr);
            monitorWake_.wait(static_cast<std::uint32_t>(monitorIntervalMs_.load()));
        } else {
            monitorWake_.wait();
        }
    }
}

void DropboxManagerImpl::pollMountableFolders(void* userPtr) {
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(folderListMutex_);
        FolderListJob job;
        job.jobId = jobId = folderListJobId_++;
        job.userPtr = userPtr;
        folderListJobs_.push_back(std::move(job));
    }
    sendJson(*api3_, "2/sharing/list_mountable_folders", Body::ListMountable, jobId, 2,
             &DropboxManagerImpl::onListMountableFoldersResponse);
}

void DropboxManagerImpl::sendListMountableFoldersContinueRequest(std::int64_t jobId) {
    sendJobBody(*api3_, "2/sharing/list_mountable_folders/continue", Body::ListMountableContinue, jobId,
                &DropboxManagerImpl::onListMountableFoldersResponse);
}

void DropboxManagerImpl::removeFolderListJob(std::int64_t jobId) {
    sys::ScopedLock lock(folderListMutex_);
    std::erase_if(folderListJobs_, [&](const FolderListJob& job) { return job.jobId == jobId; });
}

void DropboxManagerImpl::onListMountableFoldersResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    if (!self->monitorRunning_) {
        self->removeFolderListJob(jobId);
        return;
    }
    void* userPtr = nullptr;
    {
        sys::ScopedLock lock(self->folderListMutex_);
        auto it = std::find_if(self->folderListJobs_.begin(), self->folderListJobs_.end(),
                               [&](const FolderListJob& job) { return job.jobId == jobId; });
        if (it == self->folderListJobs_.end()) {
            return;
        }
        userPtr = it->userPtr;
    }
    if (result != net::kHTTPResultOk) {
        DropboxErrorDesc desc;
        desc.jobType = EDJ_FolderMonitor;
        desc.userPtr = userPtr;
        self->handleError(result, response, desc);
        return;
    }
    {
        sys::ScopedLock lock(self->monitorRetryMutex_);
        self->monitorRetryCount_ = 0;
    }
    const io::JsonNode* entries = io::JsonNode::findChild(response.root, "entries", io::kJsonArray);
    if (entries == nullptr) {
        self->removeFolderListJob(jobId);
        return;
    }
    for (const io::JsonNode* entry = entries->first_child; entry != nullptr; entry = entry->next_sibling) {
        const char* sharedFolderId = dropboxMonitorString(entry, "shared_folder_id");
        // An entry without its identifier or name cannot be tracked and is skipped.
        if (sharedFolderId == nullptr || sharedFolderId[0] == 0 ||
            dropboxMonitorString(entry, "name") == nullptr) {
            continue;
        }
        if (dropboxMonitorString(entry, "path_lower") != nullptr) {
            self->updateSharedFolder(sharedFolderId, entry, userPtr);
        } else {
            self->updateMountableFolder(sharedFolderId, entry, userPtr);
        }
    }
    if (const char* cursor = dropboxMonitorString(response.root, "cursor")) {
        {
            sys::ScopedLock lock(self->folderListMutex_);
            auto it = std::find_if(self->folderListJobs_.begin(), self->folderListJobs_.end(),
                                   [&](const FolderListJob& job) { return job.jobId == jobId; });
            if (it == self->folderListJobs_.end()) {
                return;
            }
            it->cursorData = cursor;
        }
        if (cursor[0] != 0) {
            self->sendListMountableFoldersContinueRequest(jobId);
            return;
        }
    }
    bool states[4];
    {
        sys::ScopedLock lock(self->sharedFoldersMutex_);
        states[0] = std::any_of(self->detectedShared_.begin(), self->detectedShared_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
        states[1] = std::any_of(self->changedShared_.begin(), self->changedShared_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
    }
    {
        sys::ScopedLock lock(self->mountableFoldersMutex_);
        states[2] = std::any_of(self->detectedMountable_.begin(), self->detectedMountable_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
        states[3] = std::any_of(self->changedMountable_.begin(), self->changedMountable_.end(),
                                [&](const DropboxMetadata& m) { return m.userPtr == userPtr; });
    }
    static constexpr std::int32_t kStates[] = {EDS_SharedFolderDetected, EDS_SharedFolderAccessTypeChanged,
                                               EDS_MountableFolderDetected,
                                               EDS_MountableFolderAccessTypeChanged};
    for (int i = 0; i < 4; ++i) {
        if (states[i]) {
            self->raiseStateEvent(kStates[i], userPtr);
        }
    }
    self->removeFolderListJob(jobId);
}

void DropboxManagerImpl::updateSharedFolder(const char* sharedFolderId, const io::JsonNode* entry,
                                            void* userPtr) {
    sys::ScopedLock lock(sharedFoldersMutex_);
    for (DropboxMetadata& known : knownShared_) {
        if (std::strcmp(known.sharedFolderId, sharedFolderId) == 0) {
            const std::int32_t accessType = parseAccessType(entry);
            if (accessType != known.accessType) {
                known.accessType = accessType;
                DropboxMetadata changed;
                changed.userPtr = userPtr;
                parseFolderMetadata(entry, true, changed);
                changedShared_.push_back(std::move(changed));
            }
            return;
        }
    }
    DropboxMetadata detected;
    detected.userPtr = userPtr;
    parseFolderMetadata(entry, true, detected);
    knownShared_.push_back(detected);
    detectedShared_.push_back(std::move(detected));
}

void DropboxManagerImpl::updateMountableFolder(const char* sharedFolderId, const io::JsonNode* entry,
                                               void* userPtr) {
    KV_CHECK(sharedFolderId);
    KV_CHECK(entry);
    sys::ScopedLock lock(mountableFoldersMutex_);
    const std::int32_t accessType = parseAccessType(entry);
    const char* name = dropboxMonitorString(entry, "name");
    for (DropboxMetadata& known : knownMountable_) {
        if (std::strcmp(known.id, sharedFolderId) == 0) {
            if (accessType != known.accessType) {
                known.accessType = accessType;
                DropboxMetadata changed;
                changed.userPtr = userPtr;
                changed.accessType = accessType;
                std::snprintf(changed.id, sizeof(changed.id), "%s", sharedFolderId);
                changed.displayName = name != nullptr ? name : "";
                changedMountable_.push_back(std::move(changed));
            }
            return;
        }
    }
    DropboxMetadata detected;
    detected.userPtr = userPtr;
    std::snprintf(detected.id, sizeof(detected.id), "%s", sharedFolderId);
    detected.displayName = name != nullptr ? name : "";
    detected.accessType = accessType;
    knownMountable_.push_back(detected);
    detectedMountable_.push_back(std::move(detected));
}
