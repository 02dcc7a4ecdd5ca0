#include "cloud/dropbox_sharing.h"

#include "cloud/dropbox_api_text.h"
#include "cloud/dropbox_entry_parser.h"
#include "cloud/dropbox_json_member.h"
#include "cloud/dropbox_request_tag.h"
#include "cloud/dropbox_shared_folder_monitor.h"
#include "io/json.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The id of the job that was started; none when no job is started.
template<typename StoredJob>
std::optional<std::int64_t> dropboxSharingStartedId(sys::Mutex& mutex,
                                                    const std::optional<StoredJob>& started) {
    sys::ScopedLock lock(mutex);
    if (!started.has_value()) {
        return std::nullopt;
    }
    return started->jobId;
}

} // namespace

DropboxSharing::DropboxSharing(DropboxJobHost& host, DropboxSharedFolderMonitor& monitor)
    : host_(host), monitor_(monitor) {}

// Jobs.

void DropboxSharing::addMountJob(const DropboxMountJob& job) {
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(mountMutex_);
        StoredMountJob stored{job, DropboxRetryCount()};
        stored.job.jobId = jobId = mountJobId_++;
        mountJobs_.push_back(std::move(stored));
    }
    sendMountFolderRequest(jobId);
}

void DropboxSharing::queueUnshare(const DropboxUnshareJob& job) {
    sys::ScopedLock lock(unshareMutex_);
    StoredUnshareJob stored;
    stored.job = job;
    stored.jobId = unshareJobId_++;
    unshareQueue_.push_back(std::move(stored));
}

void DropboxSharing::queueShare(const DropboxShareJob& job) {
    sys::ScopedLock lock(shareMutex_);
    StoredShareJob stored;
    stored.job = job;
    stored.jobId = shareJobId_++;
    shareQueue_.push_back(std::move(stored));
}

bool DropboxSharing::dispatchUnshare() {
    KV_ASSERT_OWNER_THREAD(dispatcherThread_);
    {
        sys::ScopedLock pendingLock(pendingUnshareMutex_);
        if (startedUnshare_.has_value()) {
            return false;
        }
        sys::ScopedLock queueLock(unshareMutex_);
        if (unshareQueue_.empty()) {
            return false;
        }
        startedUnshare_ = std::move(unshareQueue_.back());
        unshareQueue_.pop_back();
    }
    sendUnshareFolderRequest();
    return true;
}

bool DropboxSharing::dispatchShare() {
    KV_ASSERT_OWNER_THREAD(dispatcherThread_);
    {
        sys::ScopedLock pendingLock(pendingShareMutex_);
        if (startedShare_.has_value()) {
            return false;
        }
        sys::ScopedLock queueLock(shareMutex_);
        if (shareQueue_.empty()) {
            return false;
        }
        startedShare_ = std::move(shareQueue_.back());
        shareQueue_.pop_back();
    }
    sendShareFolderRequest();
    return true;
}

// Request bodies.

bool DropboxSharing::formatShareBody(std::int64_t jobId, bool addMembers, std::string& text) {
    std::string a;
    std::string b;
    sys::ScopedLock lock(shareMutex_);
    if (!startedShare_.has_value() || startedShare_->jobId != jobId) {
        return false;
    }
    if (!addMembers) {
        DropboxApiText::escapeJson(startedShare_->job.path.c_str(), a);
        text = "{\"path\": \"" + a + "\",\"acl_update_policy\": \"owner\",\"force_async\": false}";
    } else {
        std::string members;
        for (std::size_t i = 0; i < startedShare_->job.members.size(); ++i) {
            DropboxApiText::escapeJson(startedShare_->job.members[i].c_str(), b);
            members += (i == 0 ? "" : ",");
            members +=
                "{\"member\": {\".tag\": \"email\",\"email\": \"" + b + "\"},\"access_level\": \"editor\"}";
        }
        DropboxApiText::escapeJson(startedShare_->sharedFolderId, a);
        text = "{\"shared_folder_id\": \"" + a + "\",\"members\": [" + members + "],\"quiet\": true}";
    }
    return true;
}

bool DropboxSharing::formatUnshareBody(std::int64_t jobId, bool jobStatus, std::string& text) {
    std::string a;
    sys::ScopedLock lock(unshareMutex_);
    if (!startedUnshare_.has_value() || startedUnshare_->jobId != jobId) {
        return false;
    }
    if (!jobStatus) {
        DropboxApiText::escapeJson(startedUnshare_->job.sharedFolderId, a);
        text = "{\"shared_folder_id\": \"" + a + "\"}";
    } else {
        DropboxApiText::escapeJson(startedUnshare_->asyncJobId, a);
        text = "{\"async_job_id\": \"" + a + "\"}";
    }
    return true;
}

