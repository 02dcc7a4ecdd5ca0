#include "projects/projectIO/connectors/dropbox_sync_file.h"

#include "io/atomic_file_rw_stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using utils::fourCC;

constexpr std::uint32_t kSyncFileMagic = fourCC("dsih");
constexpr std::uint32_t kSyncFileHeaderSize = 12;

void syncFileStoreLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t syncFileLoadLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// ---- writing ----

bool syncFileWriteInfo(io::Archiver& out, const FileSyncInfo& info) {
    bool ok = out.writeString(fourCC("fire"), info.revision.c_str());
    ok = out.writeString(fourCC("firt"), info.pendingRevision.c_str()) && ok;
    ok = out.writeValue(fourCC("fist"), info.state) && ok;
    ok = out.writeString(fourCC("fish"), info.contentHash) && ok;
    return out.writeString(fourCC("fiht"), info.pendingContentHash) && ok;
}

bool syncFileWriteInfoContainer(io::Archiver& out, std::uint32_t tag, const FileSyncInfo& info) {
    bool ok = out.beginContainer(tag, 1);
    ok = syncFileWriteInfo(out, info) && ok;
    return out.endContainer() && ok;
}

// A list of entries: the count is the container's version, so 0 and 1 are written without a count word.
bool syncFileWriteInfoList(io::Archiver& out, std::uint32_t keysTag, std::uint32_t listTag,
                           const std::vector<std::int32_t>& keys, const std::vector<FileSyncInfo>& infos) {
    const auto count = static_cast<std::uint32_t>(keys.size());
    bool ok = out.writeDataWithExtra(keysTag, count, keys.data(), count * 4, io::kArchiveInteger);
    ok = out.beginContainer(listTag, count) && ok;
    for (const FileSyncInfo& info : infos) {
        out.beginBlock();
        ok = syncFileWriteInfo(out, info) && ok;
        out.endBlock();
    }
    return out.endContainer() && ok;
}

bool syncFileWriteDevice(io::Archiver& out, const DeviceSyncInfo& device) {
    bool ok = syncFileWriteInfoContainer(out, fourCC("dsdf"), device.deviceDataInfo);
    ok = syncFileWriteInfoContainer(out, fourCC("dslf"), device.reservedInfo) && ok;
    ok = syncFileWriteInfoList(out, fourCC("dssk"), fourCC("dssv"), device.snapshotKeys,
                               device.snapshotInfos) &&
         ok;
    return syncFileWriteInfoList(out, fourCC("dsck"), fourCC("dscv"), device.calibrationKeys,
                                 device.calibrationInfos) &&
           ok;
}

bool syncFileWriteProject(io::Archiver& out, const ProjectSyncInfo& info) {
    const auto count = static_cast<std::uint32_t>(info.deviceKeys.size());
    bool ok =
        out.writeDataWithExtra(fourCC("drdk"), count, info.deviceKeys.data(), count * 16, io::kArchiveRaw);
    ok = out.beginContainer(fourCC("drdv"), count) && ok;
    for (const DeviceSyncInfo& device : info.deviceInfos) {
        out.beginBlock();
        ok = syncFileWriteDevice(out, device) && ok;
        out.endBlock();
    }
    ok = out.endContainer() && ok;
    ok = syncFileWriteInfoContainer(out, fourCC("dpsi"), info.projectFileInfo) && ok;
    ok = syncFileWriteInfoContainer(out, fourCC("dasi"), info.databaseInfo) && ok;
    ok = out.writeValue(fourCC("dpuu"), info.projectUuid) && ok;
    ok = out.writeBool(fourCC("dsow"), info.isOwner) && ok;
    ok = out.writeData(fourCC("dsyc"), info.cursor.data(), static_cast<std::uint32_t>(info.cursor.size()),
                       io::kArchiveString) &&
         ok;
    return ok;
}

// ---- reading ----

bool syncFileReadRevision(io::Unarchiver& in, std::uint32_t tag, std::string& revision) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(tag, &size, &type, &extra) || type != io::kArchiveString ||
        size > kSyncRevisionMaxBytes) {
        return false;
    }
    std::string read(size, '\0');
    if (size != 0 && in.readPayload(read.data(), size, 0) != size) {
        return false;
    }
    revision = std::move(read);
    return true;
}

