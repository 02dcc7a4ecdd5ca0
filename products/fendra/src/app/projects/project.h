#pragma once

#include "io/stream.h"
#include "projects/project_types.h"
#include "projects/snapshot_image.h"
#include "sys/thread_checker.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProjectsManager;

namespace project {

// One saved project in memory: listing information, password and hint, project defaults, the private key
// record, the cameras, their calibration projects and the remote device changes that wait for the user.
// The record never touches a file itself: storage goes through the store its information points to
// (info_.connector) or through the projects manager that made it, which the record reaches only while that
// manager lives.
//
// Main thread only. The delegates are shared with the projects manager, which holds weak references and
// calls them when a store reports a change; they call the listeners that the owner of the open project
// sets, each locked for the duration of one call.
class Project {
public:
    enum Type : std::int32_t {
        kOrdinary = 0,
        kAuxiliary = 1,
    };

    using DeviceRemoteActionDelegate = std::function<void(const Device& device, EFileRemoteAction action,
                                                          const RemoteActionResolver& resolve)>;
    using RemoteFileActionListener = std::function<void(const RemoteFileActionDesc& action)>;
    using ItemSyncStateDelegate =
        std::function<void(const sys::uuid_t& projectId, const sys::uuid_t& itemId, ECloudSyncState state)>;
    using ItemSyncStateListener = std::function<void(const sys::uuid_t& itemId, ECloudSyncState state)>;
    using ProjectRemoteActionDelegate =
        std::function<void(const sys::uuid_t& projectId, EProjectRemoteAction)>;
    using ProjectRemoteActionListener = std::function<void(EProjectRemoteAction action)>;
    using CalibrationFileDelegate = std::function<void(const sys::uuid_t& id)>;
    using CalibrationProjectListener = std::function<void(const sys::uuid_t& id)>;

    // A new record with a fresh id and a fresh 16-character project key, of no projects manager.
    explicit Project(std::int32_t type);
    // The same, made for `manager` (null: of none). The manager may go before the record.
    Project(std::int32_t type, ProjectsManager* manager);
    // Closes the record in its projects manager first when it is the current project there.
    ~Project();

    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    CalibrationProjectEntry* findCalibrationProject(const sys::uuid_t& deviceId, std::int32_t line);
    std::vector<CalibrationProjectEntry>& getCalibrationProjects() { return calibrationProjects; }

    void onItemSyncState(const sys::uuid_t& projectId, const sys::uuid_t& itemId, ECloudSyncState state);
    void onProjectRemoteAction(const sys::uuid_t& projectId, EProjectRemoteAction action);
    void onDeviceRemoteAction(const Device& remoteDevice, EFileRemoteAction action,
                              const RemoteActionResolver& resolve);
    void onCalibrationFile(const sys::uuid_t& id);
    // Passes the user's answer to the message that the project was deleted in the cloud, with this
    // record's information, to its projects manager.
    void answerRemoteAction(std::int32_t answer);
    // Saves the whole record through its projects manager; false without one or once it is gone.
    bool saveThroughManager();

    // Store operations; false (or nothing) when the record has no store.
    bool loadDevice(const sys::uuid_t& deviceId, Device** out);
    // Refused for a camera whose stored private section did not open with the project key: saving it would
    // replace its stored passwords with empty ones.
    bool saveDevice(const Device& device, std::uint8_t atomic);
    // Saves the files of all cameras whose key is not locked in one batch; false when any was not saved.
    bool saveAllDevices();
    bool removeDevice(const Device& device);
    bool saveSnapshot(const sys::uuid_t& deviceId, std::uint32_t line, const SnapshotImage& image);
    std::int32_t loadSnapshots(const sys::uuid_t& deviceId, SnapshotList& list);
    bool deleteSnapshots(const sys::uuid_t& deviceId);
    void listSnapshots(std::vector<CloudFileName>& out);
    bool readSnapshotData(const sys::uuid_t& deviceId, std::int32_t line, io::DynamicBufferRWStream& stream);
    bool writeSnapshotData(const sys::uuid_t& deviceId, std::uint32_t line, io::DynamicBufferRWStream& stream,
                           std::uint8_t atomic);
    bool getItemPath(std::int32_t kind, const sys::uuid_t& id, std::int32_t line, std::string& path);
    void notifyItemWritten(const char* path);

    // The single-file export (see project_export.h): 0 written, 3 not written, 5 no memory.
    [[nodiscard]] std::int32_t writeExportFile(io::IReadWriteStream& stream, utils::IHeap* heap,
                                               std::uint32_t exportTime);

    // Cameras whose private section (passwords) did not open with the project key when they were loaded.
    bool isDeviceKeyLocked(const sys::uuid_t& deviceId) const;
    void markDeviceKeyLocked(const sys::uuid_t& deviceId);
    bool hasKeyLockedDevices() const { return !keyLockedDevices_.empty(); }

    std::int32_t type = kOrdinary;
    std::uint8_t keyFileOutdated = 0;
    char password[177]{};
    char16_t passwordHint[512]{};

    std::shared_ptr<DeviceRemoteActionDelegate> deviceRemoteActionDelegate;
    std::weak_ptr<RemoteFileActionListener> remoteFileActionListener;
    std::shared_ptr<ItemSyncStateDelegate> itemSyncStateDelegate;
    std::weak_ptr<ItemSyncStateListener> itemSyncStateListener;
    std::shared_ptr<ProjectRemoteActionDelegate> projectRemoteActionDelegate;
    std::weak_ptr<ProjectRemoteActionListener> projectRemoteActionListener;
    std::shared_ptr<CalibrationFileDelegate> calibrationFileDelegate;
    std::weak_ptr<CalibrationProjectListener> calibrationProjectListener;

    ProjectInfo info_;
    ProjectDefaults defaults;
    ProjectAuxiliary auxiliary;
    std::vector<Device> devices;
    std::vector<CalibrationProjectEntry> calibrationProjects;
    std::vector<RemoteFileActionDesc> remoteFileActions;
    char16_t note[64]{};

    // Item files that could not be read when the project was loaded; they stay on disk.
    std::vector<std::string> unreadableItems;

private:
    void removeRemoteActions(const sys::uuid_t& deviceId, bool allActions);
    void notifyRemoteFileAction(const RemoteFileActionDesc& action);
    bool saveWholeProjectIfNeeded();
    ProjectsManager* liveManager() const;

    ProjectsManager* manager_ = nullptr;
    utils::AliveFlag::Watch managerAlive_;
    std::vector<sys::uuid_t> keyLockedDevices_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

RemoteFileActionDesc* findRemoteFileActionByFileId(Project& project, const sys::uuid_t& deviceId,
                                                   EFileRemoteAction action);

// The store type of the store the information names; PST_None without one.
std::int32_t getProjectStorageType(const ProjectInfo& info);

} // namespace project
