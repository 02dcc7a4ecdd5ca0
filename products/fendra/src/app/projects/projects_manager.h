#pragma once

#include "common/app_services.h"
#include "projects/project.h"
#include "projects/projectIO/connectors/project_storage_connector.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>

// Events the projects manager sends to its listeners (the project browser).
enum EProjectsManagerEvent : std::int32_t {
    PME_ProjectAdded = 2,
    PME_ProjectsAdded = 3,
    PME_ProjectWillBeRemoved = 4,
    PME_ProjectRemoved = 5,
    PME_ProjectsRemoved = 6,
    PME_ProjectChanged = 7,
    PME_ListSorted = 8,
};

enum EProjectSortOrder : std::int32_t {
    PSO_Ascending = 0,
    PSO_Descending = 1,
};

// Callback(user data, event, index, flag). The user data identifies the listener.
using ProjectsListenerCallback = void (*)(void* userData, std::int32_t event, std::int32_t index,
                                          std::uint8_t flag);

// The keeper of the projects on this computer: one sorted list of the projects its stores report, opening
// and saving through the right store, moving a project between stores when its storage type changes, the
// current project and its cloud events. Main thread only; listeners are called synchronously.
class ProjectsManager {
public:
    virtual ~ProjectsManager() = default;

    // Creates, hooks and loads the stores; true when the caches store found a project.
    virtual bool initialize() = 0;
    // Reports the manager gone from the start of its destructor on, for the records it made and the screens
    // that may outlive it at shut-down.
    virtual utils::AliveFlag::Watch watchAlive() const = 0;
    // A fresh record that closes itself in, saves through and answers to this manager while it lives.
    virtual std::unique_ptr<project::Project> createProject(std::int32_t type) = 0;
    // Null when the information has no store or the store cannot open it; the hint (512 units) is filled
    // when the project file was readable.
    virtual std::unique_ptr<project::Project> openProject(const project::ProjectInfo& info,
                                                          const char* password, char16_t* hintOut) = 0;
    // Why the last openProject gave null (a wrong password, or which file is damaged).
    virtual ProjectLoadFailure lastOpenFailure() const = 0;
    virtual void closeProject() = 0;
    virtual const project::ProjectAuxiliary* getCurrentProjectAuxiliary() const = 0;
    virtual std::unique_ptr<project::Project> getAuxiliaryProject() = 0;
    virtual void setSortOrder(std::int32_t order) = 0;
    virtual std::int32_t getProjectCount() const = 0;
    virtual std::int32_t getAvailableProjectCount() const = 0;
    virtual std::int32_t getProjectCountOfStorageType(std::int32_t type) const = 0;
    virtual const project::ProjectInfo* getProjectAt(std::int32_t index) const = 0;
    virtual const project::ProjectInfo* findProject(const sys::uuid_t& id) const = 0;
    virtual bool isCurrentProject(const sys::uuid_t& id) const = 0;
    virtual bool saveProject(project::Project& project, std::uint8_t toTemporary) = 0;
    // False when the store could not delete the project folder.
    virtual bool deleteProject(project::ProjectInfo& info) = 0;
    virtual void notifyCurrentProject(const sys::uuid_t& projectId, const sys::uuid_t& deviceId) = 0;
    // Hands the user's answer to the message that the project was deleted in the cloud to its store.
    virtual void answerRemoteProjectAction(const project::ProjectInfo& info, std::int32_t answer) = 0;
    virtual bool addListener(ProjectsListenerCallback callback, void* userData) = 0;
    virtual void removeListener(ProjectsListenerCallback callback, void* userData) = 0;
};

std::unique_ptr<ProjectsManager> createProjectsManager(const AppServices& services);
