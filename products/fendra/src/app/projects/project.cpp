#include "projects/project.h"

#include "projects/calibration_summary.h"
#include "projects/projectIO/connectors/project_storage_connector.h"
#include "projects/projects_manager.h"
#include "sys/crypt.h"
#include "utils/assert.h"
#include "utils/base64.h"

#include <algorithm>
#include <cstring>

namespace project {
namespace {

constexpr std::uint64_t kProjectKeyRandomBytes = 10;

void makeProjectKey(char (&key)[32]) {
    std::uint8_t random[kProjectKeyRandomBytes];
    key[0] = 0;
    if (!sys::randomBytes(random, sizeof random)) {
        return;
    }
    char encoded[32];
    const std::uint64_t length = utils::base64Encode(random, sizeof random, encoded, sizeof encoded);
    const std::uint64_t kept = std::min<std::uint64_t>(length, 30);
    std::memcpy(key, encoded, kept);
    key[kept] = 0;
}

template<class Listener, class... Args>
void callLocked(const std::weak_ptr<Listener>& weak, Args&&... args) {
    if (const std::shared_ptr<Listener> listener = weak.lock(); listener && *listener) {
        (*listener)(args...);
    }
}

} // namespace

Project::Project(std::int32_t projectType) : Project(projectType, nullptr) {}

Project::Project(std::int32_t projectType, ProjectsManager* manager)
    : type(projectType), manager_(manager),
      managerAlive_(manager != nullptr ? manager->watchAlive() : utils::AliveFlag::Watch{}) {
    KV_CHECK(sys::generateUUID(&info_.id));
    makeProjectKey(auxiliary.projectKey);
    auxiliary.id = info_.id;
    deviceRemoteActionDelegate = std::make_shared<DeviceRemoteActionDelegate>(
        [this](const Device& device, EFileRemoteAction action, const RemoteActionResolver& resolve) {
            onDeviceRemoteAction(device, action, resolve);
        });
    itemSyncStateDelegate = std::make_shared<ItemSyncStateDelegate>(
        [this](const sys::uuid_t& projectId, const sys::uuid_t& itemId, ECloudSyncState state) {
            onItemSyncState(projectId, itemId, state);
        });
    projectRemoteActionDelegate = std::make_shared<ProjectRemoteActionDelegate>(
        [this](const sys::uuid_t& projectId, EProjectRemoteAction action) {
            onProjectRemoteAction(projectId, action);
        });
    calibrationFileDelegate =
        std::make_shared<CalibrationFileDelegate>([this](const sys::uuid_t& id) { onCalibrationFile(id); });
}

// Only the record of the current project closes it: a record that a store read and discarded, or the
// manager's auxiliary project, leaves the open project as it is.
Project::~Project() {
    ProjectsManager* manager = liveManager();
    if (manager != nullptr && manager->isCurrentProject(info_.id)) {
        manager->closeProject();
    }
}

ProjectsManager* Project::liveManager() const {
    return managerAlive_ ? manager_ : nullptr;
}

CalibrationProjectEntry* Project::findCalibrationProject(const sys::uuid_t& deviceId, std::int32_t line) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (CalibrationProjectEntry& entry : calibrationProjects) {
        if (entry.id == deviceId && entry.line == line) {
            return &entry;
        }
    }
    return nullptr;
}

RemoteFileActionDesc* findRemoteFileActionByFileId(Project& project, const sys::uuid_t& deviceId,
                                                   EFileRemoteAction action) {
    for (RemoteFileActionDesc& entry : project.remoteFileActions) {
        if (entry.device.id == deviceId && entry.action == action) {
            return &entry;
        }
    }
    return nullptr;
}

void Project::onItemSyncState(const sys::uuid_t& projectId, const sys::uuid_t& itemId,
                              ECloudSyncState state) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (projectId == info_.id) {
        callLocked(itemSyncStateListener, itemId, state);
    }
}

void Project::onProjectRemoteAction(const sys::uuid_t& projectId, EProjectRemoteAction action) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (projectId == info_.id) {
        callLocked(projectRemoteActionListener, action);
    }
}

void Project::answerRemoteAction(std::int32_t answer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (ProjectsManager* manager = liveManager()) {
        manager->answerRemoteProjectAction(info_, answer);
    }
}

