#include "cloud/dropbox_manager_impl.h"

#include "io/json.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace {

constexpr std::int32_t kDropboxFileCertificateChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;

const char* dropboxFileString(const io::JsonNode* node, const char* name) {
    const io::JsonNode* child = io::JsonNode::findChild(node, name, io::kJsonString);
    return child != nullptr ? child->string_value : nullptr;
}

// Copies an identifier; false when it does not fit (the record has no room for it).
bool dropboxFileCopyId(char* target, std::size_t capacity, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= capacity) {
        target[0] = 0;
        return false;
    }
    std::memcpy(target, text, length + 1);
    return true;
}

std::string dropboxFileCaseFold(const char* text) {
    std::string folded(std::strlen(text) + 1, '\0');
    const int written = utils::utf8CaseFold(text, folded.data(), static_cast<int>(folded.size()));
    folded.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return folded;
}

// Fills desc from the job with the id among jobs; false when it is gone.
template<typename Jobs, typename PathOf>
bool dropboxFileJobDesc(sys::Mutex& mutex, const Jobs& jobs, std::int64_t jobId, PathOf pathOf,
                        DropboxErrorDesc& desc) {
    sys::ScopedLock lock(mutex);
    for (const auto& stored : jobs) {
        if (stored.jobId == jobId) {
            desc.path = pathOf(stored);
            desc.userPtr = stored.job.userPtr;
            desc.userData = stored.job.userData;
            return true;
        }
    }
    return false;
}

} // namespace

// Text helpers.

void DropboxManagerImpl::escapeJsonText(const char* utf8Text, std::string& output) {
    output.clear();
    for (const char* p = utf8Text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            output += '\\';
            output += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", c);
            output += escaped;
        } else {
            output += static_cast<char>(c);
        }
    }
}

void DropboxManagerImpl::escapeApiArgText(const char* utf8Text, std::string& output) {
    output.clear();
    const std::size_t length = std::strlen(utf8Text);
    std::vector<char16_t> units(length + 1);
    const int count =
        utils::utf8ToUtf16N(utf8Text, static_cast<int>(length), units.data(), static_cast<int>(units.size()));
    for (int i = 0; i < count; ++i) {
        const char16_t unit = units[static_cast<std::size_t>(i)];
        if (unit >= 32 && unit <= 125 && unit != '"' && unit != '\\') {
            output += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(unit));
            output += escaped;
        }
    }
}

// Entries.

std::int32_t DropboxManagerImpl::parseAccessType(const io::JsonNode* node) {
    const char* tag =
        dropboxFileString(io::JsonNode::findChild(node, "access_type", io::kJsonObject), ".tag");
    if (tag == nullptr) {
        return 0;
    }
    if (std::strcmp(tag, "owner") == 0) {
        return 1;
    }
    if (std::strcmp(tag, "editor") == 0) {
        return 2;
    }
    if (std::strcmp(tag, "viewer") == 0) {
        return 3;
    }
    return 0;
}

