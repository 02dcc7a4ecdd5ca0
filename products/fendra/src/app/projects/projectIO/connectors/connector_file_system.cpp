#include "projects/projectIO/connectors/connector_file_system.h"

#include "io/atomic_file_batch.h"
#include "io/io_manager.h"
#include "projects/project.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/device_file.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/key_file.h"
#include "projects/projectIO/project_file.h"
#include "projects/projectIO/snapshot_file.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "ui/localized_strings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kKeyFileId[] = "21D10B32-AACA-9CE4-44EE-0B194DD55FBC";
constexpr std::int64_t kLowDiskSpace = 0xFFFFF;
// readKeyFile of a legacy key file whose private record does not open with the password.
constexpr std::int32_t kKeyFileLegacyWrongPassword = 6;
constexpr float kNoticeSeconds = 6.0f;
constexpr std::int32_t kNoticeStyle = 4;

// Device read results of the store.
constexpr std::int32_t kDeviceUnreadable = 1;
constexpr std::int32_t kDeviceNewer = 2;
constexpr std::int32_t kDeviceWrongKey = 3;

std::string asFolder(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

bool hasExtension(const char* name, const char* extension) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strcmp(dot + 1, extension) == 0;
}

std::FILE* openForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

// Reads a whole file: the item readers look records up by tag and seek a lot, which costs nothing in
// memory and a system call per seek on a file.
bool loadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = openForReading(path);
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

bool fileExists(const std::string& path) {
    std::FILE* file = openForReading(path);
    if (file != nullptr) {
        std::fclose(file);
    }
    return file != nullptr;
}

// The id of a file name up to its last '_' (a name without one gives the nil id).
sys::uuid_t idBeforeLastUnderscore(const char* name) {
    sys::uuid_t id{};
    const char* underscore = std::strrchr(name, '_');
    if (underscore == nullptr) {
        return id;
    }
    const std::string text(name, static_cast<std::size_t>(underscore - name) < 127 ? underscore - name : 127);
    sys::parseUUID(&id, text.c_str());
    return id;
}

} // namespace

ConnectorFileSystem::ConnectorFileSystem(const AppServices& services, std::int32_t storageType,
                                         const char* relativeFolder, ProjectsManager* manager)
    : services_(services), storageType_(storageType), io_(services.io), heap_(services.heap),
      manager_(manager) {
    root_ = asFolder(asFolder(io_->getLocationPath(io::kLocationApplicationData)) + relativeFolder);
    (void)io_->createPrivateDirectory(root_.c_str());
}

void ConnectorFileSystem::forEachEntry(const std::string& folder,
                                       const std::function<void(const char*)>& visit) {
    io::IOPathEnumerator* enumerator = io_->createPathEnumerator(folder.c_str());
    if (enumerator == nullptr) {
        return;
    }
    while (enumerator->next()) {
        visit(enumerator->name());
    }
    io_->destroyPathEnumerator(enumerator);
}

std::string ConnectorFileSystem::makeItemPath(std::uint32_t fileType, const sys::uuid_t& id,
                                              std::int32_t line, const std::string& folder) {
    KV_CHECK_MSG(project::itemFileExtension(fileType) != nullptr, "extension");
    (void)io_->createPrivateDirectory(folder.c_str());
    return folder + project::itemFileName(fileType, id, line);
}

std::string ConnectorFileSystem::makeKeyFilePath(const std::string& folder) {
    (void)io_->createPrivateDirectory(folder.c_str());
    return folder + kKeyFileId + ".db";
}

void ConnectorFileSystem::checkDiskSpace() {
    const std::int64_t available = io_->freeDiskSpace(root_.c_str());
    if (available < 0 || available > kLowDiskSpace || !services_.showNotice) {
        return;
    }
    services_.showNotice(ui::localized(ui::TextId::InsufficientLocalDiskSpace), kNoticeSeconds, kNoticeStyle);
}

bool ConnectorFileSystem::loadProjects() {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    return loadProjectsIn(root_);
}