bool DropboxSharing::formatMountBody(std::int64_t jobId, std::string& text) {
    std::string a;
    sys::ScopedLock lock(mountMutex_);
    for (const StoredMountJob& stored : mountJobs_) {
        if (stored.job.jobId == jobId) {
            DropboxApiText::escapeJson(stored.job.sharedFolderId, a);
            text = "{\"shared_folder_id\": \"" + a + "\"}";
            return true;
        }
    }
    return false;
}

// Retries and job ends.

std::int32_t DropboxSharing::countRetry(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_MountFolder: {
        sys::ScopedLock lock(mountMutex_);
        for (StoredMountJob& stored : mountJobs_) {
            if (stored.job.jobId == jobId) {
                return stored.retries.countFailure();
            }
        }
        return -1;
    }
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus: {
        sys::ScopedLock lock(unshareMutex_);
        return startedUnshare_.has_value() ? startedUnshare_->retries.countFailure() : -1;
    }
    case EDJ_ShareFolder:
    case EDJ_AddFolderMember: {
        sys::ScopedLock lock(shareMutex_);
        return startedShare_.has_value() ? startedShare_->retries.countFailure() : -1;
    }
    default:
        return -1;
    }
}

void DropboxSharing::resendJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_MountFolder:
        sendMountFolderRequest(jobId);
        break;
    case EDJ_UnshareFolder:
        sendUnshareFolderRequest();
        break;
    case EDJ_UnshareJobStatus:
        sendJobStatusRequest();
        break;
    case EDJ_ShareFolder:
        sendShareFolderRequest();
        break;
    case EDJ_AddFolderMember:
        sendAddFolderMemberRequest();
        break;
    default:
        break;
    }
}

void DropboxSharing::finishJob(std::int64_t jobId, std::int32_t jobType) {
    switch (jobType) {
    case EDJ_MountFolder:
        removeMountJob(jobId);
        break;
    case EDJ_UnshareFolder:
    case EDJ_UnshareJobStatus:
        finishUnshareJob();
        break;
    case EDJ_ShareFolder:
        finishShareJob();
        break;
    default:
        break;
    }
}

void DropboxSharing::forgetMountJobsOf(void* userPtr) {
    sys::ScopedLock lock(mountMutex_);
    std::erase_if(mountJobs_, [&](const StoredMountJob& stored) { return stored.job.userPtr == userPtr; });
}

// Share.

void DropboxSharing::sendShareFolderRequest() {
    DropboxErrorDesc desc;
    desc.jobType = EDJ_ShareFolder;
    std::int64_t jobId = 0;
    {
        sys::ScopedLock lock(shareMutex_);
        if (!startedShare_.has_value()) {
            return;
        }
        jobId = startedShare_->jobId;
        desc.path = startedShare_->job.path;
        desc.userPtr = startedShare_->job.userPtr;
    }
    // The folder's name would make the body no JSON: the share ends here, reported for its folder.
    if (!DropboxApiText::isValidUtf8(desc.path.c_str())) {
        std::snprintf(desc.errorDescription, sizeof desc.errorDescription, "%s",
                      DropboxApiText::kNotUtf8Description);
        host_.handleErrorKind(DBE_MalformedPath, nullptr, desc, jobId);
        return;
    }
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/share_folder", DropboxJobHost::Body::ShareFolder,
                      jobId, &DropboxSharing::onShareFolderResponse);
}

void DropboxSharing::sendAddFolderMemberRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(shareMutex_, startedShare_);
    if (!jobId.has_value()) {
        return;
    }
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/add_folder_member",
                      DropboxJobHost::Body::AddFolderMember, *jobId,
                      &DropboxSharing::onAddFolderMemberResponse);
}

void DropboxSharing::onShareFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSharing* self = &sharingOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    desc.jobType = EDJ_ShareFolder;
    bool sendMembers = false;
    bool malformed = false;
    {
        sys::ScopedLock lock(self->shareMutex_);
        if (!self->startedShare_.has_value() || self->startedShare_->jobId != jobId) {
            return;
        }
        StoredShareJob& job = *self->startedShare_;
        desc.path = job.job.path;
        desc.userPtr = job.job.userPtr;
        if (result == net::kHTTPResultOk) {
            if (DropboxJsonMember::tagIs(response.root, "complete")) {
                const char* id = DropboxJsonMember::string(response.root, "shared_folder_id");
                if (id == nullptr || std::strlen(id) >= sizeof(job.sharedFolderId)) {
                    malformed = true;
                } else {
                    std::snprintf(job.sharedFolderId, sizeof(job.sharedFolderId), "%s", id);
                    sendMembers = !job.job.members.empty();
                    if (!sendMembers) {
                        result = ~0u;
                    }
                }
            } else if (DropboxJsonMember::tagIs(response.root, "async_job_id")) {
                // Asked without force_async, Dropbox does not answer this way; nothing can follow it.
                malformed = true;
            } else {
                malformed = true;
            }
        }
    }
    if (result != net::kHTTPResultOk && result != ~0u) {
        self->host_.handleError(result, response, desc);
        return;
    }
    if (malformed) {
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (sendMembers) {
        self->sendAddFolderMemberRequest();
    } else {
        self->finishShareJob();
    }
}