bool DropboxManagerImpl::parseMetadata(const io::JsonNode* node, DropboxMetadata& record) {
    if (node == nullptr || node->type != io::kJsonObject) {
        return false;
    }
    bool ok = true;
    if (const char* tag = dropboxFileString(node, ".tag")) {
        if (std::strcmp(tag, "file") == 0) {
            record.tag = 1;
        } else if (std::strcmp(tag, "folder") == 0) {
            record.tag = 2;
        } else if (std::strcmp(tag, "deleted") == 0) {
            record.tag = 3;
        }
    } else {
        record.tag = 1;
    }
    const bool file = record.tag == 1;
    if (file) {
        const io::JsonNode* size = io::JsonNode::findChild(node, "size", io::kJsonInteger);
        if (size == nullptr || size->int_value < 0) {
            ok = false;
        } else {
            record.size = static_cast<std::uint32_t>(size->int_value);
        }
    }
    if (const char* id = dropboxFileString(node, "id")) {
        ok = dropboxFileCopyId(record.id, sizeof(record.id), id) && ok;
    } else if (record.tag != 3) {
        ok = false;
    }
    if (const char* name = dropboxFileString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* rev = dropboxFileString(node, "rev");
    if (file) {
        if (rev == nullptr) {
            ok = false;
        } else {
            ok = dropboxFileCopyId(record.rev, sizeof(record.rev), rev) && ok;
        }
    }
    if (const char* pathLower = dropboxFileString(node, "path_lower")) {
        record.path = dropboxFileCaseFold(pathLower);
    } else {
        ok = false;
    }
    if (file || record.tag == 2) {
        if (const io::JsonNode* sharing = io::JsonNode::findChild(node, "sharing_info", io::kJsonObject)) {
            if (const char* shared =
                    dropboxFileString(sharing, file ? "parent_shared_folder_id" : "shared_folder_id")) {
                ok = dropboxFileCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), shared) && ok;
            }
            if (const io::JsonNode* readOnly =
                    io::JsonNode::findChild(sharing, "read_only", io::kJsonBoolean)) {
                record.accessType = readOnly->bool_value != 0 ? 3 : 0;
            }
        }
    }
    if (file) {
        if (const char* hash = dropboxFileString(node, "content_hash")) {
            ok = dropboxFileCopyId(record.contentHash, sizeof(record.contentHash), hash) && ok;
        }
    }
    return ok;
}

bool DropboxManagerImpl::parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                             DropboxMetadata& record) {
    if (const char* pathLower = dropboxFileString(node, "path_lower")) {
        record.path = dropboxFileCaseFold(pathLower);
    }
    bool ok = true;
    if (const char* name = dropboxFileString(node, "name")) {
        record.displayName = name;
    } else {
        ok = false;
    }
    const char* id = dropboxFileString(node, useSharedFolderId ? "shared_folder_id" : "id");
    if (id == nullptr) {
        ok = false;
    } else if (useSharedFolderId) {
        ok = dropboxFileCopyId(record.sharedFolderId, sizeof(record.sharedFolderId), id) && ok;
    } else {
        ok = dropboxFileCopyId(record.id, sizeof(record.id), id) && ok;
    }
    record.accessType = parseAccessType(node);
    return ok;
}

// Bodies.

