#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <memory>

// Opens the picture set-up screen (the live view) of a camera from an open project: one screen for the
// project's life, pushed onto the workspace's navigation controller and connected to the camera. Its
// snapshots are filed with the selected camera of a regular project, and a variant write makes the project
// wait for the camera to restart.
//
// Thread: main thread only.

class WorkspaceLiveViewLauncher final {
public:
    // `screen` is the workspace, whose navigation controller the live view is pushed on.
    WorkspaceLiveViewLauncher(model::ProjectModel& model, const AppServices& services,
                              ui::UIViewController& screen);
    ~WorkspaceLiveViewLauncher();

    WorkspaceLiveViewLauncher(const WorkspaceLiveViewLauncher&) = delete;
    WorkspaceLiveViewLauncher& operator=(const WorkspaceLiveViewLauncher&) = delete;

    // Nothing without the application's camera and video services or a navigation controller.
    void showLiveView(const model::CameraAddress& address, const model::ImageSettingsOptions& options);
    LiveViewController* liveView() const { return liveView_.get(); }
    // As the workspace closes: files the live view's current picture while it is on top, and cuts the
    // screen (which may outlive the workspace on the navigation stack) off from the model.
    void leaveWorkspace();

private:
    // Files a live picture as a snapshot of the selected camera of a regular project.
    void storeLiveSnapshot(const LiveViewSnapshot& snapshot);
    // While the live view is on top: its current picture, filed before the project closes.
    void storeLiveViewFrameOnClose();

    model::ProjectModel& model_;
    const AppServices& services_;
    ui::UIViewController& screen_;
    std::unique_ptr<UserSettingsKeys> liveViewKeys_;
    std::shared_ptr<LiveViewController> liveView_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
