#include "projects/projectIO/project_export.h"

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/calibration_summary.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/snapshot_file.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "sys/crypt.h"
#include "sys/encrypted_blob.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint32_t kMagic = 0x766C656B; // "kelv"
constexpr std::uint16_t kVersion = 4;
constexpr std::uint16_t kFlagEncrypted = 2;
constexpr std::uint32_t kDigestOffset = 12;
constexpr std::uint64_t kBodyOffset = kDigestOffset + sys::kSha1DigestSize;
// Reads of the body for its digest: large enough that the file's bytes come in few calls.
constexpr std::uint64_t kHashBlock = 65536;
constexpr std::uint64_t kCopyBlock = 65536;
constexpr std::uint64_t kExportPrivateInitialSize = 64 * 1024;
constexpr std::uint32_t kWlanPrivateVersion = 5;

struct ExportHeader {
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
};

// Error bits of the 12-byte header; on success the stream stands at the digest.
std::int32_t readHeader(io::IReadStream& stream, ExportHeader& header) {
    std::uint8_t bytes[12];
    if (stream.read(bytes, sizeof bytes) != sizeof bytes) {
        return kExportInfoUnreadable;
    }
    std::uint32_t magic = 0;
    std::uint32_t digestOffset = 0;
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&header.version, bytes + 4, 2);
    std::memcpy(&header.flags, bytes + 6, 2);
    std::memcpy(&digestOffset, bytes + 8, 4);
    std::int32_t bits = 0;
    if (magic != kMagic) {
        bits |= kExportInfoWrongMagic;
    }
    if (header.version > kVersion) {
        bits |= kExportInfoNewer;
    }
    if (header.flags != 0 && header.flags != kFlagEncrypted) {
        bits |= kExportInfoFlags;
    }
    if (!stream.seek(digestOffset, io::kSeekSet)) {
        bits |= kExportInfoUnreadable;
    }
    return bits;
}

// Hashes the bytes from the current position up to `end`; false when they cannot all be read.
bool hashUpTo(io::IReadStream& stream, std::uint64_t end, sys::Sha1Digest& digest) {
    sys::Sha1Context context;
    sys::sha1Init(&context);
    std::vector<std::uint8_t> block(kHashBlock);
    for (std::uint64_t left = end - std::min(end, stream.tell()); left != 0;) {
        const std::uint64_t want = std::min<std::uint64_t>(left, block.size());
        if (stream.read(block.data(), want) != want || !sys::sha1Update(&context, block.data(), want)) {
            return false;
        }
        left -= want;
    }
    return sys::sha1Final(&context, digest.bytes);
}

// The stream's length, the position kept.
bool streamEnd(io::IReadStream& stream, std::uint64_t* end) {
    const std::uint64_t position = stream.tell();
    if (!stream.seek(0, io::kSeekEnd)) {
        return false;
    }
    *end = stream.tell();
    return stream.seek(static_cast<std::int64_t>(position), io::kSeekSet);
}

// The number of entries a list container announces, bounded by the bytes that could hold them.
std::uint32_t boundedCount(io::TaggedUnarchiver& unarchiver, std::uint32_t announced) {
    const io::TaggedUnarchiver::Frame* frame = unarchiver.currentFrame();
    const std::uint64_t room = frame != nullptr ? (frame->end - frame->start) / io::kArchiveHeaderSize : 0;
    return announced < room ? announced : static_cast<std::uint32_t>(room);
}

bool writeInfo(io::TaggedArchiver& archiver, const ProjectExportCopy& project, std::uint32_t exportTime) {
    std::uint16_t inProgress = 0;
    std::uint16_t finished = 0;
    for (const Device& device : project.devices) {
        inProgress += device.commissioningState == 0 ? 1 : 0;
        finished += device.commissioningState == 1 ? 1 : 0;
    }
    if (!archiver.beginContainer(fourCC("einf"), 1)) {
        return false;
    }
    bool ok = archiver.writeValue(fourCC("eiid"), project.id) &&
              archiver.writeWideString(fourCC("eina"), project.label) &&
              archiver.writeWideString(fourCC("eilo"), project.location) &&
              archiver.writeInteger(fourCC("eicp"), inProgress) &&
              archiver.writeInteger(fourCC("eicd"), finished) &&
              archiver.writeInteger(fourCC("eict"), exportTime);
    if (ok && project.passwordHint[0] != 0) {
        ok = archiver.writeWideString(fourCC("eiph"), project.passwordHint);
    }
    return archiver.endContainer() && ok;
}