std::int32_t ConnectorFileSystem::readProjectInfoFile(const std::string& path, ProjectInfo& info) {
    std::FILE* file = openForReading(path);
    if (file == nullptr) {
        return -1;
    }
    io::FileRWStream stream(file, true);
    return project::readProjectFileInfo(info, stream);
}

bool ConnectorFileSystem::loadProjectsIn(const std::string& folderRoot) {
    std::vector<ProjectInfo> found;
    forEachEntry(folderRoot, [&](const char* entry) {
        if (!hasExtension(entry, "project")) {
            return;
        }
        const std::string folder = asFolder(folderRoot + entry);
        // A save cut off in its commit is finished first: the project is read as that save left it.
        sweepFolderOnce(folder);
        forEachEntry(folder, [&](const char* name) {
            if (!hasExtension(name, "caproj")) {
                return;
            }
            ProjectInfo info;
            const std::int32_t status = readProjectInfoFile(folder + name, info);
            if (status < 0 || !listsProjectRead(status, folder + name)) {
                return;
            }
            info.connector = this;
            info.storageType = storageType_;
            info.projectDirectoryPathAbs = folder;
            if (status != 0) {
                info.loadStatus = status;
            }
            onProjectInfoRead(info);
            found.push_back(std::move(info));
        });
    });
    if (onProjectsFound && !found.empty()) {
        onProjectsFound(found);
    }
    return !found.empty();
}

void ConnectorFileSystem::reportToManager(const ProjectInfo& info) {
    if (manager_ != nullptr && manager_->findProject(info.id) != nullptr) {
        if (onProjectInfoChanged) {
            onProjectInfoChanged(info);
        }
    } else if (onProjectAdded) {
        onProjectAdded(info, 0);
    }
}

