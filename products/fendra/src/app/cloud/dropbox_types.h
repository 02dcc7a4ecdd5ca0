#pragma once

#include "fendra_fwd.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

// Records of the Dropbox job manager: job kinds, error kinds, Dropbox entries, the jobs callers hand in and
// the events the manager reports.

inline constexpr int DROPBOX_MAX_ID_LEN = 64;
inline constexpr int DROPBOX_MAX_CONTENT_HASH_LEN = 65;

enum EDropboxJobType : std::int32_t {
    EDJ_None = 0,
    EDJ_Download = 1,
    EDJ_Upload = 2,
    EDJ_Delete = 3,
    EDJ_Sync = 4,
    EDJ_Search = 5,
    EDJ_CreateFolder = 6,
    EDJ_FolderMonitor = 7,
    EDJ_MountFolder = 8,
    EDJ_UnshareFolder = 9,
    EDJ_UnshareJobStatus = 10,
    EDJ_ShareFolder = 11,
    EDJ_AddFolderMember = 12,
};

enum EDropboxError : std::int32_t {
    DBE_Unauthorized = 0,
    DBE_BadRequest = 1,
    DBE_NoConnection = 2,
    DBE_TimedOut = 3,
    DBE_BadRequestMessage = 4,
    DBE_ServerError = 5,
    DBE_Unknown = 6,
    DBE_TooManyRequests = 7,
    DBE_TooManyWriteOperations = 8,
    DBE_MalformedPath = 9,
    DBE_NotFound = 10,
    DBE_NotFile = 11,
    DBE_NotFolder = 12,
    DBE_RestrictedContent = 13,
    DBE_InvalidPathRoot = 14,
    DBE_Reset = 15,
    DBE_ConflictFile = 16,
    DBE_ConflictFolder = 17,
    DBE_ConflictFileAncestor = 18,
    DBE_NoWritePermission = 19,
    DBE_InsufficientSpace = 20,
    DBE_DisallowedName = 21,
    DBE_InvalidId = 22,
    DBE_NotAMember = 23,
    DBE_EmailUnverified = 24,
    DBE_Unmounted = 25,
    DBE_InsideSharedFolder = 26,
    DBE_InsufficientQuota = 27,
    DBE_AlreadyMounted = 28,
    DBE_NoPermission = 29,
    DBE_NotMountable = 30,
    DBE_AlreadyShared = 31,
    DBE_ContainsSharedFolder = 32,
    DBE_ContainsTeamFolder = 33,
    DBE_IsAppFolder = 34,
    DBE_InsideAppFolder = 35,
    DBE_IsPublicFolder = 36,
    DBE_InsidePublicFolder = 37,
    DBE_InvalidPath = 38,
    DBE_IsFile = 39,
    DBE_TeamFolder = 40,
    DBE_TooManyFiles = 41,
    DBE_InvalidAsyncJobId = 42,
    DBE_InternalError = 43,
    // Not a Dropbox answer: a successful status whose body the manager cannot use (missing or malformed
    // fields). The job ends with this error instead of hanging.
    DBE_MalformedAnswer = 44,
};

enum EDropboxEvent : std::int32_t {
    EDE_StateChanged = 0,
    EDE_FolderCreated = 1,
    EDE_FolderUnshared = 2,
    EDE_FileDownloaded = 3,
    EDE_FileUploaded = 4,
    EDE_Error = 5,
};

enum EDropboxState : std::int32_t {
    EDS_ChangedDataAvailable = 0,
    EDS_SharedFolderDetected = 1,
    EDS_SharedFolderAccessTypeChanged = 2,
    EDS_MountableFolderDetected = 3,
    EDS_MountableFolderAccessTypeChanged = 4,
    EDS_SearchResultAvailable = 5,
};

// What a listing entry is, by its ".tag".
enum DropboxEntryTag : std::int32_t {
    DET_Unknown = 0,
    DET_File = 1,
    DET_Folder = 2,
    DET_Deleted = 3,
};

// What the user may do in a shared or mountable folder, or with a file in one (DropboxMetadata::accessType).
enum DropboxAccessType : std::int32_t {
    DAT_None = 0, // not given, or a kind the service added later
    DAT_Owner = 1,
    DAT_Editor = 2,
    DAT_Viewer = 3,
};