bool syncFileReadInfo(io::Unarchiver& in, FileSyncInfo& info) {
    bool ok = syncFileReadRevision(in, fourCC("fire"), info.revision);
    ok = ok && syncFileReadRevision(in, fourCC("firt"), info.pendingRevision);
    ok = ok && in.readValue(fourCC("fist"), &info.state);
    ok = ok && in.readString(fourCC("fish"), info.contentHash, sizeof info.contentHash);
    return ok && in.readString(fourCC("fiht"), info.pendingContentHash, sizeof info.pendingContentHash);
}

bool syncFileReadInfoContainer(io::Unarchiver& in, std::uint32_t tag, FileSyncInfo& info) {
    std::uint32_t version = 0;
    if (!in.beginContainer(tag, &version)) {
        return false;
    }
    const bool ok = version <= 1 && syncFileReadInfo(in, info);
    in.endContainer();
    return ok;
}

// A key record with a count word: the payload may be shorter than the count says (missing keys read as
// zero) but never longer. The count itself is trusted only once the list container has confirmed it.
bool syncFileReadKeys(io::Unarchiver& in, std::uint32_t tag, std::uint32_t keySize, std::uint32_t* count,
                      std::vector<std::uint8_t>& payload) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    if (!in.findRecord(tag, &size, &type, count) || (type & io::kArchiveExtraWordBit) == 0 ||
        (type & io::kArchiveCompressedBit) != 0 || size > static_cast<std::uint64_t>(*count) * keySize) {
        return false;
    }
    payload.resize(size);
    return in.readPayload(payload.data(), size, 0) == size;
}

bool syncFileReadInfoList(io::Unarchiver& in, std::uint32_t keysTag, std::uint32_t listTag,
                          std::vector<std::int32_t>& keys, std::vector<FileSyncInfo>& infos) {
    std::uint32_t count = 0;
    std::vector<std::uint8_t> payload;
    if (!syncFileReadKeys(in, keysTag, 4, &count, payload)) {
        return false;
    }
    std::uint32_t entries = 0;
    if (!in.beginContainer(listTag, &entries)) {
        return false;
    }
    bool ok = entries == count;
    if (ok) {
        keys.assign(count, 0);
        for (std::size_t i = 0; i < payload.size() / 4; ++i) {
            keys[i] = static_cast<std::int32_t>(syncFileLoadLe32(payload.data() + i * 4));
        }
        infos.assign(count, FileSyncInfo{});
    }
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        ok = in.beginBlock();
        if (ok) {
            ok = syncFileReadInfo(in, infos[i]);
            in.endBlock();
        }
    }
    in.endContainer();
    return ok;
}

bool syncFileReadDevice(io::Unarchiver& in, DeviceSyncInfo& device) {
    if (!syncFileReadInfoContainer(in, fourCC("dsdf"), device.deviceDataInfo) ||
        !syncFileReadInfoContainer(in, fourCC("dslf"), device.reservedInfo) ||
        !syncFileReadInfoList(in, fourCC("dssk"), fourCC("dssv"), device.snapshotKeys,
                              device.snapshotInfos)) {
        return false;
    }
    // Files of older writers have no calibration lists.
    if (!syncFileReadInfoList(in, fourCC("dsck"), fourCC("dscv"), device.calibrationKeys,
                              device.calibrationInfos)) {
        device.calibrationKeys.clear();
        device.calibrationInfos.clear();
    }
    return true;
}

bool syncFileReadDevices(io::Unarchiver& in, ProjectSyncInfo& info) {
    std::uint32_t count = 0;
    std::vector<std::uint8_t> payload;
    if (!syncFileReadKeys(in, fourCC("drdk"), 16, &count, payload)) {
        return false;
    }
    std::uint32_t entries = 0;
    if (!in.beginContainer(fourCC("drdv"), &entries)) {
        return false;
    }
    bool ok = entries == count;
    if (ok) {
        info.deviceKeys.assign(count, sys::uuid_t{});
        if (!payload.empty()) {
            std::memcpy(info.deviceKeys.data(), payload.data(), payload.size());
        }
        info.deviceInfos.assign(count, DeviceSyncInfo{});
    }
    for (std::uint32_t i = 0; ok && i < count; ++i) {
        ok = in.beginBlock();
        if (ok) {
            ok = syncFileReadDevice(in, info.deviceInfos[i]);
            in.endBlock();
        }
    }
    in.endContainer();
    return ok;
}