bool writeCamera(io::TaggedArchiver& archiver, const Device& device) {
    if (!archiver.beginContainer(fourCC("eden"), 2) || !archiver.beginContainer(fourCC("edpu"), 1)) {
        return false;
    }
    const bool publicSection = writeDevice(archiver, device);
    if (!archiver.endContainer() || !publicSection) {
        return false;
    }
    const bool wlan = device.wlanPassphrase[0] != 0;
    if (!archiver.beginContainer(fourCC("edpr"), wlan ? kWlanPrivateVersion : 4)) {
        return false;
    }
    bool ok = archiver.writeString(fourCC("edps"), device.servicePassword) &&
              archiver.writeString(fourCC("edpu"), device.userPassword) &&
              archiver.writeString(fourCC("edpl"), device.livePassword) &&
              archiver.writeString(fourCC("edpa"), device.loginPassword);
    if (ok && wlan) {
        ok = archiver.writeString(fourCC("edwp"), device.wlanPassphrase);
    }
    return archiver.endContainer() && ok && archiver.endContainer();
}

bool writePrivateArchive(io::TaggedArchiver& archiver, const ProjectExportCopy& project) {
    if (!archiver.beginContainer(fourCC("eaux"), 1)) {
        return false;
    }
    bool ok = writeAuxiliary(archiver, project.auxiliary);
    if (!archiver.endContainer() || !ok || !archiver.beginContainer(fourCC("ecpu"), 1)) {
        return false;
    }
    const bool defaults = writeProjectDefaults(archiver, project.defaults);
    if (!archiver.endContainer() || !defaults || !archiver.beginContainer(fourCC("ecpr"), 3)) {
        return false;
    }
    ok = archiver.writeString(fourCC("ecps"), project.defaults.servicePassword) &&
         archiver.writeString(fourCC("ecpu"), project.defaults.userPassword) &&
         archiver.writeString(fourCC("ecpl"), project.defaults.livePassword);
    if (!archiver.endContainer() || !ok ||
        !archiver.beginContainer(fourCC("edli"), static_cast<std::uint32_t>(project.devices.size()))) {
        return false;
    }
    for (const Device& device : project.devices) {
        if (!writeCamera(archiver, device)) {
            return false;
        }
    }
    return archiver.endContainer();
}

// The snapshot's data block read from its file into `block`; a file gone meanwhile reads as nothing.
bool exportReadSnapshotFile(const ExportSnapshotFile& snapshot, io::DynamicBufferRWStream& block) {
    if (snapshot.path.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(snapshot.path.c_str(), "rb");
    if (file == nullptr) {
        return true;
    }
    io::FileRWStream source(file, true);
    return readSnapshotDataBlock(source, block) == 0;
}

// Snapshots travel still encrypted with the project key. A snapshot that cannot be read ends the list.
bool writeSnapshots(io::TaggedArchiver& archiver, const ProjectExportCopy& project, utils::IHeap* heap) {
    const std::vector<ExportSnapshotFile>& snapshots = project.snapshots;
    if (snapshots.empty()) {
        return true;
    }
    if (!archiver.beginContainer(fourCC("eats"), static_cast<std::uint32_t>(snapshots.size()))) {
        return false;
    }
    bool ok = true;
    // One block for all of them: each read starts at its beginning, and it grows only for a larger one.
    io::DynamicBufferRWStream block(heap, kExportPrivateInitialSize, kExportPrivateInitialSize);
    for (const ExportSnapshotFile& snapshot : snapshots) {
        // A snapshot gone meanwhile reads as nothing: nothing of the one before may stand for it.
        (void)block.seek(0, io::kSeekSet);
        if (!exportReadSnapshotFile(snapshot, block)) {
            ok = false;
            break;
        }
        if (block.tell() == 0) {
            continue;
        }
        ok = archiver.beginContainer(fourCC("esen"), 3) && archiver.writeValue(fourCC("esid"), snapshot.id) &&
             archiver.writeInteger(fourCC("esli"), snapshot.line) &&
             archiver.writeData(fourCC("esbc"), block.data(), static_cast<std::uint32_t>(block.tell()),
                                io::kArchiveRaw) &&
             archiver.endContainer();
        if (!ok) {
            break;
        }
    }
    return archiver.endContainer() && ok;
}

bool copyFileRecord(io::TaggedArchiver& archiver, std::FILE* file) {
    if (!archiver.beginRecord(fourCC("ecbc"), io::kArchiveRaw) || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    std::vector<std::uint8_t> block(kCopyBlock);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file);
        if (n != 0 && !archiver.writeRecordBytes(block.data(), n)) {
            return false;
        }
        if (n < block.size()) {
            break;
        }
    }
    return archiver.endRecord();
}

