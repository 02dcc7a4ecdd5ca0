#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "io/file_releaser.h"
#include "projects/projectIO/connectors/project_storage_connector.h"
#include "sys/thread_checker.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// The project store on a local folder: "projects/local/" and the hidden "projects/caches/" under the
// application-data folder, and the base of the temporary and cloud stores. Each project is a folder
// "{project id}.project/" holding its item files (see cloud_file_name.h). Every single file is replaced
// atomically when it is saved, the project file and the key file together; reading never deletes anything:
// files that cannot be read are kept and reported (Project::unreadableItems, SnapshotList::unreadablePaths).
// A project folder is swept for what interrupted saves left behind once, when it is first opened or saved
// to, and again after a save into it failed; not on every save.
//
// Main thread only (asserted), except listSnapshots and exportSnapshots: they only read the folder and its
// snapshot files and write the copies, and the export worker calls them.
class ConnectorFileSystem : public IProjectStorageConnector {
public:
    // Results of adoptProject beyond 0 (moved) and 1 (failed).
    static constexpr std::int32_t kAdoptTargetExists = 2;

    ConnectorFileSystem(const AppServices& services, std::int32_t storageType, const char* relativeFolder,
                        ProjectsManager* manager);
    ~ConnectorFileSystem() override = default;

    bool loadProjects() override;
    bool isStorageType(std::int32_t type) const override { return type == storageType_; }
    std::int32_t getStorageType() const override { return storageType_; }
    std::int32_t saveProject(project::Project& project) override;
    std::unique_ptr<project::Project> loadProject(const ProjectInfo& info, std::int32_t projectType,
                                                  const char* password, char16_t* hintOut) override;
    ProjectLoadFailure lastLoadFailure() const override { return loadFailure_; }
    // 0 deleted; 1 the folder could not be deleted (the project stays listed); or the hook's refusal.
    std::int32_t deleteProject(const ProjectInfo& info, std::uint8_t flag) override;
    std::int32_t deleteProjects(const std::vector<const ProjectInfo*>& infos) override;
    std::int32_t requestMove(ProjectInfo& info) override;
    // Moves the project folder into this store. A folder of the same name already here is replaced only when
    // confirmReplace agrees; otherwise the result is kAdoptTargetExists and nothing moves.
    std::int32_t adoptProject(ProjectInfo& info) override;
    std::int32_t registerProject(ProjectInfo& info) override;
    std::int32_t saveDevice(const project::Device& device, const ProjectInfo& info, const char* key,
                            std::uint8_t atomic) override;
    // One batch for all files: one flush wait and one folder flush.
    std::int32_t saveDevices(const std::vector<const project::Device*>& devices, const ProjectInfo& info,
                             const char* key) override;
    std::int32_t loadDevice(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                            project::Device& device) override;
    std::int32_t saveSnapshot(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                              std::uint32_t line, const project::SnapshotImage& image) override;
    std::int32_t loadSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                               project::SnapshotList& list) override;
    std::int32_t loadSnapshotJpeg(const sys::uuid_t& deviceId, const ProjectInfo& info, const char* key,
                                  std::vector<std::uint8_t>& data) override;
    void listSnapshots(const ProjectInfo& info, std::vector<CloudFileName>& out) override;
    std::int32_t readSnapshotData(const sys::uuid_t& deviceId, const ProjectInfo& info, std::int32_t line,
                                  io::DynamicBufferRWStream& stream) override;
    std::int32_t writeSnapshotData(const sys::uuid_t& deviceId, const ProjectInfo& info, std::uint32_t line,
                                   io::DynamicBufferRWStream& stream, std::uint8_t atomic) override;
    std::int32_t deleteSnapshots(const sys::uuid_t& deviceId, const ProjectInfo& info) override;
    std::int32_t exportSnapshots(const std::vector<project::Device>& devices, const ProjectInfo& info,
                                 std::string targetFolder, const char* key) override;
    std::int32_t deleteDeviceFiles(const project::Device& device, const ProjectInfo& info) override;
    std::int32_t findCalibrationFile(const sys::uuid_t& deviceId, const ProjectInfo& info,
                                     project::CalibrationProjectEntry& entry) override;
    bool getItemPath(std::int32_t fileType, const sys::uuid_t& id, std::int32_t line, const ProjectInfo& info,
                     std::string& path) override;
    void notifyItemWritten(const ProjectInfo& info, const char* path) override;

    const std::string& root() const { return root_; }

    // Asked before adoptProject replaces a folder of the same name; empty: never replace.
    std::function<bool(const ProjectInfo& info)> confirmReplace;