bool DropboxManagerImpl::formatBody(Body body, std::int64_t jobId, std::string& text) {
    std::string a;
    std::string b;
    switch (body) {
    case Body::Delete: {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return false;
        }
        escapeJsonText(deleteSlot_.job.path.c_str(), a);
        text = "{\"path\": \"" + a + "\"}";
        return true;
    }
    case Body::CreateFolder: {
        sys::ScopedLock lock(createFolderMutex_);
        for (const StoredPathJob& job : createFolderJobs_) {
            if (job.jobId == jobId) {
                escapeJsonText(job.job.path.c_str(), a);
                text = "{\"path\": \"" + a + "\"}";
                return true;
            }
        }
        return false;
    }
    case Body::Search:
    case Body::SearchContinue: {
        sys::ScopedLock lock(searchMutex_);
        for (const StoredSearchJob& job : searchJobs_) {
            if (job.jobId == jobId) {
                if (body == Body::SearchContinue) {
                    escapeJsonText(job.cursor.c_str(), a);
                    text = "{\"cursor\":\"" + a + "\"}";
                } else {
                    escapeJsonText(job.job.query.c_str(), a);
                    escapeJsonText(job.job.path.c_str(), b);
                    text = "{\"query\":\"" + a + "\",\"options\":{\"path\":\"" + b +
                           "\",\"max_results\":" + std::to_string(job.job.maxResults) +
                           ",\"filename_only\":false}}";
                }
                return true;
            }
        }
        return false;
    }
    case Body::ListFolder:
    case Body::ListFolderContinue:
    case Body::Longpoll: {
        sys::ScopedLock lock(syncMutex_);
        for (const DropboxSyncJob& job : syncJobs_) {
            if (job.jobId != jobId) {
                continue;
            }
            if (body == Body::ListFolder) {
                escapeJsonText(job.folder.path.c_str(), a);
                text = "{\"path\": \"" + a + "\",\"recursive\": " + (job.recursive != 0 ? "true" : "false") +
                       ",\"include_media_info\": false,\"include_deleted\": " +
                       (job.includeDeleted != 0 ? "true" : "false") +
                       ",\"include_has_explicit_shared_members\": false}";
            } else if (body == Body::ListFolderContinue) {
                escapeJsonText(job.cursor.c_str(), a);
                text = "{\"cursor\": \"" + a + "\"}";
            } else {
                escapeJsonText(job.cursor.c_str(), a);
                text = "{\"cursor\": \"" + a +
                       "\",\"timeout\": " + std::to_string(settings_.longPollTimeoutSeconds) + "}";
            }
            return true;
        }
        return false;
    }
    case Body::ListMountable:
        text = "{}";
        return true;
    case Body::ListMountableContinue: {
        sys::ScopedLock lock(folderListMutex_);
        for (const FolderListJob& job : folderListJobs_) {
            if (job.jobId == jobId) {
                KV_CHECK_MSG(!job.cursorData.empty(), "!cursor->cursorData.empty()");
                escapeJsonText(job.cursorData.c_str(), a);
                text = "{\"cursor\": \"" + a + "\"}";
                return true;
            }
        }
        return false;
    }
    case Body::ShareFolder:
    case Body::AddFolderMember: {
        sys::ScopedLock lock(shareMutex_);
        if (!startedShare_.has_value() || startedShare_->jobId != jobId) {
            return false;
        }
        if (body == Body::ShareFolder) {
            escapeJsonText(startedShare_->job.path.c_str(), a);
            text = "{\"path\": \"" + a + "\",\"acl_update_policy\": \"owner\",\"force_async\": false}";
        } else {
            std::string members;
            for (std::size_t i = 0; i < startedShare_->job.members.size(); ++i) {
                escapeJsonText(startedShare_->job.members[i].c_str(), b);
                members += (i == 0 ? "" : ",");
                members += "{\"member\": {\".tag\": \"email\",\"email\": \"" + b +
                           "\"},\"access_level\": \"editor\"}";
            }
            escapeJsonText(startedShare_->sharedFolderId, a);
            text = "{\"shared_folder_id\": \"" + a + "\",\"members\": [" + members + "],\"quiet\": true}";
        }
        return true;
    }
    case Body::UnshareFolder:
    case Body::JobStatus: {
        sys::ScopedLock lock(unshareMutex_);
        if (!startedUnshare_.has_value() || startedUnshare_->jobId != jobId) {
            return false;
        }
        if (body == Body::UnshareFolder) {
            escapeJsonText(startedUnshare_->job.sharedFolderId, a);
            text = "{\"shared_folder_id\": \"" + a + "\"}";
        } else {
            escapeJsonText(startedUnshare_->asyncJobId, a);
            text = "{\"async_job_id\": \"" + a + "\"}";
        }
        return true;
    }
    case Body::MountFolder: {
        sys::ScopedLock lock(mountMutex_);
        for (const DropboxMountJob& job : mountJobs_) {
            if (job.jobId == jobId) {
                escapeJsonText(job.sharedFolderId, a);
                text = "{\"shared_folder_id\": \"" + a + "\"}";
                return true;
            }
        }
        return false;
    }
    case Body::Upload:
        return false;
    }
    return false;
}

// Delete.

void DropboxManagerImpl::sendDeleteRequest(std::int64_t jobId) {
    {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return;
        }
        KV_CHECK_MSG(!deleteSlot_.job.path.empty() && deleteSlot_.job.path.back() != '/',
                     "internalJob->job.path[pathLen - 1] != '/'");
    }
    sendJobBody(*api1_, "2/files/delete_v2", Body::Delete, jobId, &DropboxManagerImpl::onDeleteResponse);
}