std::string ConnectorFileSystem::folderKey(const std::string& folder) {
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

void ConnectorFileSystem::sweepFolderOnce(const std::string& folder) {
    const std::string key = folderKey(folder);
    if (key.empty() || std::find(sweptFolders_.begin(), sweptFolders_.end(), key) != sweptFolders_.end()) {
        return;
    }
    (void)io::AtomicFileBatch::sweepFolder(key);
    sweptFolders_.push_back(key);
}

void ConnectorFileSystem::sweepAfterFailure(const std::string& folder) {
    const std::string key = folderKey(folder);
    if (!key.empty()) {
        (void)io::AtomicFileBatch::sweepFolder(key);
    }
}

std::int32_t
ConnectorFileSystem::writeItemAtomically(const std::string& path,
                                         const std::function<std::int32_t(io::IReadWriteStream&)>& writer) {
    io::DynamicBufferRWStream content(heap_, kItemBufferSize, kItemBufferSize);
    if (writer(content) != 0) {
        return kWriterFailed;
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    sweepFolderOnce(folder);
    io::AtomicFileBatch batch(nullptr, io::AtomicFileBatch::Sweep::kNone);
    if (batch.failed(batch.add(path, content.data(), content.tell())) || !batch.commit()) {
        sweepAfterFailure(folder);
        return kFileNotReplaced;
    }
    return 0;
}

std::vector<ConnectorFileSystem::BatchedDevice>
ConnectorFileSystem::firstSaveDevices(const project::Project& project, const std::string& folder) {
    std::vector<BatchedDevice> devices;
    for (const project::Device& device : project.devices) {
        if (!project.isDeviceKeyLocked(device.id)) {
            devices.push_back(
                {&device, folder + project::itemFileName(CloudFileName::FIT_DeviceData, device.id, 0), 0});
        }
    }
    return devices;
}

// The project file and, when it is outdated, the key file are replaced together or not at all: a project
// file only opens with the key file of the same save once the password changed. Device files given with
// them go in the same commit and ahead of them, so that the project file is the last to reach its place.
bool ConnectorFileSystem::writeProjectFiles(project::Project& project, const std::string& projectPath,
                                            const std::string& keyPath,
                                            const std::vector<BatchedDevice>& devices) {
    io::DynamicBufferRWStream projectContent(heap_, kItemBufferSize, kItemBufferSize);
    if (project::writeProjectFile(project, projectContent, heap_) != 0) {
        return false;
    }
    io::DynamicBufferRWStream keyContent(heap_, kItemBufferSize, kItemBufferSize);
    const bool writeKey = project.keyFileOutdated != 0;
    if (writeKey && project::writeKeyFile(project, keyContent, heap_, project.password) != 0) {
        return false;
    }
    const std::string folder = projectPath.substr(0, projectPath.rfind('/') + 1);
    sweepFolderOnce(folder);
    io::AtomicFileBatch batch(nullptr, io::AtomicFileBatch::Sweep::kNone);
    const char* key = project.auxiliary.projectKey;
    for (const BatchedDevice& entry : devices) {
        io::DynamicBufferRWStream content(heap_, kItemBufferSize, kItemBufferSize);
        if (project::writeDeviceFile(*entry.device, content, heap_, key) != 0) {
            return false;
        }
        (void)batch.add(entry.path, content.data(), content.tell());
    }
    if (writeKey) {
        (void)batch.add(keyPath, keyContent.data(), keyContent.tell());
    }
    (void)batch.add(projectPath, projectContent.data(), projectContent.tell());
    if (!batch.commitTogether()) {
        sweepAfterFailure(folder);
        return false;
    }
    project.keyFileOutdated = 0;
    return true;
}

std::int32_t ConnectorFileSystem::saveProject(project::Project& project) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    ProjectInfo& info = project.info_;
    info.connector = this;
    bool newFolder = false;
    if (info.projectDirectoryPathAbs.empty()) {
        info.projectDirectoryPathAbs = root_ + project::uuidText(info.id) + ".project/";
        newFolder = !io_->isDirectory(info.projectDirectoryPathAbs.c_str());
    }
    const std::string& folder = info.projectDirectoryPathAbs;
    const std::string projectPath = makeItemPath(CloudFileName::FIT_Project, info.id, 0, folder);
    const std::string keyPath = makeKeyFilePath(folder);
    // A project saved for the first time (an import, a copy) brings its cameras along: the project file,
    // which lists it, reaches the folder only together with them and after them.
    std::vector<BatchedDevice> devices;
    if (newFolder) {
        devices = firstSaveDevices(project, folder);
        for (BatchedDevice& entry : devices) {
            entry.digest = project::deviceFileDigest(*entry.device, heap_, project.auxiliary.projectKey);
        }
    }
    if (!writeProjectFiles(project, projectPath, keyPath, devices)) {
        checkDiskSpace();
        if (newFolder) {
            (void)io_->deleteDirectory(folder.c_str());
        }
        return 1;
    }
    info.needsSave = 0;
    for (const BatchedDevice& entry : devices) {
        noteDeviceFileWritten(entry.path, entry.digest);
    }
    onProjectSaved(projectPath.c_str(), keyPath.c_str(), info);
    for (const BatchedDevice& entry : devices) {
        reportDeviceWritten(*entry.device, info, entry.path);
    }
    reportToManager(info);
    return 0;
}

std::int32_t ConnectorFileSystem::readItemFile(const ProjectInfo& info, const std::string& path,
                                               const char* key, project::Device& device) {
    std::vector<std::uint8_t> bytes;
    if (!loadFile(path, bytes)) {
        return kDeviceUnreadable;
    }
    io::BufferRWStream stream(bytes.data(), bytes.size());
    const std::int32_t result = project::readDeviceFile(device, stream, heap_, key);
    if (result == project::kItemNewerVersion) {
        return kDeviceNewer;
    }
    if (result == project::kItemWrongKey) {
        return device.projectId == info.id ? kDeviceWrongKey : kDeviceUnreadable;
    }
    if (result != 0) {
        return kDeviceUnreadable;
    }
    // A device file of another project is not this project's camera; it is left where it is.
    return device.projectId == info.id ? 0 : kDeviceUnreadable;
}

void ConnectorFileSystem::readProjectItems(project::Project& project, const ProjectInfo& info) {
    const std::string& folder = info.projectDirectoryPathAbs;
    project.devices.clear();
    project.calibrationProjects.clear();
    forEachEntry(folder, [&](const char* name) {
        if (hasExtension(name, "devdata")) {
            project.devices.emplace_back();
            const std::int32_t result =
                readItemFile(info, folder + name, project.auxiliary.projectKey, project.devices.back());
            if (result == kDeviceWrongKey) {
                project.markDeviceKeyLocked(project.devices.back().id);
            } else if (result != 0) {
                project.devices.pop_back();
                project.unreadableItems.push_back(folder + name);
            }
        } else if (hasExtension(name, "calproj")) {
            const sys::uuid_t id = idBeforeLastUnderscore(name);
            if (!sys::isValidUUID(id)) {
                return;
            }
            project::CalibrationProjectEntry entry;
            entry.id = id;
            entry.line = static_cast<std::int32_t>(std::strtol(std::strrchr(name, '_') + 1, nullptr, 10));
            entry.filePath = folder + name;
            project.calibrationProjects.push_back(std::move(entry));
        }
    });
}

std::unique_ptr<project::Project> ConnectorFileSystem::loadProject(const ProjectInfo& info,
                                                                   std::int32_t projectType,
                                                                   const char* password, char16_t* hintOut) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    KV_CHECK_MSG(!info.projectDirectoryPathAbs.empty(), "mgrInfo.projectDirectoryPathAbs.length() > 0");
    auto project = std::make_unique<project::Project>(projectType, manager_);
    onBeforeLoadProject(info);
    const std::string& folder = info.projectDirectoryPathAbs;
    // Opening the folder finishes a save that a crash cut off and clears what interrupted saves left.
    sweepFolderOnce(folder);
    const std::string projectPath = makeItemPath(CloudFileName::FIT_Project, info.id, 0, folder);
    const std::string keyPath = makeKeyFilePath(folder);
    project::copyText(project->password, password);
    loadFailure_ = {};
    // The key file opens with the project password: a record that reads but keeps another id was not
    // opened by it. Anything else that does not read is a damaged file, whatever the password.
    std::vector<std::uint8_t> bytes;
    std::int32_t keyFault = ProjectLoadFailure::kDamaged;
    if (loadFile(keyPath, bytes)) {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        project::PrivateRead privateRead = project::PrivateRead::kOk;
        const std::int32_t keyRead = project::readKeyFile(project->auxiliary, stream, heap_,
                                                          project->password, &privateRead, &info.id);
        // Only a private record that is there and reads as one under another password tells of the
        // password; a missing one (a file cut off) or changed bytes are damage, whatever the password.
        const bool unopened = keyRead == 0 && project->auxiliary.id != info.id &&
                              privateRead == project::PrivateRead::kDecryptFailed;
        if (unopened || keyRead == kKeyFileLegacyWrongPassword) {
            keyFault = ProjectLoadFailure::kWrongPassword;
        } else if (keyRead == 0 && project->auxiliary.id == info.id &&
                   project->auxiliary.projectKey[0] != 0) {
            // A key file that yields no key cannot protect the cameras' passwords: the project does not open.
            keyFault = ProjectLoadFailure::kNone;
        }
    }
    const bool keyOk = keyFault == ProjectLoadFailure::kNone;
    const bool projectLoaded = loadFile(projectPath, bytes);
    bool readOk = false;
    if (projectLoaded) {
        io::BufferRWStream projectStream(bytes.data(), bytes.size());
        readOk = project::readProjectFile(*project, projectStream, heap_) == 0;
    }
    if (readOk) {
        project->info_ = info;
    }
    if (hintOut != nullptr && project->passwordHint[0] != 0) {
        std::memcpy(hintOut, project->passwordHint, sizeof project->passwordHint);
    }
    if (!readOk || !keyOk) {
        if (keyFault == ProjectLoadFailure::kWrongPassword) {
            loadFailure_ = {ProjectLoadFailure::kWrongPassword, {}};
        } else if (!keyOk) {
            loadFailure_ = {ProjectLoadFailure::kDamaged, keyPath};
        } else {
            loadFailure_ = {ProjectLoadFailure::kDamaged, projectPath};
        }
        // The discarded record is not the open project: destroying it must not close that one.
        project->info_.id = sys::uuid_t{};
        return nullptr;
    }
    readProjectItems(*project, info);
    onProjectLoaded(*project);
    return project;
}