bool Project::saveThroughManager() {
    KV_ASSERT_OWNER_THREAD(thread_);
    ProjectsManager* manager = liveManager();
    return manager != nullptr && manager->saveProject(*this, 0);
}

// Removing moves the last entry into the freed place; the order of pending actions is not kept.
void Project::removeRemoteActions(const sys::uuid_t& deviceId, bool allActions) {
    for (std::size_t i = 0; i < remoteFileActions.size();) {
        RemoteFileActionDesc& entry = remoteFileActions[i];
        if (entry.device.id == deviceId && (allActions || entry.action == FRA_FileReplaced)) {
            if (i + 1 != remoteFileActions.size()) {
                entry = std::move(remoteFileActions.back());
            }
            remoteFileActions.pop_back();
            if (!allActions) {
                return;
            }
            continue;
        }
        ++i;
    }
}

void Project::notifyRemoteFileAction(const RemoteFileActionDesc& action) {
    callLocked(remoteFileActionListener, action);
}

void Project::onDeviceRemoteAction(const Device& remoteDevice, EFileRemoteAction action,
                                   const RemoteActionResolver& resolve) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!(remoteDevice.projectId == info_.id)) {
        return;
    }
    if (action == FRA_FileWasDeleted) {
        removeRemoteActions(remoteDevice.id, true);
    } else if (action == FRA_FileReplaced) {
        // The store's report, not a program error: a change of a file that was deleted remotely is ignored.
        if (findRemoteFileActionByFileId(*this, remoteDevice.id, FRA_FileWasDeleted) != nullptr) {
            return;
        }
        removeRemoteActions(remoteDevice.id, false);
    }
    if (RemoteFileActionDesc* existing = findRemoteFileActionByFileId(*this, remoteDevice.id, action)) {
        notifyRemoteFileAction(*existing);
        return;
    }
    remoteFileActions.push_back(RemoteFileActionDesc{remoteDevice, action, resolve});
    notifyRemoteFileAction(remoteFileActions.back());
}

void Project::onCalibrationFile(const sys::uuid_t& id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto found = std::find_if(calibrationProjects.begin(), calibrationProjects.end(),
                              [&](const CalibrationProjectEntry& entry) { return entry.id == id; });
    CalibrationProjectEntry* entry = found != calibrationProjects.end() ? &*found : nullptr;
    if (entry == nullptr) {
        CalibrationProjectEntry fresh;
        if (info_.connector == nullptr || info_.connector->findCalibrationFile(id, info_, fresh) != 0) {
            return;
        }
        CalibrationProjectEntry added;
        added.id = fresh.id;
        added.line = 1;
        added.filePath = fresh.filePath;
        calibrationProjects.push_back(std::move(added));
        entry = &calibrationProjects.back();
    }
    std::FILE* file = std::fopen(entry->filePath.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    io::FileRWStream stream(file, true);
    if (readCalibrationSummary(entry->summary, nullptr, stream)) {
        entry->loaded = 1;
    }
    callLocked(calibrationProjectListener, id);
}

bool Project::isDeviceKeyLocked(const sys::uuid_t& deviceId) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::find(keyLockedDevices_.begin(), keyLockedDevices_.end(), deviceId) != keyLockedDevices_.end();
}

void Project::markDeviceKeyLocked(const sys::uuid_t& deviceId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isDeviceKeyLocked(deviceId)) {
        keyLockedDevices_.push_back(deviceId);
    }
}

bool Project::saveWholeProjectIfNeeded() {
    if (info_.needsSave != 0 && saveThroughManager()) {
        info_.needsSave = 0;
    }
    return true;
}

bool Project::loadDevice(const sys::uuid_t& deviceId, Device** out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr) {
        return false;
    }
    auto found =
        std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == deviceId; });
    if (found == devices.end()) {
        devices.emplace_back();
        found = devices.end() - 1;
    }
    const std::int32_t result = info_.connector->loadDevice(deviceId, info_, auxiliary.projectKey, *found);
    if (result == 3) {
        markDeviceKeyLocked(deviceId);
    }
    if (out != nullptr) {
        *out = &*found;
    }
    return result == 0;
}