void writeCalibrationFiles(io::TaggedArchiver& archiver, const ProjectExportCopy& project) {
    if (project.calibrationProjects.empty() ||
        !archiver.beginContainer(fourCC("eatc"),
                                 static_cast<std::uint32_t>(project.calibrationProjects.size()))) {
        return;
    }
    for (const CalibrationProjectEntry& entry : project.calibrationProjects) {
        std::FILE* file = std::fopen(entry.filePath.c_str(), "rb");
        if (file == nullptr) {
            continue;
        }
        io::FileRWStream stream(file, true);
        CalibrationSummary summary;
        std::uint16_t cameraLine = 0;
        if (readCalibrationSummary(summary, &cameraLine, stream) &&
            archiver.beginContainer(fourCC("ecen"), 3)) {
            (void)(archiver.writeValue(fourCC("ecid"), entry.id) &&
                   archiver.writeInteger(fourCC("ecli"), static_cast<std::uint32_t>(cameraLine)) &&
                   copyFileRecord(archiver, file));
            (void)archiver.endContainer();
        }
    }
    (void)archiver.endContainer();
}

// The digest covers everything after it up to what was written last; it is written also after a failed
// export. A body that cannot be read back leaves a zero digest, which no import accepts.
void writeDigest(io::IReadWriteStream& stream) {
    const std::uint64_t end = stream.tell();
    sys::Sha1Digest digest{};
    if (!stream.seek(static_cast<std::int64_t>(kBodyOffset), io::kSeekSet) ||
        !hashUpTo(stream, end, digest)) {
        digest = sys::Sha1Digest{};
    }
    (void)stream.seek(kDigestOffset, io::kSeekSet);
    (void)stream.write(digest.bytes, sizeof digest.bytes);
    (void)stream.seek(static_cast<std::int64_t>(end), io::kSeekSet);
}

bool readExportInfo(io::Unarchiver& unarchiver, ExportFileInfo& info) {
    info.label[0] = 0;
    info.location[0] = 0;
    info.passwordHint[0] = 0;
    const bool id = unarchiver.readValue(fourCC("eiid"), &info.id);
    (void)unarchiver.readWideString(fourCC("eina"), info.label, 129);
    (void)unarchiver.readWideString(fourCC("eilo"), info.location, 129);
    const bool inProgress = unarchiver.readValue(fourCC("eicp"), &info.inProgressCount);
    const bool finished = unarchiver.readValue(fourCC("eicd"), &info.finishedCount);
    const bool time = unarchiver.readValue(fourCC("eict"), &info.exportTime);
    (void)unarchiver.readWideString(fourCC("eiph"), info.passwordHint, 512);
    info.eifrValue = -1;
    (void)unarchiver.readValue(fourCC("eifr"), &info.eifrValue);
    return id && inProgress && finished && time;
}

bool readInfoBlock(io::TaggedUnarchiver& unarchiver, ExportFileInfo& info) {
    if (!unarchiver.beginSingleContainer(fourCC("einf"))) {
        return false;
    }
    const bool complete = readExportInfo(unarchiver, info);
    unarchiver.endContainer();
    return complete;
}

// Decrypts "edbl" under the password into `plain`: kExportOk, kExportNoMemory or kExportWrongPassword;
// kExportDamaged when the record is absent.
std::int32_t decryptPrivateSection(io::TaggedUnarchiver& unarchiver, const char* password, utils::IHeap* heap,
                                   HeapBuffer& plain) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!unarchiver.findRecord(fourCC("edbl"), &size, &type, &extra)) {
        return kExportDamaged;
    }
    HeapBuffer blob(heap);
    if (!blob.allocate(size) || !plain.allocate(size)) {
        return kExportNoMemory;
    }
    if (unarchiver.readPayload(blob.data(), size, 0) != size) {
        return kExportDamaged;
    }
    const char* key = password != nullptr ? password : "";
    const sys::CryptResult result = sys::decryptBlob(sys::CA_AES128, key, std::strlen(key), blob.data(), size,
                                                     plain.data(), plain.size());
    if (result.status != sys::kCryptSuccess) {
        return kExportWrongPassword;
    }
    plain.used = result.length;
    return kExportOk;
}