std::int32_t ConnectorFileSystem::deleteProject(const ProjectInfo& info, std::uint8_t flag) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::int32_t refused = onBeforeDeleteProject(info, flag);
    if (refused != 0) {
        return refused;
    }
    if (info.projectDirectoryPathAbs.empty() || !io_->deleteDirectory(info.projectDirectoryPathAbs.c_str())) {
        return 1;
    }
    if (onProjectRemoved) {
        onProjectRemoved(info.id, flag);
    }
    return 0;
}

std::int32_t ConnectorFileSystem::deleteProjects(const std::vector<const ProjectInfo*>& infos) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    std::vector<sys::uuid_t> ids;
    for (const ProjectInfo* info : infos) {
        if (!info->projectDirectoryPathAbs.empty()) {
            (void)io_->deleteDirectory(info->projectDirectoryPathAbs.c_str());
        }
        ids.push_back(info->id);
    }
    if (onProjectsRemoved) {
        onProjectsRemoved(ids);
    }
    return 0;
}

std::int32_t ConnectorFileSystem::requestMove(ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    if (onMoveRequested) {
        onMoveRequested(info);
    }
    return 0;
}

std::int32_t ConnectorFileSystem::adoptProject(ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    std::string source = info.projectDirectoryPathAbs;
    if (source.empty()) {
        return 1;
    }
    source = asFolder(source);
    const std::size_t cut = source.rfind('/', source.size() - 2);
    const std::string target = root_ + source.substr(cut == std::string::npos ? 0 : cut + 1);
    if (target == source) {
        return 0;
    }
    if (io_->isDirectory(target.c_str()) && !(confirmReplace && confirmReplace(info))) {
        return kAdoptTargetExists;
    }
    std::string from = source;
    std::string to = target;
    from.pop_back();
    to.pop_back();
    if (!io_->moveDirectory(from.c_str(), to.c_str())) {
        return 1;
    }
    // Private as every project folder here, so that what is saved into it is private too.
    (void)io_->createPrivateDirectory(to.c_str());
    info.projectDirectoryPathAbs = target;
    info.connector = this;
    return 0;
}

