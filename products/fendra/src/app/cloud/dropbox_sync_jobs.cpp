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
