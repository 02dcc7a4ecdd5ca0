#pragma once

#include "fendra_fwd.h"
#include "io/stream.h"
#include "projects/project_types.h"
#include "projects/snapshot_image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A device change reported by a cloud store: the remote copy of the camera's record and what happened.
struct DeviceRemoteChange {
    project::Device device;
    project::EFileRemoteAction action = project::FRA_FileWasDeleted;
};

struct ItemSyncStateRecord {
    sys::uuid_t projectId{};
    sys::uuid_t itemId{};
    project::ECloudSyncState state = 0;
};

// Why the last loadProject of a store gave no project.
struct ProjectLoadFailure {
    static constexpr std::int32_t kNone = 0;
    static constexpr std::int32_t kWrongPassword = 1;
    // A file of the project is missing, cut off or does not read; `path` names it.
    static constexpr std::int32_t kDamaged = 2;

    std::int32_t kind = kNone;
    std::string path;
};

// A project store: keeps projects as folders of item files and reports to the projects manager through
// its callbacks. Every operation runs on the main thread and does its file work synchronously; results are
// 0 (or true) on success. A callback is called only when it is set.
class IProjectStorageConnector {
public:
    using ProjectInfo = project::ProjectInfo;

    virtual ~IProjectStorageConnector() = default;

    // Reports the projects found (true when one was found).
    virtual bool loadProjects() = 0;
    virtual bool isStorageType(std::int32_t type) const = 0;
    virtual std::int32_t getStorageType() const = 0;
    virtual void reserved0() {}
    virtual bool reserved1() { return true; }
    virtual std::int32_t saveProject(project::Project& project) = 0;
    // Null when the project cannot be opened; the hint (512 units) is filled whenever the project file was
    // readable.
    virtual std::unique_ptr<project::Project> loadProject(const ProjectInfo& info, std::int32_t projectType,
                                                          const char* password, char16_t* hintOut) = 0;
    // The reason of the last loadProject that gave null; kNone after one that opened.
    virtual ProjectLoadFailure lastLoadFailure() const { return {}; }
    virtual std::int32_t deleteProject(const ProjectInfo& info, std::uint8_t flag) = 0;
    virtual std::int32_t deleteProjects(const std::vector<const ProjectInfo*>& infos) = 0;
    virtual std::int32_t requestMove(ProjectInfo& info) = 0;
    virtual std::int32_t adoptProject(ProjectInfo& info) = 0;
    virtual std::int32_t registerProject(ProjectInfo& info) = 0;
    virtual std::int32_t saveDevice(const project::Device& device, const ProjectInfo& info, const char* key,
                                    std::uint8_t atomic) = 0;
    // Saves the device files of several cameras, each replaced atomically: 0 when all were saved, 1 when
    // any was not (those keep their previous file).
    virtual std::int32_t saveDevices(const std::vector<const project::Device*>& devices,
                                     const ProjectInfo& info, const char* key) {
        std::int32_t result = 0;
        for (const project::Device* device : devices) {
            if (saveDevice(*device, info, key, 1) != 0) {
                result = 1;
            }
        }
        return result;
    }
    // 0 read, 1 failed, 2 written by a newer version, 3 its private section does not open with the key.
    virtual std::int32_t loadDevice(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                                    project::Device& device) = 0;
    virtual std::int32_t saveSnapshot(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                                      std::uint32_t line, const project::SnapshotImage& image) = 0;
    virtual std::int32_t loadSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                                       project::SnapshotList& list) = 0;
    // The decrypted JPEG bytes of the device's last readable snapshot; 1 when none was read.
    virtual std::int32_t loadSnapshotJpeg(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                          const char* key, std::vector<std::uint8_t>& data) = 0;
    virtual void listSnapshots(const ProjectInfo& info, std::vector<CloudFileName>& out) = 0;
    virtual std::int32_t readSnapshotData(const sys::uuid_t&, const ProjectInfo&, std::int32_t,
                                          io::DynamicBufferRWStream&) {
        return 3;
    }
    virtual std::int32_t writeSnapshotData(const sys::uuid_t&, const ProjectInfo&, std::uint32_t,
                                           io::DynamicBufferRWStream&, std::uint8_t) {
        return 3;
    }
    virtual std::int32_t deleteSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info) = 0;
    virtual std::int32_t exportSnapshots(const std::vector<project::Device>& devices, const ProjectInfo& info,
                                         std::string targetFolder, const char* key) = 0;
    virtual std::int32_t deleteDeviceFiles(const project::Device& device, const ProjectInfo& info) = 0;
    virtual std::int32_t findCalibrationFile(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                             project::CalibrationProjectEntry& entry) = 0;
    virtual bool getItemPath(std::int32_t, const sys::uuid_t&, std::int32_t, const ProjectInfo&,
                             std::string&) {
        return false;
    }
    virtual void notifyItemWritten(const ProjectInfo&, const char*) {}
    // The user's answer to the message that a project of this store was deleted in the cloud.
    virtual void answerRemoteProjectAction(const ProjectInfo&, std::int32_t) {}

    std::function<void(const ProjectInfo& info, std::uint8_t flag)> onProjectAdded;
    std::function<void(const std::vector<ProjectInfo>& infos)> onProjectsFound;
    std::function<void(const ProjectInfo& info)> onProjectInfoChanged;
    std::function<void(const sys::uuid_t& projectId, std::uint8_t flag)> onProjectRemoved;
    std::function<void(const std::vector<sys::uuid_t>& projectIds)> onProjectsRemoved;
    std::function<void(ProjectInfo& info)> onMoveRequested;
    std::function<void(const sys::uuid_t& projectId, project::EProjectRemoteAction action)>
        onRemoteProjectAction;
    std::function<void(const DeviceRemoteChange& change, const project::RemoteActionResolver& resolve)>
        onRemoteDeviceAction;
    std::function<void(const std::vector<DeviceRemoteChange>& changes,
                       const project::RemoteActionResolver& resolve)>
        onRemoteDeviceActions;
    std::function<void(const ItemSyncStateRecord& record)> onItemSyncStateChanged;
    std::function<void(const std::vector<ItemSyncStateRecord>& records)> onItemSyncStatesChanged;
};