std::int32_t ConnectorFileSystem::registerProject(ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    info.syncStatus = 0;
    reportToManager(info);
    return 0;
}

std::int32_t ConnectorFileSystem::saveDevice(const project::Device& device, const ProjectInfo& info,
                                             const char* key, std::uint8_t atomic) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string& folder = info.projectDirectoryPathAbs;
    const std::string path = makeItemPath(CloudFileName::FIT_DeviceData, device.id, 0, folder);
    if (atomic != 0) {
        const std::int32_t written = writeItemAtomically(path, [&](io::IReadWriteStream& stream) {
            return project::writeDeviceFile(device, stream, heap_, key);
        });
        if (written != 0) {
            if (written == kFileNotReplaced) {
                checkDiskSpace();
            }
            return 1;
        }
    } else {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            return 1;
        }
        io::FileRWStream stream(file, false);
        const bool written = project::writeDeviceFile(device, stream, heap_, key) == 0;
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            checkDiskSpace();
            return 1;
        }
    }
    reportDeviceWritten(device, info, path);
    return 0;
}

void ConnectorFileSystem::reportDeviceWritten(const project::Device& device, const ProjectInfo& info,
                                              const std::string& path) {
    onItemFileWritten(info, path.c_str());
    if (device.commissioningState != 1) {
        return;
    }
    for (std::int32_t line = 1; line <= device.videoLineCount; ++line) {
        const std::string snapshot = info.projectDirectoryPathAbs +
                                     project::itemFileName(CloudFileName::FIT_Snapshot, device.id, line);
        if (fileExists(snapshot)) {
            onItemFileWritten(info, snapshot.c_str());
        }
    }
}

