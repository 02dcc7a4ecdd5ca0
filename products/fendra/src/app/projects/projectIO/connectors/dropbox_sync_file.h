#pragma once

#include "cloud/sync_file_result.h"
#include "io/io_fwd.h"
#include "io/stream.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// "dropbox.sync": what is known about the synchronisation of one Dropbox project (the revision and
// content hash of every file at its last synchronisation, uploads under way, file states, the list-folder
// cursor, the project's id, ownership and its shared-folder or folder id). A 12-byte header {"dsih",
// version 4, archive offset 12} and a tagged archive.

// The classes of project files the sync works on, by extension.
enum SyncFileType : std::int32_t {
    SFT_NotSupported = 0,
    SFT_Project = 1,
    SFT_DeviceData = 2,
    SFT_CalibrationProject = 3,
    SFT_Database = 4,
    SFT_Snapshot = 5,
};

enum FileSyncState : std::int32_t {
    FSS_New = 0,
    FSS_Synced = 1,
    FSS_Conflict = 2,
    FSS_UploadPending = 3,
    FSS_DownloadPending = 4,
    FSS_Deleted = 5,
};

inline constexpr std::uint32_t kSyncFileVersion = 4;
// The service sets no longest revision: one is kept whole. A record claiming more than this is damaged.
inline constexpr std::uint32_t kSyncRevisionMaxBytes = 65536;
inline constexpr std::size_t kSyncContentHashLength = 65;
inline constexpr std::size_t kSyncFolderIdLength = 64;

struct FileSyncInfo {
    char contentHash[kSyncContentHashLength + 1] = {};
    char pendingContentHash[kSyncContentHashLength + 1] = {};
    std::string revision;
    std::string pendingRevision;
    std::int32_t state = FSS_New;
};

// Copies at most the field's length of `text` (null empties it).
void setSyncText(char* field, std::size_t length, const char* text);
template<std::size_t N>
void setSyncText(char (&field)[N], const char* text) {
    setSyncText(field, N - 1, text);
}
// A text of any length (null empties it).
inline void setSyncText(std::string& field, const char* text) {
    field = text != nullptr ? text : "";
}
inline void setSyncText(std::string& field, const std::string& text) {
    field = text;
}
// The version agreed with Dropbox becomes `revision` with `contentHash`, and nothing stays pending: the
// record holds the file in sync. Either may be the record's own pending text.
void holdSyncedVersion(FileSyncInfo& info, std::string revision, const char* contentHash);

struct DeviceSyncInfo {
    FileSyncInfo deviceDataInfo;
    // Written and read with the device so that files stay interchangeable; nothing else uses it.
    FileSyncInfo reservedInfo;
    std::vector<std::int32_t> calibrationKeys;
    std::vector<FileSyncInfo> calibrationInfos;
    std::vector<std::int32_t> snapshotKeys;
    std::vector<FileSyncInfo> snapshotInfos;
};

struct ProjectSyncInfo {
    std::vector<sys::uuid_t> deviceKeys;
    std::vector<DeviceSyncInfo> deviceInfos;
    FileSyncInfo projectFileInfo;
    FileSyncInfo databaseInfo;
    sys::uuid_t projectUuid{};
    bool isOwner = true;
    std::string cursor;
    bool cloudRemovalStarted = false;
};

struct SyncStatistics {
    std::int32_t totalFiles = 0;
    std::int32_t notSynced = 0;
    std::int32_t deviceConflicts = 0;
};

// One project's records. Pointers returned by the lookups stay valid until an entry of the same array is
// added or removed. No lock of its own: its owner serialises the use.
class DropboxSyncFile {
public:
    DropboxSyncFile(io::IOManager* ioManager, std::string path);