bool readCameraSecrets(io::TaggedUnarchiver& unarchiver, Device& device) {
    std::uint32_t version = 0;
    if (!unarchiver.beginContainer(fourCC("edpr"), &version)) {
        return false;
    }
    const bool ok = unarchiver.readString(fourCC("edps"), device.servicePassword, 44) &&
                    unarchiver.readString(fourCC("edpu"), device.userPassword, 44) &&
                    unarchiver.readString(fourCC("edpl"), device.livePassword, 44) &&
                    unarchiver.readString(fourCC("edpa"), device.loginPassword, 44);
    if (ok && version > 4) {
        (void)unarchiver.readString(fourCC("edwp"), device.wlanPassphrase, 44);
    }
    unarchiver.endContainer();
    return ok;
}

// Reads the camera entry the unarchiver has entered.
bool readCamera(io::TaggedUnarchiver& unarchiver, Device& device) {
    bool ok = false;
    if (unarchiver.beginSingleContainer(fourCC("edpu"))) {
        ok = readDevice(unarchiver, device);
        unarchiver.endContainer();
        ok = ok && readCameraSecrets(unarchiver, device);
    }
    return ok;
}

// One camera per entry the list holds, each entry read once; after a damaged entry the following ones
// are kept with their defaults.
bool readCameras(io::TaggedUnarchiver& unarchiver, Project& project) {
    std::uint32_t announced = 0;
    if (!unarchiver.beginContainer(fourCC("edli"), &announced)) {
        return false;
    }
    const std::uint32_t count = boundedCount(unarchiver, announced);
    bool ok = true;
    std::uint32_t found = 0;
    for (; found < count; ++found) {
        if (!unarchiver.beginNextContainer(fourCC("eden"), nullptr)) {
            break;
        }
        project.devices.emplace_back();
        Device& device = project.devices.back();
        if (ok) {
            ok = readCamera(unarchiver, device);
        }
        device.projectId = project.info_.id;
        unarchiver.endContainer();
    }
    unarchiver.endContainer();
    return ok && found == announced;
}

bool readPrivateArchive(io::TaggedUnarchiver& unarchiver, Project& project) {
    bool ok = false;
    if (unarchiver.beginSingleContainer(fourCC("eaux"))) {
        ok = readAuxiliary(unarchiver, project.auxiliary);
        unarchiver.endContainer();
    }
    project.auxiliary.id = project.info_.id;
    if (!ok || !unarchiver.beginSingleContainer(fourCC("ecpu"))) {
        return false;
    }
    (void)readProjectDefaults(unarchiver, project.defaults);
    unarchiver.endContainer();
    if (!unarchiver.beginContainer(fourCC("ecpr"), nullptr)) {
        return false;
    }
    const struct {
        std::uint32_t tag;
        char* field;
        std::uint32_t flag;
    } secrets[] = {{fourCC("ecps"), project.defaults.servicePassword, PF_ServicePassword},
                   {fourCC("ecpu"), project.defaults.userPassword, PF_UserPassword},
                   {fourCC("ecpl"), project.defaults.livePassword, PF_LivePassword}};
    for (const auto& secret : secrets) {
        secret.field[0] = 0;
        if (unarchiver.readString(secret.tag, secret.field, 44) && secret.field[0] != 0) {
            project.defaults.parameterFlags |= secret.flag;
        }
    }
    unarchiver.endContainer();
    return readCameras(unarchiver, project);
}

// Decides which snapshot and calibration entries of an import become files: only entries of an imported
// camera, for a line it can have, each (kind, camera, line) once, and no more than kMaxImportedItemFiles.
class ImportedItems {
public:
    static constexpr std::size_t kMaxImportedItemFiles = 16384;