void DropboxSharing::onAddFolderMemberResponse(std::uint32_t, const RESTResponse& response) {
    DropboxSharing* self = &sharingOf(response);
    {
        sys::ScopedLock lock(self->shareMutex_);
        if (!self->startedShare_.has_value() ||
            self->startedShare_->jobId != DropboxRequestTag::jobIdOf(response)) {
            return;
        }
    }
    self->finishShareJob();
}

void DropboxSharing::finishShareJob() {
    {
        sys::ScopedLock pending(pendingShareMutex_);
        sys::ScopedLock lock(shareMutex_);
        startedShare_.reset();
    }
    host_.wakeDispatcher();
}

// Unshare.

void DropboxSharing::sendUnshareFolderRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(unshareMutex_, startedUnshare_);
    if (!jobId.has_value()) {
        return;
    }
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/unshare_folder",
                      DropboxJobHost::Body::UnshareFolder, *jobId, &DropboxSharing::onUnshareFolderResponse);
}

void DropboxSharing::sendJobStatusRequest() {
    const std::optional<std::int64_t> jobId = dropboxSharingStartedId(unshareMutex_, startedUnshare_);
    if (!jobId.has_value()) {
        return;
    }
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/check_job_status", DropboxJobHost::Body::JobStatus,
                      *jobId, &DropboxSharing::onJobStatusResponse);
}

void DropboxSharing::handleUnshareError(std::uint32_t result, const RESTResponse& response,
                                        std::int32_t jobType) {
    DropboxErrorDesc desc;
    {
        sys::ScopedLock lock(unshareMutex_);
        if (!startedUnshare_.has_value() || startedUnshare_->jobId != DropboxRequestTag::jobIdOf(response)) {
            return;
        }
        desc.path = startedUnshare_->job.path;
        desc.userPtr = startedUnshare_->job.userPtr;
    }
    desc.jobType = jobType;
    host_.handleError(result, response, desc);
}

void DropboxSharing::onUnshareFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSharing* self = &sharingOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleUnshareError(result, response, EDJ_UnshareFolder);
        return;
    }
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    StoredUnshareJob copy;
    bool complete = false;
    bool pollStatus = false;
    {
        sys::ScopedLock lock(self->unshareMutex_);
        if (!self->startedUnshare_.has_value() || self->startedUnshare_->jobId != jobId) {
            return;
        }
        StoredUnshareJob& job = *self->startedUnshare_;
        if (DropboxJsonMember::tagIs(response.root, "complete")) {
            complete = true;
        } else if (DropboxJsonMember::tagIs(response.root, "async_job_id")) {
            const char* id = DropboxJsonMember::string(response.root, "async_job_id");
            if (id != nullptr && std::strlen(id) < sizeof(job.asyncJobId)) {
                std::snprintf(job.asyncJobId, sizeof(job.asyncJobId), "%s", id);
                job.retries.reset();
                pollStatus = true;
            }
        }
        copy = job;
    }
    if (complete) {
        self->completeUnshareJob(copy.job);
    } else if (pollStatus) {
        self->sendJobStatusRequest();
    } else {
        DropboxErrorDesc desc;
        desc.jobType = EDJ_UnshareFolder;
        desc.path = copy.job.path;
        desc.userPtr = copy.job.userPtr;
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
    }
}

std::int32_t DropboxSharing::parseSharedFolderAccessError(const io::JsonNode* node) {
    const char* tag = DropboxJsonMember::string(node, ".tag");
    if (tag == nullptr) {
        return DBE_Unknown;
    }
    if (std::strcmp(tag, "invalid_id") == 0) {
        return DBE_InvalidId;
    }
    if (std::strcmp(tag, "not_a_member") == 0) {
        return DBE_NotAMember;
    }
    if (std::strcmp(tag, "email_unverified") == 0) {
        return DBE_EmailUnverified;
    }
    if (std::strcmp(tag, "unmounted") == 0) {
        return DBE_Unmounted;
    }
    return DBE_Unknown;
}