    // SFS_Ok, SFS_VersionMismatch (right magic, other version) or SFS_Failed (no file, short header, wrong
    // magic, a record that cannot be read).
    SyncFileLoadResult loadFromFile();
    SyncFileLoadResult loadFromStream(io::IReadStream& stream);
    // Writes through a temporary file that replaces the previous one only when every record was written,
    // so a failed save (a full disk) leaves the last good file in place.
    bool saveToFile() const;
    bool saveToStream(io::IReadWriteStream& stream) const;

    FileSyncInfo* getOrCreateFileSyncInfo(const sys::uuid_t& device, std::int32_t type, std::int32_t index);
    FileSyncInfo* findFileSyncInfo(const sys::uuid_t& device, std::int32_t type, std::int32_t index);
    // The revision of a project, device data or database entry when it is not empty, else null.
    const char* getFileRevision(const sys::uuid_t& device, std::int32_t type);
    void removeFileSyncInfo(const sys::uuid_t& device, std::int32_t type, std::int32_t index);
    std::int32_t countDeviceFilesNotSynced(const sys::uuid_t& device) const;
    void getSyncStatistics(SyncStatistics& out) const;

    const sys::uuid_t& getProjectUuid() const { return syncInfo_.projectUuid; }
    void setProjectUuid(const sys::uuid_t& id) { syncInfo_.projectUuid = id; }
    bool isOwner() const { return syncInfo_.isOwner; }
    void setOwner(bool owner) { syncInfo_.isOwner = owner; }
    bool isCloudRemovalStarted() const { return syncInfo_.cloudRemovalStarted; }
    void setCloudRemovalStarted(bool started) { syncInfo_.cloudRemovalStarted = started; }
    // The installer deleted the project: its folder holds the deletion marker (kProjectDeletionMarkerName),
    // taken in when the file is opened and never written into it. The removal from Dropbox is carried on
    // as for a project leaving Dropbox, but the project does not move anywhere once it is out.
    bool isDeletionRequested() const { return deletionRequested_; }
    void setDeletionRequested(bool requested) { deletionRequested_ = requested; }
    // Its folder is being removed from Dropbox, for a switch-off or a deletion: nothing more goes up.
    bool isLeavingDropbox() const { return syncInfo_.cloudRemovalStarted || deletionRequested_; }
    const std::string& getCursor() const { return syncInfo_.cursor; }
    void setCursor(const char* cursor) { syncInfo_.cursor = cursor != nullptr ? cursor : ""; }
    const char* getSharedFolderId() const { return sharedFolderId_; }
    void setSharedFolderId(const char* id) { setSyncText(sharedFolderId_, id); }
    const char* getFolderId() const { return folderId_; }
    void setFolderId(const char* id) { setSyncText(folderId_, id); }
    // The folder that holds the file, with its final '/'.
    std::string getProjectFolderPath() const;
    const std::string& path() const { return path_; }

    const ProjectSyncInfo& syncInfo() const { return syncInfo_; }

private:
    DeviceSyncInfo* findDevice(const sys::uuid_t& device);
    const DeviceSyncInfo* findDevice(const sys::uuid_t& device) const;
    DeviceSyncInfo& getOrCreateDevice(const sys::uuid_t& device);

    void rebuildDeviceIndex();

    struct DeviceKeyHash {
        std::size_t operator()(const sys::uuid_t& id) const {
            return std::hash<std::uint64_t>()(id.half[0] ^ (id.half[1] * 31));
        }
    };
    struct DeviceKeyEqual {
        bool operator()(const sys::uuid_t& a, const sys::uuid_t& b) const { return a == b; }
    };

    io::IOManager* ioManager_;
    std::string path_;
    ProjectSyncInfo syncInfo_;
    // Position of each camera's first record, so a project of thousands of cameras is looked up in constant
    // time.
    std::unordered_map<sys::uuid_t, std::size_t, DeviceKeyHash, DeviceKeyEqual> deviceIndex_;
    char sharedFolderId_[kSyncFolderIdLength + 1] = {};
    char folderId_[kSyncFolderIdLength + 1] = {};
    bool deletionRequested_ = false;
};