bool syncFileReadCursor(io::Unarchiver& in, std::string& cursor) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!in.findRecord(fourCC("dsyc"), &size, &type, &extra)) {
        return false;
    }
    if (type == io::kArchiveString) {
        std::string read(size, '\0');
        if (in.readPayload(read.data(), size, 0) != size) {
            return false;
        }
        cursor = std::move(read);
    }
    return true;
}

bool syncFileReadProject(io::Unarchiver& in, ProjectSyncInfo& info) {
    std::uint32_t version = 0;
    if (!in.beginContainer(fourCC("dmin"), &version)) {
        return false;
    }
    bool ok = version <= 1 && syncFileReadDevices(in, info);
    ok = ok && syncFileReadInfoContainer(in, fourCC("dpsi"), info.projectFileInfo);
    ok = ok && syncFileReadInfoContainer(in, fourCC("dasi"), info.databaseInfo);
    ok = ok && in.readValue(fourCC("dpuu"), &info.projectUuid);
    ok = ok && in.readBool(fourCC("dsow"), &info.isOwner);
    ok = ok && syncFileReadCursor(in, info.cursor);
    // Read whatever came before: the flag decides whether an interrupted removal resumes.
    bool removalStarted = info.cloudRemovalStarted;
    if (in.readBool(fourCC("dist"), &removalStarted)) {
        info.cloudRemovalStarted = removalStarted;
    }
    in.endContainer();
    return ok;
}

bool syncFileStateCounts(std::int32_t state) {
    return state != FSS_Synced && state != FSS_Conflict;
}

} // namespace

void setSyncText(char* field, std::size_t length, const char* text) {
    std::size_t count = 0;
    while (text != nullptr && count < length && text[count] != '\0') {
        ++count;
    }
    if (count != 0) {
        std::memcpy(field, text, count);
    }
    field[count] = '\0';
}

void holdSyncedVersion(FileSyncInfo& info, std::string revision, const char* contentHash) {
    const std::string hash = contentHash != nullptr ? contentHash : "";
    info.revision = std::move(revision);
    setSyncText(info.contentHash, hash.c_str());
    info.pendingRevision.clear();
    setSyncText(info.pendingContentHash, "");
    info.state = FSS_Synced;
}

DropboxSyncFile::DropboxSyncFile(io::IOManager* ioManager, std::string path)
    : ioManager_(ioManager), path_(std::move(path)) {}

// The file is read whole and parsed in memory: the reader seeks from record header to record header.
SyncFileLoadResult DropboxSyncFile::loadFromFile() {
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) {
        return SFS_Failed;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) != 0;) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        return SFS_Failed;
    }
    io::BufferRWStream stream(bytes.data(), bytes.size());
    return loadFromStream(stream);
}

SyncFileLoadResult DropboxSyncFile::loadFromStream(io::IReadStream& stream) {
    std::uint8_t header[kSyncFileHeaderSize];
    if (stream.read(header, sizeof header) != sizeof header || syncFileLoadLe32(header) != kSyncFileMagic) {
        return SFS_Failed;
    }
    if (syncFileLoadLe32(header + 4) != kSyncFileVersion) {
        return SFS_VersionMismatch;
    }
    if (!stream.seek(syncFileLoadLe32(header + 8), io::kSeekSet)) {
        return SFS_Failed;
    }
    io::TaggedUnarchiver in(&stream);
    bool ok = in.readString(fourCC("dsfi"), sharedFolderId_, sizeof sharedFolderId_);
    ok = ok && in.readString(fourCC("dfoi"), folderId_, sizeof folderId_);
    ProjectSyncInfo read;
    read.cloudRemovalStarted = syncInfo_.cloudRemovalStarted;
    ok = ok && syncFileReadProject(in, read);
    syncInfo_ = std::move(read);
    rebuildDeviceIndex();
    return ok ? SFS_Ok : SFS_Failed;
}