void DropboxSharing::onJobStatusResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSharing* self = &sharingOf(response);
    if (result != net::kHTTPResultOk) {
        self->handleUnshareError(result, response, EDJ_UnshareJobStatus);
        return;
    }
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    StoredUnshareJob copy;
    {
        sys::ScopedLock lock(self->unshareMutex_);
        if (!self->startedUnshare_.has_value() || self->startedUnshare_->jobId != jobId) {
            return;
        }
        self->startedUnshare_->retries.reset();
        copy = *self->startedUnshare_;
    }
    if (DropboxJsonMember::tagIs(response.root, "complete")) {
        self->completeUnshareJob(copy.job);
        return;
    }
    if (DropboxJsonMember::tagIs(response.root, "in_progress")) {
        self->host_.scheduleTimed(
            {jobId, EDJ_UnshareJobStatus, DropboxJobHost::TimedAction::JobStatus, nullptr, 0}, 1000);
        return;
    }
    DropboxErrorDesc desc;
    desc.jobType = EDJ_UnshareFolder;
    desc.path = copy.job.path;
    desc.userPtr = copy.job.userPtr;
    desc.errorKind = DBE_Unknown;
    if (DropboxJsonMember::tagIs(response.root, "failed")) {
        const io::JsonNode* failure = DropboxJsonMember::unionValue(response.root);
        if (DropboxJsonMember::tagIs(failure, "unshare_folder_error")) {
            const io::JsonNode* reason = DropboxJsonMember::unionValue(failure);
            const char* tag = DropboxJsonMember::string(reason, ".tag");
            if (tag != nullptr && std::strcmp(tag, "no_permission") == 0) {
                desc.errorKind = DBE_NoWritePermission;
            } else if (tag != nullptr && std::strcmp(tag, "team_folder") == 0) {
                desc.errorKind = DBE_TeamFolder;
            } else if (tag != nullptr && std::strcmp(tag, "too_many_files") == 0) {
                desc.errorKind = DBE_TooManyFiles;
            } else if (tag != nullptr && std::strcmp(tag, "access_error") == 0) {
                desc.errorKind = parseSharedFolderAccessError(DropboxJsonMember::unionValue(reason));
            }
        }
    } else {
        // An answer the manager does not know ends the job with an error instead of leaving it pending.
        desc.errorKind = DBE_MalformedAnswer;
    }
    self->host_.raiseErrorEvent(desc);
    self->finishUnshareJob();
}

void DropboxSharing::completeUnshareJob(const DropboxUnshareJob& job) {
    DropboxEvent event;
    event.kind = EDE_FolderUnshared;
    event.userPtr = job.userPtr;
    event.userData = job.userData;
    event.payload = &job;
    host_.raiseEvent(event);
    finishUnshareJob();
}

void DropboxSharing::finishUnshareJob() {
    {
        sys::ScopedLock pending(pendingUnshareMutex_);
        sys::ScopedLock lock(unshareMutex_);
        startedUnshare_.reset();
    }
    host_.wakeDispatcher();
}

// Mount.

void DropboxSharing::sendMountFolderRequest(std::int64_t jobId) {
    host_.sendJobBody(host_.sharedApiClient(), "2/sharing/mount_folder", DropboxJobHost::Body::MountFolder,
                      jobId, &DropboxSharing::onMountFolderResponse);
}

void DropboxSharing::removeMountJob(std::int64_t jobId) {
    sys::ScopedLock lock(mountMutex_);
    for (std::size_t i = 0; i < mountJobs_.size(); ++i) {
        if (mountJobs_[i].job.jobId == jobId) {
            mountJobs_[i] = std::move(mountJobs_.back());
            mountJobs_.pop_back();
            return;
        }
    }
}

void DropboxSharing::onMountFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxSharing* self = &sharingOf(response);
    const std::int64_t jobId = DropboxRequestTag::jobIdOf(response);
    DropboxErrorDesc desc;
    desc.jobType = EDJ_MountFolder;
    {
        sys::ScopedLock lock(self->mountMutex_);
        auto it = std::find_if(self->mountJobs_.begin(), self->mountJobs_.end(),
                               [&](const StoredMountJob& stored) { return stored.job.jobId == jobId; });
        if (it == self->mountJobs_.end()) {
            return;
        }
        desc.userPtr = it->job.userPtr;
        desc.path = "/" + it->job.name;
    }
    if (result != net::kHTTPResultOk) {
        self->host_.handleError(result, response, desc);
        return;
    }
    DropboxMetadata entry;
    entry.userPtr = desc.userPtr;
    if (!DropboxEntryParser::parseFolderMetadata(response.root, true, entry)) {
        self->host_.handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    self->monitor_.addMountedFolder(std::move(entry));
    self->removeMountJob(jobId);
    // Raised after the folder lists are unlocked: a listener takes them with acquireSharedFolders.
    self->host_.raiseStateEvent(EDS_SharedFolderDetected, desc.userPtr);
}
