#pragma once

#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "projectconfiguration/cloud_project_settings_dialog.h"
#include "sys/thread_checker.h"
#include "ui/any_data.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>

// The cloud side of an open project: the notifications of new synchronisation errors, the cloud status
// and error list dialogs, the camera file conflict dialog and what picking an error does (repairs that
// need the projects browser close the project with the error). Listens to the program's cloud error list
// while it lives.
//
// Thread: main thread only.

// Handed to the screen below when the workspace closes to let the projects browser repair a cloud error:
// the error's index in the cloud error list.
class CloudTransitionData final : public ui::AnyData {
public:
    explicit CloudTransitionData(std::int32_t index) : index_(index) {}
    std::int32_t index() const { return index_; }

private:
    std::int32_t index_;
};

class WorkspaceCloudErrors final {
public:
    // Closes the project, handing `transition` to the screen below.
    using LeaveProject = std::function<void(std::shared_ptr<ui::AnyData> transition)>;

    // `cloudErrors` may be null (every request then shows nothing); `context` is the workspace's, read when
    // the cloud status opens. `alive` watches the workspace.
    WorkspaceCloudErrors(model::ProjectModel& model, CloudErrorManager* cloudErrors,
                         const CloudProjectSettingsContext& context, WorkspaceAlerts& alerts,
                         utils::AliveFlag::Watch alive, LeaveProject leaveProject);
    ~WorkspaceCloudErrors();

    WorkspaceCloudErrors(const WorkspaceCloudErrors&) = delete;
    WorkspaceCloudErrors& operator=(const WorkspaceCloudErrors&) = delete;

    void showFileConflict(const project::Device& local, const project::Device& remote,
                          model::AnswerCompletion completion);
    // See ProjectWorkspaceController for these.
    void resolveCloudError(const sys::uuid_t& project, std::int32_t index,
                           std::function<void(std::int32_t)> completion);
    std::shared_ptr<CloudProjectSettingsDialog> showCloudStatus();
    std::shared_ptr<CloudErrorDialog> showCloudErrors(const sys::uuid_t& device,
                                                      model::AnswerCompletion completion);
    void leaveProjectWithProjectError();

    std::shared_ptr<CloudFileConflictDialog> getFileConflictDialog() const { return conflictDialog_.lock(); }
    std::shared_ptr<CloudErrorDialog> getCloudErrorDialog() const { return errorDialog_.lock(); }
    std::shared_ptr<CloudProjectSettingsDialog> getCloudSettingsDialog() const {
        return cloudSettingsDialog_.lock();
    }

private:
    // What picking error `index` in the cloud status does after the error is handled: for a camera's file
    // conflict that the project still holds the cloud version of, shows both versions for the user to
    // choose; otherwise nothing (null).
    std::function<void(std::int32_t)> conflictFollowUp(std::int32_t index);
    void onCloudErrorEvent(const CloudErrorEvent& event);
    static void cloudErrorListener(void* userData, const CloudErrorEvent* event);

    model::ProjectModel& model_;
    CloudErrorManager* cloudErrors_ = nullptr;
    const CloudProjectSettingsContext& cloudContext_;
    WorkspaceAlerts& alerts_;
    utils::AliveFlag::Watch alive_;
    LeaveProject leaveProject_;
    std::weak_ptr<CloudFileConflictDialog> conflictDialog_;
    std::weak_ptr<CloudErrorDialog> errorDialog_;
    std::weak_ptr<CloudProjectSettingsDialog> cloudSettingsDialog_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