bool DropboxSyncFile::saveToStream(io::IReadWriteStream& stream) const {
    std::uint8_t header[kSyncFileHeaderSize];
    syncFileStoreLe32(header, kSyncFileMagic);
    syncFileStoreLe32(header + 4, kSyncFileVersion);
    syncFileStoreLe32(header + 8, kSyncFileHeaderSize);
    if (stream.write(header, sizeof header) != sizeof header) {
        return false;
    }
    io::TaggedArchiver out(&stream);
    bool ok = out.writeString(fourCC("dsfi"), sharedFolderId_);
    ok = out.writeString(fourCC("dfoi"), folderId_) && ok;
    ok = out.beginContainer(fourCC("dmin"), 1) && ok;
    ok = syncFileWriteProject(out, syncInfo_) && ok;
    ok = out.writeBool(fourCC("dist"), syncInfo_.cloudRemovalStarted) && ok;
    return out.endContainer() && ok;
}

bool DropboxSyncFile::saveToFile() const {
    // Built in memory (the writer seeks back to patch sizes), then written in one go.
    io::DynamicBufferRWStream buffer(nullptr, 65536, 65536);
    if (!saveToStream(buffer)) {
        return false;
    }
    io::AtomicFileRWStream stream(ioManager_, path_.c_str(), "wb");
    if (!stream.isOpen()) {
        return false;
    }
    const std::uint64_t size = buffer.tell();
    const bool written = stream.write(buffer.data(), size) == size;
    return stream.close() && written;
}

DeviceSyncInfo* DropboxSyncFile::findDevice(const sys::uuid_t& device) {
    const auto found = deviceIndex_.find(device);
    return found != deviceIndex_.end() ? &syncInfo_.deviceInfos[found->second] : nullptr;
}

void DropboxSyncFile::rebuildDeviceIndex() {
    deviceIndex_.clear();
    deviceIndex_.reserve(syncInfo_.deviceKeys.size());
    for (std::size_t i = 0; i < syncInfo_.deviceKeys.size(); ++i) {
        deviceIndex_.emplace(syncInfo_.deviceKeys[i], i);
    }
}

const DeviceSyncInfo* DropboxSyncFile::findDevice(const sys::uuid_t& device) const {
    return const_cast<DropboxSyncFile*>(this)->findDevice(device);
}

DeviceSyncInfo& DropboxSyncFile::getOrCreateDevice(const sys::uuid_t& device) {
    if (DeviceSyncInfo* found = findDevice(device)) {
        return *found;
    }
    syncInfo_.deviceKeys.push_back(device);
    syncInfo_.deviceInfos.emplace_back();
    deviceIndex_.emplace(device, syncInfo_.deviceKeys.size() - 1);
    return syncInfo_.deviceInfos.back();
}

namespace {

FileSyncInfo* syncFileFindIndexed(std::vector<std::int32_t>& keys, std::vector<FileSyncInfo>& infos,
                                  std::int32_t index) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == index) {
            return &infos[i];
        }
    }
    return nullptr;
}

void syncFileRemoveAt(auto& array, std::size_t at) {
    if (at + 1 != array.size()) {
        array[at] = std::move(array.back());
    }
    array.pop_back();
}

void syncFileRemoveIndexed(std::vector<std::int32_t>& keys, std::vector<FileSyncInfo>& infos,
                           std::int32_t index) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == index) {
            syncFileRemoveAt(keys, i);
            syncFileRemoveAt(infos, i);
            return;
        }
    }
}

} // namespace

FileSyncInfo* DropboxSyncFile::getOrCreateFileSyncInfo(const sys::uuid_t& device, std::int32_t type,
                                                       std::int32_t index) {
    switch (type) {
    case SFT_Project:
        return &syncInfo_.projectFileInfo;
    case SFT_Database:
        return &syncInfo_.databaseInfo;
    case SFT_DeviceData:
        return &getOrCreateDevice(device).deviceDataInfo;
    case SFT_CalibrationProject:
    case SFT_Snapshot: {
        DeviceSyncInfo& entry = getOrCreateDevice(device);
        auto& keys = type == SFT_Snapshot ? entry.snapshotKeys : entry.calibrationKeys;
        auto& infos = type == SFT_Snapshot ? entry.snapshotInfos : entry.calibrationInfos;
        if (FileSyncInfo* found = syncFileFindIndexed(keys, infos, index)) {
            return found;
        }
        keys.push_back(index);
        infos.emplace_back();
        return &infos.back();
    }
    default:
        return nullptr;
    }
}