bool DropboxManagerImpl::pathJobDesc(std::int64_t jobId, std::int32_t jobType, DropboxErrorDesc& desc) {
    desc.jobType = jobType;
    const auto jobPath = [](const auto& stored) -> const std::string& { return stored.job.path; };
    const auto transferPath = [](const auto& slot) -> const std::string& { return slot.job.dropboxPath; };
    switch (jobType) {
    case EDJ_Delete:
        return dropboxFileJobDesc(deleteSlotMutex_, std::span(&deleteSlot_, 1), jobId, jobPath, desc);
    case EDJ_CreateFolder:
        return dropboxFileJobDesc(createFolderMutex_, createFolderJobs_, jobId, jobPath, desc);
    case EDJ_Search:
        return dropboxFileJobDesc(searchMutex_, searchJobs_, jobId, jobPath, desc);
    case EDJ_Upload:
        return dropboxFileJobDesc(uploadSlotMutex_, uploadSlots_, jobId, transferPath, desc);
    case EDJ_Download:
        return dropboxFileJobDesc(downloadSlotMutex_, downloadSlots_, jobId, transferPath, desc);
    default:
        return false;
    }
}

void DropboxManagerImpl::onDeleteResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    if (result == net::kHTTPResultOk) {
        self->finishDeleteJob(jobId);
        return;
    }
    DropboxErrorDesc desc;
    if (self->pathJobDesc(jobId, EDJ_Delete, desc)) {
        self->handleError(result, response, desc);
    }
}

void DropboxManagerImpl::finishDeleteJob(std::int64_t jobId) {
    {
        sys::ScopedLock lock(deleteSlotMutex_);
        if (deleteSlot_.jobId != jobId) {
            return;
        }
        deleteSlot_.jobId = -1;
    }
    wakeDispatcher();
}

// Create folder.

void DropboxManagerImpl::sendCreateFolderRequest(std::int64_t jobId) {
    sendJobBody(*api3_, "2/files/create_folder_v2", Body::CreateFolder, jobId,
                &DropboxManagerImpl::onCreateFolderResponse);
}

void DropboxManagerImpl::onCreateFolderResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_CreateFolder, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->handleError(result, response, desc);
        return;
    }
    DropboxMetadata metadata;
    const io::JsonNode* node = io::JsonNode::findChild(response.root, "metadata", io::kJsonObject);
    if (node == nullptr || !parseFolderMetadata(node, false, metadata)) {
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    self->finishJob(jobId, EDJ_CreateFolder);
    DropboxEvent event;
    event.kind = EDE_FolderCreated;
    event.userPtr = desc.userPtr;
    event.userData = desc.userData;
    event.payload = &metadata;
    self->raiseEvent(event);
}

// Search.

void DropboxManagerImpl::sendSearchRequest(std::int64_t jobId) {
    sendJobBody(*api3_, "2/files/search_v2", Body::Search, jobId, &DropboxManagerImpl::onSearchResponse);
}

void DropboxManagerImpl::sendSearchContinueRequest(std::int64_t jobId) {
    sendJobBody(*api3_, "2/files/search/continue_v2", Body::SearchContinue, jobId,
                &DropboxManagerImpl::onSearchResponse);
}