    bool admit(const Project& project, std::uint32_t kind, const sys::uuid_t& id, std::int32_t line) {
        if (line < 1 || line > kMaxVideoLines || admitted_.size() >= kMaxImportedItemFiles) {
            return false;
        }
        const bool known = std::any_of(project.devices.begin(), project.devices.end(),
                                       [&](const Device& device) { return device.id == id; });
        if (!known) {
            return false;
        }
        const Key key{kind, line, id};
        if (std::find(admitted_.begin(), admitted_.end(), key) != admitted_.end()) {
            return false;
        }
        admitted_.push_back(key);
        return true;
    }

private:
    struct Key {
        std::uint32_t kind;
        std::int32_t line;
        sys::uuid_t id;
        bool operator==(const Key& other) const {
            return kind == other.kind && line == other.line && id == other.id;
        }
    };
    std::vector<Key> admitted_;
};

bool ensureFolder(Project& project, ProjectsManager* manager, std::uint8_t save) {
    if (!project.info_.projectDirectoryPathAbs.empty()) {
        return true;
    }
    return manager != nullptr && manager->saveProject(project, save) &&
           !project.info_.projectDirectoryPathAbs.empty();
}

bool copyRecordTo(io::TaggedUnarchiver& unarchiver, std::uint32_t tag, io::IWriteStream& target) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!unarchiver.findRecord(tag, &size, &type, &extra)) {
        return false;
    }
    // The size lies within the container that holds the record, so it is backed by the file's bytes.
    std::vector<std::uint8_t> data(size);
    if (size != 0 && unarchiver.readPayload(data.data(), size, 0) != size) {
        return false;
    }
    return size == 0 || target.write(data.data(), size) == size;
}

// How far the snapshot list of an import went.
enum class ExportSnapshotListEnd { kWhole, kCut, kNotStored };

ExportSnapshotListEnd readSnapshots(io::TaggedUnarchiver& unarchiver, Project& project, utils::IHeap* heap,
                                    ProjectsManager* projects, std::uint8_t save, ImportedItems& items) {
    std::uint32_t announced = 0;
    if (!unarchiver.beginContainer(fourCC("eats"), &announced)) {
        return ExportSnapshotListEnd::kWhole;
    }
    ExportSnapshotListEnd end = ensureFolder(project, projects, save) ? ExportSnapshotListEnd::kWhole
                                                                      : ExportSnapshotListEnd::kNotStored;
    const std::uint32_t count = boundedCount(unarchiver, announced);
    for (std::uint32_t i = 0; end == ExportSnapshotListEnd::kWhole && i < count; ++i) {
        if (!unarchiver.beginNextContainer(fourCC("esen"), nullptr)) {
            end = ExportSnapshotListEnd::kCut;
            break;
        }
        sys::uuid_t id{};
        std::int32_t line = 0;
        if (!unarchiver.readValue(fourCC("esid"), &id) || !unarchiver.readValue(fourCC("esli"), &line)) {
            end = ExportSnapshotListEnd::kCut;
        } else if (items.admit(project, CloudFileName::FIT_Snapshot, id, line)) {
            // An entry for a camera or line the project does not have, or a line given twice, creates no
            // file.
            io::DynamicBufferRWStream block(heap, kExportPrivateInitialSize, kExportPrivateInitialSize);
            if (!copyRecordTo(unarchiver, fourCC("esbc"), block)) {
                end = ExportSnapshotListEnd::kCut;
            } else if (!project.writeSnapshotData(id, static_cast<std::uint32_t>(line), block, 0)) {
                end = ExportSnapshotListEnd::kNotStored;
            }
        }
        unarchiver.endContainer();
    }
    unarchiver.endContainer();
    return end;
}