FileSyncInfo* DropboxSyncFile::findFileSyncInfo(const sys::uuid_t& device, std::int32_t type,
                                                std::int32_t index) {
    switch (type) {
    case SFT_Project:
        return &syncInfo_.projectFileInfo;
    case SFT_Database:
        return &syncInfo_.databaseInfo;
    case SFT_DeviceData: {
        DeviceSyncInfo* entry = findDevice(device);
        return entry != nullptr ? &entry->deviceDataInfo : nullptr;
    }
    case SFT_CalibrationProject:
    case SFT_Snapshot: {
        DeviceSyncInfo* entry = findDevice(device);
        if (entry == nullptr) {
            return nullptr;
        }
        return type == SFT_Snapshot
                   ? syncFileFindIndexed(entry->snapshotKeys, entry->snapshotInfos, index)
                   : syncFileFindIndexed(entry->calibrationKeys, entry->calibrationInfos, index);
    }
    default:
        return nullptr;
    }
}

const char* DropboxSyncFile::getFileRevision(const sys::uuid_t& device, std::int32_t type) {
    if (type != SFT_Project && type != SFT_DeviceData && type != SFT_Database) {
        return nullptr;
    }
    const FileSyncInfo* info = findFileSyncInfo(device, type, 0);
    return info != nullptr && !info->revision.empty() ? info->revision.c_str() : nullptr;
}

void DropboxSyncFile::removeFileSyncInfo(const sys::uuid_t& device, std::int32_t type, std::int32_t index) {
    for (std::size_t i = 0; i < syncInfo_.deviceKeys.size(); ++i) {
        if (!(syncInfo_.deviceKeys[i] == device)) {
            continue;
        }
        DeviceSyncInfo& entry = syncInfo_.deviceInfos[i];
        if (type == SFT_DeviceData) {
            syncFileRemoveAt(syncInfo_.deviceKeys, i);
            syncFileRemoveAt(syncInfo_.deviceInfos, i);
            rebuildDeviceIndex();
        } else if (type == SFT_Snapshot) {
            syncFileRemoveIndexed(entry.snapshotKeys, entry.snapshotInfos, index);
        } else if (type == SFT_CalibrationProject) {
            syncFileRemoveIndexed(entry.calibrationKeys, entry.calibrationInfos, index);
        }
        return;
    }
}

std::int32_t DropboxSyncFile::countDeviceFilesNotSynced(const sys::uuid_t& device) const {
    const DeviceSyncInfo* entry = findDevice(device);
    if (entry == nullptr) {
        return 0;
    }
    const auto notSynced = [](const FileSyncInfo& info) { return info.state != FSS_Synced; };
    return static_cast<std::int32_t>(
        std::count_if(entry->snapshotInfos.begin(), entry->snapshotInfos.end(), notSynced) +
        std::count_if(entry->calibrationInfos.begin(), entry->calibrationInfos.end(), notSynced));
}

void DropboxSyncFile::getSyncStatistics(SyncStatistics& out) const {
    out = SyncStatistics{};
    out.totalFiles = static_cast<std::int32_t>(syncInfo_.deviceInfos.size()) + 2;
    for (const DeviceSyncInfo& device : syncInfo_.deviceInfos) {
        out.totalFiles += static_cast<std::int32_t>(device.snapshotInfos.size());
        if (device.deviceDataInfo.state == FSS_Conflict) {
            ++out.deviceConflicts;
        } else if (device.deviceDataInfo.state != FSS_Synced) {
            ++out.notSynced;
        }
        for (const FileSyncInfo& snapshot : device.snapshotInfos) {
            out.notSynced += snapshot.state != FSS_Synced ? 1 : 0;
        }
    }
    out.notSynced += syncFileStateCounts(syncInfo_.projectFileInfo.state) ? 1 : 0;
    out.notSynced += syncFileStateCounts(syncInfo_.databaseInfo.state) ? 1 : 0;
}

std::string DropboxSyncFile::getProjectFolderPath() const {
    const std::size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}