std::int32_t ConnectorFileSystem::saveDevices(const std::vector<const project::Device*>& devices,
                                              const ProjectInfo& info, const char* key) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string& folder = info.projectDirectoryPathAbs;
    // A project that was never saved has no folder yet: its cameras have no place either.
    if (folder.empty()) {
        return devices.empty() ? 0 : 1;
    }
    (void)io_->createPrivateDirectory(folder.c_str());
    sweepFolderOnce(folder);
    io::AtomicFileBatch batch(&releaser_, io::AtomicFileBatch::Sweep::kNone);
    bool encoded = true;
    // Per device: its index in the batch, or kUnchangedDevice when its file already holds its content.
    constexpr std::size_t kUnchangedDevice = SIZE_MAX;
    std::vector<std::size_t> entries(devices.size(), kUnchangedDevice);
    std::vector<std::uint64_t> digests(devices.size(), 0);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const project::Device* device = devices[i];
        const std::string path = folder + project::itemFileName(CloudFileName::FIT_DeviceData, device->id, 0);
        digests[i] = project::deviceFileDigest(*device, heap_, key);
        if (digests[i] != 0 && deviceFileUnchanged(path, digests[i])) {
            continue;
        }
        io::DynamicBufferRWStream content(heap_, kItemBufferSize, kItemBufferSize);
        if (project::writeDeviceFile(*device, content, heap_, key) != 0) {
            encoded = false;
            entries[i] = batch.add(std::string(), nullptr, 0);
            continue;
        }
        entries[i] = batch.add(path, content.data(), content.tell());
    }
    // The device files of one save are replaced together: after a crash they are all at this save's
    // version or all at the last one's.
    const bool allReplaced = batch.commitTogether();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (entries[i] == kUnchangedDevice || !batch.replaced(entries[i])) {
            continue;
        }
        const std::string path =
            folder + project::itemFileName(CloudFileName::FIT_DeviceData, devices[i]->id, 0);
        noteDeviceFileWritten(path, digests[i]);
        reportDeviceWritten(*devices[i], info, path);
    }
    if (!allReplaced) {
        sweepAfterFailure(folder);
    }
    if (!allReplaced && encoded) {
        checkDiskSpace();
    }
    return allReplaced ? 0 : 1;
}

bool ConnectorFileSystem::deviceFileUnchanged(const std::string& path, std::uint64_t digest) const {
    const auto written = writtenDevices_.find(path);
    struct stat status {};
    return written != writtenDevices_.end() && written->second.digest == digest &&
           ::stat(path.c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_ino) == written->second.inode &&
           static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec ==
               written->second.modifiedNs &&
           static_cast<std::int64_t>(status.st_size) == written->second.size;
}

void ConnectorFileSystem::noteDeviceFileWritten(const std::string& path, std::uint64_t digest) {
    struct stat status {};
    if (digest == 0 || ::stat(path.c_str(), &status) != 0) {
        writtenDevices_.erase(path);
        return;
    }
    writtenDevices_[path] = {digest, static_cast<std::uint64_t>(status.st_ino),
                             static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                                 status.st_mtim.tv_nsec,
                             static_cast<std::int64_t>(status.st_size)};
}

bool ConnectorFileSystem::readDevicePublicRecord(const std::string& path, project::Device& device) {
    std::vector<std::uint8_t> bytes;
    if (!loadFile(path, bytes)) {
        return false;
    }
    io::BufferRWStream stream(bytes.data(), bytes.size());
    return project::readDeviceFilePublic(device, stream);
}

std::int32_t ConnectorFileSystem::loadDevice(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                             const char* key, project::Device& device) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string path =
        info.projectDirectoryPathAbs + project::itemFileName(CloudFileName::FIT_DeviceData, deviceId, 0);
    return readItemFile(info, path, key, device);
}