void DropboxManagerImpl::onSearchResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Search, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->handleError(result, response, desc);
        return;
    }
    const io::JsonNode* hasMoreNode = io::JsonNode::findChild(response.root, "has_more", io::kJsonBoolean);
    const bool hasMore = hasMoreNode != nullptr && hasMoreNode->bool_value != 0;
    StoredSearchJob copy;
    {
        sys::ScopedLock lock(self->searchMutex_);
        auto it = std::find_if(self->searchJobs_.begin(), self->searchJobs_.end(),
                               [&](const StoredSearchJob& job) { return job.jobId == jobId; });
        if (it == self->searchJobs_.end()) {
            return;
        }
        if (hasMore) {
            if (const char* cursor = dropboxFileString(response.root, "cursor")) {
                it->cursor = cursor;
            }
            copy = *it;
        } else {
            copy = *it;
            *it = std::move(self->searchJobs_.back());
            self->searchJobs_.pop_back();
        }
    }
    if (hasMore) {
        self->sendSearchContinueRequest(jobId);
    }
    {
        sys::ScopedLock lock(self->searchResultMutex_);
        auto it = std::find_if(self->searchResults_.begin(), self->searchResults_.end(),
                               [&](const DropboxSearchResult& r) { return r.userPtr == copy.job.userPtr; });
        if (it == self->searchResults_.end()) {
            self->searchResults_.emplace_back();
            it = self->searchResults_.end() - 1;
        }
        it->hasMore = hasMore ? 1 : 0;
        it->path = copy.job.path;
        it->query = copy.job.query;
        it->maxResults = copy.job.maxResults;
        it->userPtr = copy.job.userPtr;
        it->userData = copy.job.userData;
        const io::JsonNode* matches = io::JsonNode::findChild(response.root, "matches", io::kJsonArray);
        for (const io::JsonNode* match = matches != nullptr ? matches->first_child : nullptr;
             match != nullptr; match = match->next_sibling) {
            const io::JsonNode* outer = io::JsonNode::findChild(match, "metadata", io::kJsonObject);
            const io::JsonNode* inner = io::JsonNode::findChild(outer, "metadata", io::kJsonObject);
            if (inner == nullptr) {
                continue;
            }
            DropboxMetadata entry;
            if (parseMetadata(inner, entry)) {
                it->entries.push_back(std::move(entry));
            }
        }
    }
    self->raiseStateEvent(EDS_SearchResultAvailable, copy.job.userPtr);
}

// Upload.

void DropboxManagerImpl::postFileUpload(std::int64_t jobId) {
    mainQueue_->dispatch(&DropboxManagerImpl::processFileUploadTask, this, &jobId, sizeof(jobId),
                         "DropboxManagerImpl::processFileUpload");
}

void DropboxManagerImpl::processFileUploadTask(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<DropboxManagerImpl*>(context)->thread_);
    KV_CHECK(size == sizeof(std::int64_t));
    std::int64_t jobId = 0;
    std::memcpy(&jobId, payload, sizeof(jobId));
    static_cast<DropboxManagerImpl*>(context)->processFileUpload(jobId);
}

DropboxManagerImpl::UploadSlot* DropboxManagerImpl::uploadSlotOf(std::int64_t jobId) {
    for (UploadSlot& slot : uploadSlots_) {
        if (slot.jobId == jobId) {
            return &slot;
        }
    }
    return nullptr;
}

void DropboxManagerImpl::processFileUpload(std::int64_t jobId) {
    DropboxUploadJob job;
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        job = it->job;
    }
    std::vector<std::uint8_t> bytes;
    bool readable = false;
    if (std::FILE* file = std::fopen(job.localPath.c_str(), "rb")) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            if (size >= 0 && size < 0x80000000L && std::fseek(file, 0, SEEK_SET) == 0) {
                bytes.resize(static_cast<std::size_t>(size));
                readable = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
                // The file must not have grown while it was read.
                readable = readable && std::fgetc(file) == EOF;
            }
        }
        std::fclose(file);
    }
    if (!readable) {
        finishUploadJob(jobId);
        DropboxErrorDesc desc;
        desc.errorKind = DBE_NotFound;
        desc.jobType = EDJ_Upload;
        desc.userPtr = job.userPtr;
        desc.userData = job.userData;
        desc.path = job.localPath;
        raiseErrorEvent(desc);
        return;
    }
    if (bytes.size() > settings_.singleUploadLimitBytes) {
        {
            sys::ScopedLock lock(uploadSlotMutex_);
            UploadSlot* it = uploadSlotOf(jobId);
            if (it == nullptr) {
                return;
            }
            // Sent again from the start: a new session.
            it->content.swap(bytes);
            it->sessionId.clear();
            it->offset = 0;
        }
        sendUploadSessionPart(jobId);
        return;
    }
    const std::string argument = uploadCommitArgument(job);
    const auto bodyLength = static_cast<std::int32_t>(bytes.size());
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        it->body.swap(bytes);
    }
    sendUploadBody("2/files/upload", argument, &DropboxManagerImpl::onUploadResponse, jobId, bodyLength);
}

