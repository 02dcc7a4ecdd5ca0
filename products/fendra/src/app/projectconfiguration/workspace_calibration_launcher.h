#pragma once

#include "calibration/calibration_fwd.h"
#include "common/app_services.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>
#include <string>

// Opens the calibration of the selected camera's video line from an open project: pushes the calibration's
// root screen onto the workspace's navigation controller with the camera and its calibration project file,
// and when the calibration finishes pops it and records the saved calibration project file with the
// project (its summary, and the camera's configuration read again).
//
// Thread: main thread only.

class WorkspaceCalibrationLauncher final {
public:
    // `screen` is the workspace, whose navigation controller the calibration is pushed on. `alive` watches
    // the workspace.
    WorkspaceCalibrationLauncher(model::ProjectModel& model, const AppServices& services,
                                 ui::UIViewController& screen, utils::AliveFlag::Watch alive);
    ~WorkspaceCalibrationLauncher();

    WorkspaceCalibrationLauncher(const WorkspaceCalibrationLauncher&) = delete;
    WorkspaceCalibrationLauncher& operator=(const WorkspaceCalibrationLauncher&) = delete;

    // See ProjectWorkspaceController::showCalibration.
    std::shared_ptr<CaRootViewController> showCalibration(std::uint32_t line);
    CaRootViewController* calibration() const { return calibration_.get(); }

private:
    void onCalibrationFinished(const CaProjectDataInfo* info);

    model::ProjectModel& model_;
    const AppServices& services_;
    ui::UIViewController& screen_;
    utils::AliveFlag::Watch alive_;
    std::unique_ptr<CaLaunchOptions> calibrationOptions_;
    std::shared_ptr<CaRootViewController> calibration_;
    sys::uuid_t calibrationDevice_{};
    std::uint32_t calibrationLine_ = 1;
    std::string calibrationSaved_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
