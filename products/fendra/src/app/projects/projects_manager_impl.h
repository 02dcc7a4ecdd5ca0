#pragma once

#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projects_manager.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"

#include <memory>
#include <vector>

// The projects manager over the temporary, local and cloud stores and the hidden caches store, which keeps
// the manager's own auxiliary project. The list holds every project the listed stores report, sorted by
// label (UTF-16 code units, no case folding), at most kMaxListedProjects of them. Main thread only.
class ProjectsManagerImpl final : public ProjectsManager {
public:
    static constexpr char kAuxiliaryProjectId[] = "B1AA511B-68DC-6D9C-D201-A186AE7B0D43";
    static constexpr std::size_t kMaxListeners = 4;
    // The list shows at most this many projects.
    static constexpr std::size_t kMaxListedProjects = 40;

    explicit ProjectsManagerImpl(const AppServices& services);
    ~ProjectsManagerImpl() override;

    bool initialize() override;
    utils::AliveFlag::Watch watchAlive() const override { return alive_.watch(); }
    std::unique_ptr<project::Project> createProject(std::int32_t type) override;
    std::unique_ptr<project::Project> openProject(const project::ProjectInfo& info, const char* password,
                                                  char16_t* hintOut) override;
    ProjectLoadFailure lastOpenFailure() const override { return openFailure_; }
    void closeProject() override;
    const project::ProjectAuxiliary* getCurrentProjectAuxiliary() const override { return &current_; }
    std::unique_ptr<project::Project> getAuxiliaryProject() override;
    void setSortOrder(std::int32_t order) override;
    std::int32_t getProjectCount() const override { return static_cast<std::int32_t>(projects_.size()); }
    std::int32_t getAvailableProjectCount() const override;
    std::int32_t getProjectCountOfStorageType(std::int32_t type) const override;
    const project::ProjectInfo* getProjectAt(std::int32_t index) const override;
    const project::ProjectInfo* findProject(const sys::uuid_t& id) const override;
    bool isCurrentProject(const sys::uuid_t& id) const override { return id == current_.id; }
    bool saveProject(project::Project& project, std::uint8_t toTemporary) override;
    bool deleteProject(project::ProjectInfo& info) override;
    void notifyCurrentProject(const sys::uuid_t& projectId, const sys::uuid_t& deviceId) override;
    void answerRemoteProjectAction(const project::ProjectInfo& info, std::int32_t answer) override;
    bool addListener(ProjectsListenerCallback callback, void* userData) override;
    void removeListener(ProjectsListenerCallback callback, void* userData) override;

    IProjectStorageConnector* findConnectorOfStorageType(std::int32_t type) const;

    static bool compareLabelAscending(const project::ProjectInfo& a, const project::ProjectInfo& b);
    static bool compareLabelDescending(const project::ProjectInfo& a, const project::ProjectInfo& b);

private:
    void hookListedStore(IProjectStorageConnector& store);
    void send(std::int32_t event, std::int32_t index, std::uint8_t flag);
    std::int32_t indexOf(const sys::uuid_t& id) const;
    std::int32_t insertSorted(const project::ProjectInfo& info);
    void onProjectAdded(const project::ProjectInfo& info, std::uint8_t flag);
    void onProjectsFound(const std::vector<project::ProjectInfo>& infos);
    void onProjectInfoChanged(const project::ProjectInfo& info);
    void onProjectRemoved(const sys::uuid_t& id, std::uint8_t flag);
    void onProjectsRemoved(const std::vector<sys::uuid_t>& ids);
    void onMoveRequested(project::ProjectInfo& info);
    void announceChange(const sys::uuid_t& projectId);
    void takeDelegates(const project::Project& project);
    bool moveProject(project::Project& project, IProjectStorageConnector* present,
                     IProjectStorageConnector* target);

    utils::AliveFlag alive_; // ended first in the destructor
    AppServices services_;
    std::vector<std::shared_ptr<IProjectStorageConnector>> stores_;
    std::int32_t sortOrder_ = PSO_Ascending;
    std::shared_ptr<ConnectorFileSystem> cachesStore_;
    project::ProjectInfo auxiliaryInfo_;
    std::vector<project::ProjectInfo> projects_;
    project::ProjectAuxiliary current_;
    ProjectLoadFailure openFailure_;
    utils::CallbackList<ProjectsListenerCallback, kMaxListeners> listeners_;
    std::weak_ptr<project::Project::DeviceRemoteActionDelegate> deviceRemoteActionDelegate_;
    std::weak_ptr<project::Project::ProjectRemoteActionDelegate> projectRemoteActionDelegate_;
    std::weak_ptr<project::Project::ItemSyncStateDelegate> itemSyncStateDelegate_;
    std::weak_ptr<project::Project::CalibrationFileDelegate> calibrationFileDelegate_;
    // Outcome of the last move handled for saveProject (0 moved); kMoveNotHandled while the present store
    // has not handed the project over.
    static constexpr std::int32_t kMoveNotHandled = -1;
    std::int32_t lastMoveResult_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