// An upload's bytes (the slot's body) to `endpoint` with its Dropbox-API-Arg, answered to `handler`, with a
// deadline fitting their size.
void DropboxManagerImpl::sendUploadBody(const char* endpoint, const std::string& argument,
                                        RESTResponseHandler handler, std::int64_t jobId,
                                        std::int32_t bodyLength) {
    char authorization[256];
    const std::uint32_t tokenNumber = authorizationHeader(authorization);
    const net::HTTPHeader headers[] = {
        {"Authorization", authorization},
        {"Content-Type", "application/octet-stream"},
        {"Dropbox-API-Arg", argument.c_str()},
        {nullptr, nullptr},
    };
    RESTRequest request;
    request.handler = handler;
    request.context = this;
    request.userData = requestUserData(jobId, tokenNumber);
    request.bodyWriter = bodyLength != 0 ? &DropboxManagerImpl::writeBody : nullptr;
    request.bodyLength = bodyLength;
    request.httpFlags = (static_cast<std::int32_t>(Body::Upload) << 16) | net::kHTTPFlagCollectHeaders;
    request.certificateCheck = kDropboxFileCertificateChecks;
    request.totalTimeout = net::httpTotalTimeoutFor(bodyLength);
    const bool sent =
        content_->sendRequest(endpoint, request, headers, settings_.uploadTimeoutMs, net::kHTTPPost);
    KV_CHECK_MSG(sent, "result");
}

void DropboxManagerImpl::onUploadResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Upload, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        self->handleError(result, response, desc);
        return;
    }
    self->finishUpload(jobId, response, desc);
}

// The file's metadata in the answer of an upload or of an upload session's finish.
void DropboxManagerImpl::finishUpload(std::int64_t jobId, const RESTResponse& response,
                                      DropboxErrorDesc& desc) {
    DropboxMetadata metadata;
    if (!parseMetadata(response.root, metadata)) {
        handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    metadata.path = desc.path;
    finishUploadJob(jobId);
    DropboxEvent event;
    event.kind = EDE_FileUploaded;
    event.userPtr = desc.userPtr;
    event.userData = desc.userData;
    event.payload = &metadata;
    raiseEvent(event);
}

// The "Dropbox-API-Arg" of an upload, which an upload session's finish carries as its commit.
std::string DropboxManagerImpl::uploadCommitArgument(const DropboxUploadJob& job) {
    std::string path;
    escapeApiArgText(job.dropboxPath.c_str(), path);
    std::string mode;
    if (job.mode == 1) {
        mode = "\"mode\":{\".tag\":\"overwrite\"}";
    } else if (job.mode == 2) {
        char rev[128];
        std::snprintf(rev, sizeof(rev), "%s", job.rev);
        std::string escapedRev;
        escapeApiArgText(rev, escapedRev);
        mode = "\"mode\":{\".tag\":\"update\",\"update\":\"" + escapedRev + "\"}";
    } else {
        mode = "\"mode\":{\".tag\":\"add\"}";
    }
    return "{\"path\": \"" + path + "\"," + mode +
           ",\"autorename\": " + (job.autorename != 0 ? "true" : "false") + ",\"mute\": false}";
}

// The next part of a file too large for one upload: the first starts the session, the middle ones are
// appended at the offset the service holds, the last finishes the session with the upload's commit.
void DropboxManagerImpl::sendUploadSessionPart(std::int64_t jobId) {
    std::string endpoint;
    std::string argument;
    std::int32_t bodyLength = 0;
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        const std::uint64_t size = it->content.size();
        const std::uint64_t offset = std::min<std::uint64_t>(it->offset, size);
        const std::uint64_t part = std::min<std::uint64_t>(
            std::max<std::uint64_t>(settings_.uploadSessionPartBytes, 1), size - offset);
        it->partLength = part;
        it->body.assign(it->content.begin() + static_cast<std::ptrdiff_t>(offset),
                        it->content.begin() + static_cast<std::ptrdiff_t>(offset + part));
        bodyLength = static_cast<std::int32_t>(part);
        std::string session;
        escapeApiArgText(it->sessionId.c_str(), session);
        const std::string cursor =
            "{\"session_id\": \"" + session + "\", \"offset\": " + std::to_string(offset) + "}";
        if (it->sessionId.empty()) {
            endpoint = "2/files/upload_session/start";
            argument = "{\"close\": false}";
        } else if (offset + part < size) {
            endpoint = "2/files/upload_session/append_v2";
            argument = "{\"cursor\": " + cursor + ", \"close\": false}";
        } else {
            endpoint = "2/files/upload_session/finish";
            argument = "{\"cursor\": " + cursor + ", \"commit\": " + uploadCommitArgument(it->job) + "}";
        }
    }
    sendUploadBody(endpoint.c_str(), argument, &DropboxManagerImpl::onUploadSessionResponse, jobId,
                   bodyLength);
}