// False when a calibration file could not be created or written (a short file list is no failure).
bool readCalibrationFiles(io::TaggedUnarchiver& unarchiver, Project& project, ProjectsManager* projects,
                          std::uint8_t save, ImportedItems& items) {
    std::uint32_t announced = 0;
    if (!unarchiver.beginContainer(fourCC("eatc"), &announced)) {
        return true;
    }
    bool stored = ensureFolder(project, projects, save);
    const std::uint32_t count = stored ? boundedCount(unarchiver, announced) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!unarchiver.beginNextContainer(fourCC("ecen"), nullptr)) {
            break;
        }
        CalibrationProjectEntry entry;
        std::uint32_t line = 0;
        (void)unarchiver.readValue(fourCC("ecid"), &entry.id);
        (void)unarchiver.readValue(fourCC("ecli"), &line);
        entry.line = line == 0 ? 1 : static_cast<std::int32_t>(std::min<std::uint32_t>(line, INT32_MAX));
        if (items.admit(project, CloudFileName::FIT_CalibrationProject, entry.id, entry.line) &&
            project.getItemPath(CloudFileName::FIT_CalibrationProject, entry.id, entry.line,
                                entry.filePath)) {
            if (std::FILE* file = std::fopen(entry.filePath.c_str(), "wb")) {
                io::FileRWStream target(file, false);
                (void)copyRecordTo(unarchiver, fourCC("ecbc"), target);
                target.setFile(nullptr, false);
                stored = std::fclose(file) == 0 && stored;
                entry.loaded =
                    readCalibrationSummaryFile(entry.summary, nullptr, entry.filePath.c_str()) ? 1 : 0;
                project.calibrationProjects.push_back(std::move(entry));
            } else {
                stored = false;
            }
        }
        unarchiver.endContainer();
    }
    unarchiver.endContainer();
    return stored;
}

} // namespace

bool exportExposesPasswords(const Project& project) {
    return project.password[0] == 0;
}

std::int32_t Project::writeExportFile(io::IReadWriteStream& stream, utils::IHeap* heap,
                                      std::uint32_t exportTime) {
    KV_ASSERT_OWNER_THREAD(thread_);
    io::DynamicBufferRWStream plain(heap, kExportPrivateInitialSize, kExportPrivateInitialSize);
    return project::writeExportFile(*this, stream, plain, heap, exportTime);
}

std::int32_t writeExportFile(Project& project, io::IReadWriteStream& stream,
                             io::DynamicBufferRWStream& privateSection, utils::IHeap* heap,
                             std::uint32_t exportTime) {
    const ProjectExportCopy copy(project);
    return writeExportFile(copy, stream, privateSection, heap, exportTime);
}

std::int32_t writeExportFile(const ProjectExportCopy& project, io::IReadWriteStream& stream,
                             utils::IHeap* heap, std::uint32_t exportTime) {
    io::DynamicBufferRWStream plain(heap, kExportPrivateInitialSize, kExportPrivateInitialSize);
    return writeExportFile(project, stream, plain, heap, exportTime);
}

std::int32_t writeExportFile(const ProjectExportCopy& project, io::IReadWriteStream& stream,
                             io::DynamicBufferRWStream& privateSection, utils::IHeap* heap,
                             std::uint32_t exportTime) {
    // Cameras whose passwords did not open with the project key would travel without them.
    if (project.hasKeyLockedDevices) {
        return kExportDamaged;
    }
    std::uint8_t header[kBodyOffset]{};
    const std::uint32_t magic = kMagic;
    const std::uint32_t digestOffset = kDigestOffset;
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &kVersion, 2);
    std::memcpy(header + 6, &kFlagEncrypted, 2);
    std::memcpy(header + 8, &digestOffset, 4);
    if (stream.write(header, sizeof header) != sizeof header) {
        return kExportDamaged;
    }
    io::TaggedArchiver archiver(&stream, heap);
    (void)writeInfo(archiver, project, exportTime);
    io::TaggedArchiver privateArchiver(&privateSection, heap);
    std::int32_t result = kExportDamaged;
    if (writePrivateArchive(privateArchiver, project)) {
        const std::int32_t written =
            writeEncryptedRecord(archiver, fourCC("edbl"), privateSection, heap, project.password);
        result =
            written == kItemNoMemory ? kExportNoMemory : (written == kItemOk ? kExportOk : kExportDamaged);
    }
    if (result == kExportOk && writeSnapshots(archiver, project, heap)) {
        writeCalibrationFiles(archiver, project);
    }
    writeDigest(stream);
    return result;
}