std::int32_t ConnectorFileSystem::saveSnapshot(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                               const char* key, std::uint32_t line,
                                               const project::SnapshotImage& image) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string path = makeItemPath(CloudFileName::FIT_Snapshot, deviceId,
                                          static_cast<std::int32_t>(line), info.projectDirectoryPathAbs);
    const std::int32_t written = writeItemAtomically(path, [&](io::IReadWriteStream& stream) {
        return project::writeSnapshotImage(image, stream, heap_, key);
    });
    if (written == kFileNotReplaced) {
        checkDiskSpace();
    }
    return written == 0 ? 0 : 1;
}

std::int32_t ConnectorFileSystem::loadSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                                const char* key, project::SnapshotList& list) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string& folder = info.projectDirectoryPathAbs;
    bool loaded = false;
    forEachEntry(folder, [&](const char* name) {
        if (!hasExtension(name, "snap")) {
            return;
        }
        const CloudFileName parsed = project::cloudFileNameFromFilePath(name);
        if (!(parsed.id == deviceId)) {
            return;
        }
        const std::string path = folder + name;
        project::SnapshotEntry entry;
        entry.line = parsed.index;
        bool read = false;
        std::vector<std::uint8_t> bytes;
        if (loadFile(path, bytes)) {
            io::BufferRWStream stream(bytes.data(), bytes.size());
            read = project::readSnapshotImage(entry.image, stream, heap_, key) == 0 && entry.image.width != 0;
        }
        if (read) {
            list.entries.push_back(std::move(entry));
            loaded = true;
        } else {
            list.unreadablePaths.push_back(path);
        }
    });
    return loaded ? 0 : 1;
}

std::int32_t ConnectorFileSystem::loadSnapshotJpeg(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                                   const char* key, std::vector<std::uint8_t>& data) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string& folder = info.projectDirectoryPathAbs;
    std::int32_t result = 1;
    forEachEntry(folder, [&](const char* name) {
        if (!hasExtension(name, "snap") || !(project::cloudFileNameFromFilePath(name).id == deviceId)) {
            return;
        }
        std::FILE* file = openForReading(folder + name);
        if (file == nullptr) {
            return;
        }
        io::FileRWStream stream(file, true);
        std::vector<std::uint8_t> jpeg;
        if (project::readSnapshotJpeg(stream, key, jpeg) == 0 && !jpeg.empty()) {
            data = std::move(jpeg);
            result = 0;
        }
    });
    return result;
}

void ConnectorFileSystem::listSnapshots(const ProjectInfo& info, std::vector<CloudFileName>& out) {
    forEachEntry(info.projectDirectoryPathAbs, [&](const char* name) {
        if (hasExtension(name, "snap")) {
            out.push_back(project::cloudFileNameFromFilePath(name));
        }
    });
}

std::int32_t ConnectorFileSystem::readSnapshotData(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                                   std::int32_t line, io::DynamicBufferRWStream& stream) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string path =
        info.projectDirectoryPathAbs + project::itemFileName(CloudFileName::FIT_Snapshot, deviceId, line);
    std::FILE* file = openForReading(path);
    if (file == nullptr) {
        return 0;
    }
    io::FileRWStream source(file, true);
    return project::readSnapshotDataBlock(source, stream);
}

std::int32_t ConnectorFileSystem::writeSnapshotData(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                                    std::uint32_t line, io::DynamicBufferRWStream& stream,
                                                    std::uint8_t atomic) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string path = makeItemPath(CloudFileName::FIT_Snapshot, deviceId,
                                          static_cast<std::int32_t>(line), info.projectDirectoryPathAbs);
    if (atomic != 0) {
        const std::int32_t written = writeItemAtomically(path, [&](io::IReadWriteStream& target) {
            return project::writeSnapshotDataBlock(target, stream);
        });
        if (written == kFileNotReplaced) {
            checkDiskSpace();
        }
        return written == 0 ? 0 : 1;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 1;
    }
    io::FileRWStream target(file, false);
    const std::int32_t result = project::writeSnapshotDataBlock(target, stream);
    const bool closed = std::fclose(file) == 0;
    return result != 0 ? result : (closed ? 0 : 1);
}