void DropboxManagerImpl::onUploadSessionResponse(std::uint32_t result, const RESTResponse& response) {
    DropboxManagerImpl* self = managerOf(response);
    const std::int64_t jobId = jobIdOf(response);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Upload, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        // A part the service does not hold where this client thought (an answer lost on the way): the
        // session goes on from the offset the service names.
        const io::JsonNode* error = io::JsonNode::findChild(response.root, "error", io::kJsonObject);
        const io::JsonNode* lookup = io::JsonNode::findChild(error, "lookup_failed", io::kJsonObject);
        const io::JsonNode* wrong = lookup != nullptr ? lookup : error;
        const char* tag = dropboxFileString(wrong, ".tag");
        const io::JsonNode* correct = io::JsonNode::findChild(wrong, "correct_offset", io::kJsonInteger);
        if (response.statusCode == 409 && tag != nullptr && std::strcmp(tag, "incorrect_offset") == 0 &&
            correct != nullptr && correct->int_value >= 0) {
            bool resumed = false;
            {
                sys::ScopedLock lock(self->uploadSlotMutex_);
                for (UploadSlot& slot : self->uploadSlots_) {
                    if (slot.jobId == jobId &&
                        static_cast<std::uint64_t>(correct->int_value) <= slot.content.size()) {
                        slot.offset = static_cast<std::uint64_t>(correct->int_value);
                        resumed = true;
                    }
                }
            }
            if (resumed) {
                self->sendUploadSessionPart(jobId);
                return;
            }
        }
        self->handleError(result, response, desc);
        return;
    }
    bool finished = false;
    bool malformed = false;
    {
        sys::ScopedLock lock(self->uploadSlotMutex_);
        for (UploadSlot& slot : self->uploadSlots_) {
            if (slot.jobId != jobId) {
                continue;
            }
            if (slot.sessionId.empty()) {
                const char* session = dropboxFileString(response.root, "session_id");
                malformed = session == nullptr || *session == 0;
                slot.sessionId = session != nullptr ? session : "";
            }
            slot.offset += slot.partLength;
            finished = !malformed && slot.offset >= slot.content.size() &&
                       dropboxFileString(response.root, "session_id") == nullptr;
        }
    }
    if (malformed) {
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    if (finished) {
        self->finishUpload(jobId, response, desc);
        return;
    }
    self->sendUploadSessionPart(jobId);
}

void DropboxManagerImpl::finishUploadJob(std::int64_t jobId) {
    {
        sys::ScopedLock lock(uploadSlotMutex_);
        UploadSlot* it = uploadSlotOf(jobId);
        if (it == nullptr) {
            return;
        }
        it->jobId = -1;
        std::vector<std::uint8_t>().swap(it->body);
    }
    wakeDispatcher();
}

// Download.

