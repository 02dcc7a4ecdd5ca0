#include "root/project_screen_wiring.h"

#include "projectconfiguration/project_workspace_controller.h"
#include "projects/projects_manager.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager.h"

namespace {

ui::UINavigationController* projectScreenWiringNavigation() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? dynamic_cast<ui::UINavigationController*>(manager->getRootViewController())
                              : nullptr;
}

} // namespace

ProjectScreenContext makeProjectScreenContext(app::ApplicationServices* services, UserSettings* userSettings,
                                              ProjectsManager* projects, const AppServices& workspaceServices,
                                              CloudErrorManager* cloudErrors,
                                              const CloudProjectSettingsContext& cloud,
                                              std::shared_ptr<AddingDeviceScreens> addingScreens) {
    ProjectScreenContext context;
    context.services = services;
    context.userSettings = userSettings;
    context.projects = projects;
    context.openWorkspace = [workspaceServices, cloudErrors, cloud,
                             addingScreens](std::unique_ptr<project::Project> project, bool openSettings) {
        ui::UINavigationController* navigation = projectScreenWiringNavigation();
        if (!project || navigation == nullptr) {
            return;
        }
        std::shared_ptr<ProjectWorkspaceController> workspace = ProjectWorkspaceController::openProject(
            *navigation, std::move(project), openSettings, workspaceServices, cloudErrors);
        workspace->cloudContext = cloud;
        workspace->setAddingDeviceScreens(addingScreens);
    };
    context.openSingleCamera = [projects, open = context.openWorkspace] {
        if (projects != nullptr) {
            open(projects->getAuxiliaryProject(), false);
        }
    };
    return context;
}