namespace {

bool exportHasRepeatedCamera(const std::vector<Device>& devices) {
    std::vector<sys::uuid_t> ids;
    ids.reserve(devices.size());
    for (const Device& device : devices) {
        ids.push_back(device.id);
    }
    const auto before = [](const sys::uuid_t& a, const sys::uuid_t& b) {
        return std::memcmp(&a, &b, sizeof a) < 0;
    };
    std::sort(ids.begin(), ids.end(), before);
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// The reader of both entry points; `whole`: the import must stand behind everything it takes.
std::int32_t exportReadBody(Project& project, io::IReadStream& stream, utils::IHeap* heap,
                            ProjectsManager* projects, std::uint8_t save, bool allowNewer, bool whole) {
    ExportHeader header;
    const std::int32_t bits = readHeader(stream, header);
    if (bits != 0 && !(bits == kExportInfoNewer && allowNewer)) {
        return kExportBadHeader;
    }
    sys::Sha1Digest stored{};
    if (stream.read(stored.bytes, sizeof stored.bytes) != sizeof stored.bytes) {
        return kExportDamaged;
    }
    const std::uint64_t body = stream.tell();
    std::uint64_t end = 0;
    sys::Sha1Digest computed{};
    if (!streamEnd(stream, &end) || !hashUpTo(stream, end, computed) ||
        !sys::sha1DigestEquals(stored, computed) ||
        !stream.seek(static_cast<std::int64_t>(body), io::kSeekSet)) {
        return kExportDamaged;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    ExportFileInfo info;
    if (readInfoBlock(unarchiver, info)) {
        copyText(project.info_.label, info.label);
        copyText(project.info_.location, info.location);
    }
    if (header.flags != kFlagEncrypted) {
        return kExportOk;
    }
    HeapBuffer plain(heap);
    const std::int32_t decrypted = decryptPrivateSection(unarchiver, project.password, heap, plain);
    if (decrypted == kExportDamaged) {
        return whole ? kExportDamaged : kExportOk;
    }
    if (decrypted != kExportOk) {
        return decrypted;
    }
    io::BufferRWStream privateStream(plain.data(), plain.used);
    io::TaggedUnarchiver privateArchive(&privateStream, heap);
    if (!readPrivateArchive(privateArchive, project)) {
        return whole ? kExportDamaged : kExportOk;
    }
    // Two cameras of one id would be stored as one file: the project would not hold what was read.
    if (whole && exportHasRepeatedCamera(project.devices)) {
        return kExportDamaged;
    }
    ImportedItems items;
    const ExportSnapshotListEnd snapshots = readSnapshots(unarchiver, project, heap, projects, save, items);
    bool itemsStored = snapshots != ExportSnapshotListEnd::kNotStored;
    if (snapshots == ExportSnapshotListEnd::kWhole) {
        itemsStored = readCalibrationFiles(unarchiver, project, projects, save, items);
    }
    return whole && !itemsStored ? kExportNotStored : kExportOk;
}

} // namespace

std::int32_t readExportFile(Project& project, io::IReadStream& stream, utils::IHeap* heap,
                            ProjectsManager* projects, std::uint8_t save, bool allowNewer) {
    return exportReadBody(project, stream, heap, projects, save, allowNewer, false);
}

std::int32_t readWholeExportFile(Project& project, io::IReadStream& stream, utils::IHeap* heap,
                                 ProjectsManager* projects, std::uint8_t save) {
    return exportReadBody(project, stream, heap, projects, save, false, true);
}

std::int32_t readExportFileInfo(ExportFileInfo& info, io::IReadStream& stream) {
    const std::uint64_t position = stream.tell();
    ExportHeader header;
    std::int32_t bits = readHeader(stream, header);
    if (bits == 0 || bits == kExportInfoNewer) {
        if (!stream.seek(sys::kSha1DigestSize, io::kSeekCurrent)) {
            bits |= kExportInfoUnreadable;
        } else {
            io::TaggedUnarchiver body(&stream);
            if (!readInfoBlock(body, info)) {
                bits |= kExportInfoUnreadable;
            }
        }
    }
    (void)stream.seek(static_cast<std::int64_t>(position), io::kSeekSet);
    return bits;
}

bool checkExportPassword(io::IReadStream& stream, const char* password, utils::IHeap* heap) {
    const std::uint64_t position = stream.tell();
    ExportHeader header;
    const std::int32_t bits = readHeader(stream, header);
    bool ok = false;
    if ((bits & ~kExportInfoNewer) == 0 && stream.seek(sys::kSha1DigestSize, io::kSeekCurrent)) {
        io::TaggedUnarchiver unarchiver(&stream, heap);
        HeapBuffer plain(heap);
        ok = decryptPrivateSection(unarchiver, password, heap, plain) == kExportOk;
    }
    (void)stream.seek(static_cast<std::int64_t>(position), io::kSeekSet);
    return ok;
}

} // namespace project
