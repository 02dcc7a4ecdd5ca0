#include "projectconfiguration/workspace_tool_dialogs.h"

#include "common/modalworkflowbasedialog.h"
#include "common/user_settings.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_devices_persistence_list_controller.h"
#include "export/export_root_controller.h"
#include "model/project_model.h"
#include "model/user_settings_keys.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "ui/popover_controller.h"

WorkspaceToolDialogs::WorkspaceToolDialogs(model::ProjectModel& model, const AppServices& services,
                                           CloudErrorManager* cloudErrors,
                                           const CloudProjectSettingsContext& cloudContext,
                                           const ui::UIPopoverOptions& popoverOptions,
                                           DeviceManagementController& deviceManagement,
                                           RootConfigurationController& configurationRoot,
                                           utils::AliveFlag::Watch alive)
    : model_(model), services_(services), cloudErrors_(cloudErrors), cloudContext_(cloudContext),
      popoverOptions_(popoverOptions), deviceManagement_(deviceManagement),
      configurationRoot_(configurationRoot), alive_(std::move(alive)) {}

WorkspaceToolDialogs::~WorkspaceToolDialogs() = default;

void WorkspaceToolDialogs::showExport() {
    KV_ASSERT_OWNER_THREAD(thread_);
    ExportScreenContext context = makeExportScreenContext(model_.getProject(), services_, cloudErrors_);
    context.openAccountSettings = cloudContext_.openAccountSettings;
    context.projects = cloudContext_.projects;
    auto root = std::make_shared<ExportRootController>(std::move(context));
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(root, 3, 1);
    exportDialog_ = dialog;
    presentClosableDialog(dialog, {800, 800}, exportPopover_);
}

void WorkspaceToolDialogs::presentClosableDialog(const std::shared_ptr<ModalWorkflowBaseDialog>& dialog,
                                                 UISize size,
                                                 std::weak_ptr<ui::UIPopoverController_Deprecated>& slot) {
    std::weak_ptr<ui::UIPopoverController_Deprecated>* popoverSlot = &slot;
    const utils::AliveFlag::Watch alive = alive_;
    dialog->cancelHandler = [alive, popoverSlot] {
        if (!alive.alive()) {
            return;
        }
        if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = popoverSlot->lock()) {
            popover->dismiss(1);
        }
    };
    const ui::UIPopoverOptions options = workspace::sizedPopoverOptions(popoverOptions_, size);
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(dialog, &options);
    slot = popover;
    popover->present(false);
}

void WorkspaceToolDialogs::setInstallationTools(devicemanagement::PoeDeviceManager* tools) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (tools_ != nullptr && tools_->configDelegate() == &configurationRoot_) {
        tools_->setConfigDelegate(nullptr);
    }
    tools_ = tools;
    deviceManagement_.setPoeDataSource(tools_);
    if (tools_ != nullptr) {
        if (!toolKeys_) {
            if (UserSettings* settings = services_.userSettings) {
                toolKeys_ = std::make_unique<UserSettingsKeys>(*settings);
            }
        }
        configurationRoot_.setPoeServices(services_.discovery, services_.mainQueue, toolKeys_.get());
        tools_->setConfigDelegate(&configurationRoot_);
    } else {
        configurationRoot_.setPoeDataSource(nullptr);
    }
}

void WorkspaceToolDialogs::showInstallationTools() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (tools_ == nullptr) {
        return;
    }
    auto list = std::make_shared<devicemanagement::PoeDevicesPersistenceListController>(tools_);
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(list, 3, 1);
    dialog->setBarResizing(ModalWorkflowBarResizing::Fit, 200);
    toolsDialog_ = dialog;
    presentClosableDialog(dialog, {500, 800}, toolsPopover_);
}