struct DropboxMetadata {
    std::string displayName;
    // Case-folded "path_lower"; for upload and download results the path as requested.
    std::string path;
    char sharedFolderId[DROPBOX_MAX_ID_LEN] = {};
    char contentHash[DROPBOX_MAX_CONTENT_HASH_LEN] = {};
    char id[DROPBOX_MAX_ID_LEN] = {};
    // The service sets no longest revision.
    std::string rev;
    std::uint64_t size = 0;
    DropboxEntryTag tag = DET_Unknown;
    // A DropboxAccessType.
    std::int32_t accessType = DAT_None;
    void* userPtr = nullptr;
};

struct DropboxUploadJob {
    std::string localPath;
    std::string dropboxPath;
    std::string rev;
    // 1 overwrite, 2 update with rev, any other value add.
    std::uint8_t mode = 0;
    std::uint8_t autorename = 0;
    // 1: the priority queue.
    std::int32_t priority = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

// DropboxDownloadJob::expectedSize of a file whose listing is not at hand.
inline constexpr std::int64_t kDropboxSizeNotListed = -1;

struct DropboxDownloadJob {
    std::string dropboxPath;
    std::string localPath;
    // The file's size as its listing gave it (kDropboxSizeNotListed: not known). The download may be no
    // larger and has the time that size needs; an answer of any other length ends the job as a malformed
    // answer.
    std::int64_t expectedSize = kDropboxSizeNotListed;
    // The revision and content hash its listing gave (empty: not known), carried for the caller, which
    // refuses bytes of that revision that are not that content.
    std::string listedRev;
    std::string listedContentHash;
    // Where a body beyond the manager's spool threshold is written as it arrives, to reach the listener
    // as a file (DropboxEvent::spool); best on the file system of the file's place, so that a rename
    // moves it there. Empty: the body is held in memory whole.
    std::string spoolFolder;
    std::int32_t priority = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

// Deletions and folder creation. A deletion path does not end with '/'.
struct DropboxPathJob {
    std::string path;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxSyncJob {
    std::string cursor;
    DropboxMetadata folder;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
    std::uint8_t recursive = 0;
    std::uint8_t includeDeleted = 0;
    // The caller's own mark; not read by the manager.
    std::uint8_t firstListing = 0;
    std::int64_t jobId = 0;
};

struct DropboxSearchJob {
    std::string path;
    std::string query;
    std::int32_t maxResults = 32;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxMountJob {
    std::string name;
    char sharedFolderId[DROPBOX_MAX_ID_LEN] = {};
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
    std::int64_t jobId = 0;
};

struct DropboxShareJob {
    std::string path;
    // E-mail addresses of the invited members.
    std::vector<std::string> members;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxUnshareJob {
    std::string path;
    char sharedFolderId[DROPBOX_MAX_ID_LEN] = {};
    // Handed back unchanged with EDE_FolderUnshared.
    std::uint8_t deleteAfterUnshare = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxChangedData {
    std::vector<DropboxMetadata> entries;
    // The listing's cursor after this very page: the job's own cursor may have moved on to pages that
    // are still waiting to be taken.
    std::string cursor;
    std::int64_t jobId = 0;
    void* userPtr = nullptr;
    // 1 when the listing goes on with further pages ("has_more").
    std::uint8_t hasMore = 0;
};

struct DropboxSearchResult {
    std::vector<DropboxMetadata> entries;
    std::uint8_t hasMore = 0;
    std::string path;
    std::string query;
    std::int32_t maxResults = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxErrorDesc {
    char errorDescription[512] = {};
    std::string path;
    std::int32_t errorKind = DBE_Unknown;
    std::int32_t jobType = EDJ_None;
    sys::uuid_t itemUUID{};
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
};

struct DropboxEvent {
    std::int32_t kind = 0;
    void* userPtr = nullptr;
    std::uint64_t userData = 0;
    DropboxManager* manager = nullptr;
    // EDE_StateChanged: the EDropboxState code; otherwise the record of the event.
    const void* payload = nullptr;
    std::int32_t state = 0;
    // EDE_FileDownloaded: the file's bytes. Valid during the call; a listener that keeps them swaps them
    // out, and what is left is freed after the delivery.
    std::vector<std::uint8_t>* data = nullptr;
    // EDE_FileDownloaded: the bytes' share of the download memory. A listener that keeps the bytes moves
    // the share out with them and lets it go with them, so that they count until then.
    DropboxMemoryShare* share = nullptr;
    // EDE_FileDownloaded: the job as it was added.
    const DropboxDownloadJob* job = nullptr;
    // EDE_FileDownloaded of a body written to the job's spool folder (`data` is then empty): the finished
    // file with its size and content hash. A listener that keeps it moves it out; a file still held here
    // is removed after the delivery.
    DropboxDownloadSpool* spool = nullptr;
};

using DropboxListener = void (*)(void* context, const DropboxEvent* event);
