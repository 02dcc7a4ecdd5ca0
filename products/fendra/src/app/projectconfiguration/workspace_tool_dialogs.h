#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projectconfiguration/cloud_project_settings_view_controller.h"
#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/popover_options.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <memory>

// The export screen and the portable installation tools of an open project, each in a modal popover that
// its cancel button closes. The installation tools (the application's manager) also feed the device list's
// strip and the configuration area's tool screen.
//
// Thread: main thread only.

class WorkspaceToolDialogs final {
public:
    // `services`, `cloudContext` and `popoverOptions` are the workspace's, read when a dialog opens;
    // `cloudErrors` (may be null) takes the export's upload failures. `alive` watches the workspace.
    WorkspaceToolDialogs(model::ProjectModel& model, const AppServices& services,
                         CloudErrorManager* cloudErrors, const CloudProjectSettingsContext& cloudContext,
                         const ui::UIPopoverOptions& popoverOptions,
                         DeviceManagementController& deviceManagement,
                         RootConfigurationController& configurationRoot, utils::AliveFlag::Watch alive);
    ~WorkspaceToolDialogs();

    WorkspaceToolDialogs(const WorkspaceToolDialogs&) = delete;
    WorkspaceToolDialogs& operator=(const WorkspaceToolDialogs&) = delete;

    void showExport();
    std::shared_ptr<ModalWorkflowBaseDialog> getExportDialog() const { return exportDialog_.lock(); }
    // The installation tools (null: none).
    void setInstallationTools(devicemanagement::PoeDeviceManager* tools);
    void showInstallationTools();
    std::shared_ptr<ModalWorkflowBaseDialog> getInstallationToolsDialog() const {
        return toolsDialog_.lock();
    }

private:
    // Presents the dialog in a modal popover of `size` whose cancel handler closes it; `slot` keeps the
    // popover while it lives.
    void presentClosableDialog(const std::shared_ptr<ModalWorkflowBaseDialog>& dialog, UISize size,
                               std::weak_ptr<ui::UIPopoverController_Deprecated>& slot);

    model::ProjectModel& model_;
    const AppServices& services_;
    CloudErrorManager* cloudErrors_ = nullptr;
    const CloudProjectSettingsContext& cloudContext_;
    const ui::UIPopoverOptions& popoverOptions_;
    DeviceManagementController& deviceManagement_;
    RootConfigurationController& configurationRoot_;
    utils::AliveFlag::Watch alive_;
    std::weak_ptr<ModalWorkflowBaseDialog> exportDialog_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> exportPopover_;
    devicemanagement::PoeDeviceManager* tools_ = nullptr;
    std::unique_ptr<UserSettingsKeys> toolKeys_;
    std::weak_ptr<ModalWorkflowBaseDialog> toolsDialog_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> toolsPopover_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