std::int32_t ConnectorFileSystem::deleteSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    std::vector<std::string> paths;
    forEachEntry(info.projectDirectoryPathAbs, [&](const char* name) {
        if (hasExtension(name, "snap") && project::cloudFileNameFromFilePath(name).id == deviceId) {
            paths.push_back(info.projectDirectoryPathAbs + name);
        }
    });
    std::int32_t result = 0;
    for (const std::string& path : paths) {
        if (io_->deleteFileAtPath(path.c_str())) {
            onItemFileDeleted(info, path.c_str(), CloudFileName::FIT_Snapshot);
        } else {
            result = 1;
        }
    }
    return result;
}

std::int32_t ConnectorFileSystem::exportSnapshots(const std::vector<project::Device>& devices,
                                                  const ProjectInfo& info, std::string targetFolder,
                                                  const char* key) {
    std::vector<CloudFileName> snapshots;
    listSnapshots(info, snapshots);
    targetFolder = asFolder(targetFolder);
    std::int32_t result = 0;
    for (const project::Device& device : devices) {
        for (std::size_t i = 0; i < snapshots.size();) {
            std::string name;
            if (!(snapshots[i].id == device.id) ||
                !project::makeSnapshotExportFileName(device.macAddress, snapshots[i].index, name)) {
                ++i;
                continue;
            }
            const std::string source =
                info.projectDirectoryPathAbs +
                project::itemFileName(CloudFileName::FIT_Snapshot, device.id, snapshots[i].index);
            if (std::FILE* file = openForReading(source)) {
                io::FileRWStream stream(file, true);
                const std::int32_t code =
                    project::exportSnapshotImage(io_, (targetFolder + name).c_str(), stream, heap_, key);
                if (code != 0) {
                    if (code == project::kItemBadHeader) {
                        checkDiskSpace();
                    }
                    result = 1;
                    break;
                }
            }
            snapshots[i] = snapshots.back();
            snapshots.pop_back();
        }
    }
    return result;
}

std::int32_t ConnectorFileSystem::deleteDeviceFiles(const project::Device& device, const ProjectInfo& info) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    const std::string& folder = info.projectDirectoryPathAbs;
    const auto remove = [&](std::uint32_t fileType, std::int32_t line) {
        const std::string path = folder + project::itemFileName(fileType, device.id, line);
        if (!io_->deleteFileAtPath(path.c_str())) {
            return false;
        }
        onItemFileDeleted(info, path.c_str(), static_cast<std::int32_t>(fileType));
        return true;
    };
    for (std::int32_t line = 1; line <= device.videoLineCount; ++line) {
        (void)remove(CloudFileName::FIT_Snapshot, line);
    }
    for (std::int32_t line = 1; line <= device.videoLineCount; ++line) {
        (void)remove(CloudFileName::FIT_CalibrationProject, line);
    }
    return remove(CloudFileName::FIT_DeviceData, 0) ? 0 : 1;
}

std::int32_t ConnectorFileSystem::findCalibrationFile(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                                      project::CalibrationProjectEntry& entry) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    std::int32_t result = 1;
    forEachEntry(info.projectDirectoryPathAbs, [&](const char* name) {
        if (result == 0 || !hasExtension(name, "calproj")) {
            return;
        }
        const char* dot = std::strrchr(name, '.');
        const std::string base(name, static_cast<std::size_t>(dot - name) < 127 ? dot - name : 127);
        sys::uuid_t id{};
        sys::parseUUID(&id, base.c_str());
        if (sys::isValidUUID(id) && id == deviceId) {
            entry.id = id;
            entry.filePath = info.projectDirectoryPathAbs + name;
            result = 0;
        }
    });
    return result;
}

bool ConnectorFileSystem::getItemPath(std::int32_t fileType, const sys::uuid_t& id, std::int32_t line,
                                      const ProjectInfo& info, std::string& path) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    path = makeItemPath(static_cast<std::uint32_t>(fileType), id, line, info.projectDirectoryPathAbs);
    return true;
}

void ConnectorFileSystem::notifyItemWritten(const ProjectInfo& info, const char* path) {
    KV_ASSERT_OWNER_THREAD(storeThread_);
    onItemFileWritten(info, path);
}