bool Project::saveDevice(const Device& device, std::uint8_t atomic) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr || isDeviceKeyLocked(device.id)) {
        return false;
    }
    if (info_.connector->saveDevice(device, info_, auxiliary.projectKey, atomic) != 0) {
        return false;
    }
    saveWholeProjectIfNeeded();
    return true;
}

void initDeviceEntry(Device& entry) {
    const auto clear = [](auto& text) { std::fill(std::begin(text), std::end(text), 0); };
    clear(entry.name);
    clear(entry.serialNumber);
    clear(entry.ctn);
    clear(entry.productName);
    clear(entry.comment);
    clear(entry.servicePassword);
    clear(entry.userPassword);
    clear(entry.livePassword);
    clear(entry.timeServerUrl);
    clear(entry.loginPassword);
    clear(entry.wlanPassphrase);
    clear(entry.relvaneAccount);
    clear(entry.macAddress);
    entry.ipAddress = 0;
    entry.subnetMask = 0;
    entry.gateway = 0;
    entry.dnsServer = 0;
    entry.servicePasswordSet = 0;
    entry.userPasswordSet = 0;
    entry.livePasswordSet = 0;
    entry.subtype = 0;
    entry.finishTime = 0;
    entry.finishValue = 0;
    entry.relvaneRegistrationTime = 0;
    entry.relvaneValue = 0;
    entry.relvaneConnectivity = 255;
    entry.relvaneRegistrationState = 255;
    entry.snapshotTimes.clear();
}

bool Project::saveAllDevices() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr) {
        return false;
    }
    std::vector<const Device*> saved;
    saved.reserve(devices.size());
    for (const Device& device : devices) {
        if (!isDeviceKeyLocked(device.id)) {
            saved.push_back(&device);
        }
    }
    if (info_.connector->saveDevices(saved, info_, auxiliary.projectKey) != 0) {
        return false;
    }
    saveWholeProjectIfNeeded();
    return saved.size() == devices.size();
}

bool Project::removeDevice(const Device& device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr || info_.connector->deleteDeviceFiles(device, info_) != 0) {
        return false;
    }
    const sys::uuid_t id = device.id;
    auto found = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
    if (found != devices.end()) {
        devices.erase(found);
    }
    keyLockedDevices_.erase(std::remove(keyLockedDevices_.begin(), keyLockedDevices_.end(), id),
                            keyLockedDevices_.end());
    return true;
}

bool Project::saveSnapshot(const sys::uuid_t& deviceId, std::uint32_t line, const SnapshotImage& image) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr ||
        info_.connector->saveSnapshot(deviceId, info_, auxiliary.projectKey, line, image) != 0) {
        return false;
    }
    saveWholeProjectIfNeeded();
    return true;
}

std::int32_t Project::loadSnapshots(const sys::uuid_t& deviceId, SnapshotList& list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector == nullptr) {
        return 1;
    }
    return info_.connector->loadSnapshots(deviceId, info_, auxiliary.projectKey, list);
}

bool Project::deleteSnapshots(const sys::uuid_t& deviceId) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return info_.connector != nullptr && info_.connector->deleteSnapshots(deviceId, info_) == 0;
}

void Project::listSnapshots(std::vector<CloudFileName>& out) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector != nullptr) {
        info_.connector->listSnapshots(info_, out);
    }
}

bool Project::readSnapshotData(const sys::uuid_t& deviceId, std::int32_t line,
                               io::DynamicBufferRWStream& stream) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return info_.connector != nullptr &&
           info_.connector->readSnapshotData(deviceId, info_, line, stream) == 0;
}

bool Project::writeSnapshotData(const sys::uuid_t& deviceId, std::uint32_t line,
                                io::DynamicBufferRWStream& stream, std::uint8_t atomic) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return info_.connector != nullptr &&
           info_.connector->writeSnapshotData(deviceId, info_, line, stream, atomic) == 0;
}

bool Project::getItemPath(std::int32_t kind, const sys::uuid_t& id, std::int32_t line, std::string& path) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return info_.connector != nullptr && info_.connector->getItemPath(kind, id, line, info_, path);
}

void Project::notifyItemWritten(const char* path) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (info_.connector != nullptr) {
        info_.connector->notifyItemWritten(info_, path);
    }
}

std::int32_t getProjectStorageType(const ProjectInfo& info) {
    return info.connector != nullptr ? info.connector->getStorageType() : PST_None;
}

} // namespace project