protected:
    // Hooks for derived stores; empty here.
    virtual void onProjectSaved(const char*, const char*, const ProjectInfo&) {}
    virtual void onBeforeLoadProject(const ProjectInfo&) {}
    virtual void onProjectLoaded(project::Project&) {}
    virtual std::int32_t onBeforeDeleteProject(const ProjectInfo&, std::uint8_t) { return 0; }
    virtual void onProjectInfoRead(ProjectInfo&) {}
    // Whether a project file read with this result (0 or readProjectFileInfo's fault bits) is listed; every
    // readable file is listed here, its result kept as the load status.
    virtual bool listsProjectRead(std::int32_t, const std::string&) { return true; }
    virtual void onItemFileWritten(const ProjectInfo&, const char*) {}
    virtual void onItemFileDeleted(const ProjectInfo&, const char*, std::int32_t) {}

    // Reports the projects in the folders "*.project/" of `folder`; true when one was found.
    bool loadProjectsIn(const std::string& folder);
    // Reads the listing record of a project file: 0, a read result of the project file, or -1 when the file
    // cannot be opened.
    std::int32_t readProjectInfoFile(const std::string& path, ProjectInfo& info);
    // Shows "Insufficient local disk space" when the store's volume has less than 1 MiB left.
    void checkDiskSpace();
    std::string makeItemPath(std::uint32_t fileType, const sys::uuid_t& id, std::int32_t line,
                             const std::string& folder);
    std::string makeKeyFilePath(const std::string& folder);
    // Reads the public record of a device data file (no project key needed); false when it cannot be read.
    bool readDevicePublicRecord(const std::string& path, project::Device& device);
    // Calls visit(name) for every entry of the folder.
    void forEachEntry(const std::string& folder, const std::function<void(const char* name)>& visit);

    AppServices services_;
    std::int32_t storageType_;
    io::IOManager* io_;
    utils::IHeap* heap_;
    ProjectsManager* manager_;
    std::string root_;

private:
    static constexpr std::uint64_t kItemBufferSize = 16 * 1024;
    static constexpr std::int32_t kWriterFailed = 1;
    static constexpr std::int32_t kFileNotReplaced = 2;

    // Builds the file in memory and writes it in one go through an atomic stream: 0 replaced,
    // kWriterFailed, or kFileNotReplaced (the previous file stays).
    std::int32_t writeItemAtomically(const std::string& path,
                                     const std::function<std::int32_t(io::IReadWriteStream&)>& writer);
    static std::string folderKey(const std::string& folder);
    void sweepFolderOnce(const std::string& folder);
    void sweepAfterFailure(const std::string& folder);
    void reportToManager(const ProjectInfo& info);
    // Tells the hooks about a device file written at `path` and the snapshots that go with it.
    void reportDeviceWritten(const project::Device& device, const ProjectInfo& info, const std::string& path);
    // A device file that goes into the same batch as the project file.
    struct BatchedDevice {
        const project::Device* device = nullptr;
        std::string path;
        std::uint64_t digest = 0;
    };
    // Writes the project file and (when outdated) the key file together; `devices` are replaced with them,
    // before them (a project's first save: it shows up only with its cameras).
    bool writeProjectFiles(project::Project& project, const std::string& projectPath,
                           const std::string& keyPath, const std::vector<BatchedDevice>& devices);
    // The devices of a project that is saved for the first time, with the paths of their files.
    std::vector<BatchedDevice> firstSaveDevices(const project::Project& project, const std::string& folder);
    std::int32_t readItemFile(const ProjectInfo& info, const std::string& path, const char* key,
                              project::Device& device);
    void readProjectItems(project::Project& project, const ProjectInfo& info);

    // The thread the store was made on; every call of the store's interface comes from it.
    sys::ThreadChecker storeThread_;
    // Frees the device files that batched saves replaced, away from the main thread.
    io::FileReleaser releaser_;
    // Folders swept since this store was made.
    std::vector<std::string> sweptFolders_;
    // The device files this store wrote in whole saves: the digest of their content and the file they went
    // into. A file still there as written whose device has the same digest is not written again; a file
    // replaced or touched since (another save, a download) is.
    struct WrittenDeviceFile {
        std::uint64_t digest = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t size = 0;
    };
    std::unordered_map<std::string, WrittenDeviceFile> writtenDevices_;
    bool deviceFileUnchanged(const std::string& path, std::uint64_t digest) const;
    void noteDeviceFileWritten(const std::string& path, std::uint64_t digest);
    ProjectLoadFailure loadFailure_;
};