void DropboxManagerImpl::sendDownloadRequest(DownloadSlot& slot) {
    std::string path;
    escapeApiArgText(slot.job.dropboxPath.c_str(), path);
    const std::string argument = "{\"path\": \"" + path + "\"}";
    char authorization[256];
    const std::uint32_t tokenNumber = authorizationHeader(authorization);
    const net::HTTPHeader headers[] = {
        {"Authorization", authorization},
        {"Dropbox-API-Arg", argument.c_str()},
        {nullptr, nullptr},
    };
    net::HTTPRequestDesc desc;
    desc.method = net::kHTTPGet;
    desc.responseHandler = &DropboxManagerImpl::onDownloadResponse;
    desc.context = this;
    desc.userData = requestUserData(slot.jobId, tokenNumber);
    desc.headers = headers;
    desc.timeout = settings_.downloadTimeoutMs;
    desc.flags = net::kHTTPFlagCollectHeaders;
    desc.certificateCheck = kDropboxFileCertificateChecks;
    desc.maxBodyBytes = settings_.maxDownloadBytes;
    desc.totalTimeout = net::httpTotalTimeoutFor(settings_.maxDownloadBytes);
    slot.request = net::createHTTPRequest(contentConnection_, "2/files/download", &desc);
    KV_CHECK_MSG(slot.request != nullptr, "request");
}

void DropboxManagerImpl::onDownloadResponse(net::HTTPRequest*, std::uint32_t result,
                                            const net::HTTPResponse& response) {
    auto* self = static_cast<DropboxManagerImpl*>(response.context);
    const std::int64_t jobId = jobIdOf(response.userData);
    DropboxErrorDesc desc;
    if (!self->pathJobDesc(jobId, EDJ_Download, desc)) {
        return;
    }
    if (result != net::kHTTPResultOk) {
        // The content connection hands the body over unparsed.
        utils::LinearHeap parseHeap(utils::defaultHeap(), 16384, 16384);
        const io::JsonNode* root = nullptr;
        std::string body;
        std::string text;
        if (response.bodyData != nullptr && response.bodySize > 0) {
            body.assign(reinterpret_cast<const char*>(response.bodyData),
                        static_cast<std::size_t>(response.bodySize));
            text = body;
            root = io::parseJson(text.data(), nullptr, nullptr, nullptr, &parseHeap, text.size());
            if (root == nullptr) {
                auto* node = static_cast<io::JsonNode*>(
                    parseHeap.allocate(sizeof(io::JsonNode), alignof(io::JsonNode)));
                std::memset(static_cast<void*>(node), 0, sizeof(*node));
                node->type = io::kJsonString;
                node->string_value = body.c_str();
                root = node;
            }
        }
        const std::int32_t kind = parseError(result, response.statusCode, root, desc.errorDescription);
        RESTResponse rest{};
        rest.headers = response.headers;
        rest.headerCount = response.headerCount;
        rest.userData = response.userData;
        rest.statusCode = response.statusCode;
        self->handleErrorKind(kind, &rest, desc, jobId);
        return;
    }
    DropboxMetadata metadata;
    bool parsed = false;
    if (const char* header =
            net::findHTTPHeader(response.headers, response.headerCount, "Dropbox-API-Result")) {
        utils::LinearHeap parseHeap(utils::defaultHeap(), 16384, 16384);
        std::string text = header;
        const io::JsonNode* root =
            io::parseJson(text.data(), nullptr, nullptr, nullptr, &parseHeap, text.size());
        parsed = parseMetadata(root, metadata);
    }
    const std::uint64_t received =
        response.bodyData != nullptr ? static_cast<std::uint64_t>(response.bodySize) : 0;
    if (!parsed || received != metadata.size) {
        self->handleErrorKind(DBE_MalformedAnswer, nullptr, desc, jobId);
        return;
    }
    metadata.path = desc.path;
    std::vector<std::uint8_t> data(response.bodyData, response.bodyData + received);
    self->finishDownloadJob(jobId);
    DropboxEvent event;
    event.kind = EDE_FileDownloaded;
    event.userPtr = desc.userPtr;
    event.payload = &metadata;
    event.data = &data;
    self->raiseEvent(event);
}

void DropboxManagerImpl::finishDownloadJob(std::int64_t jobId) {
    {
        sys::ScopedLock lock(downloadSlotMutex_);
        auto it = std::find_if(std::begin(downloadSlots_), std::end(downloadSlots_),
                               [&](const DownloadSlot& slot) { return slot.jobId == jobId; });
        if (it == std::end(downloadSlots_)) {
            return;
        }
        it->jobId = -1;
        it->request = nullptr;
    }
    wakeDispatcher();
}
