#include "projects/open_project_view_controller.h"

#include "common/hand_over.h"
#include "projectconfiguration/project_header_bar.h"
#include "projects/projects_manager.h"
#include "ui/drag_and_drop.h"
#include "ui/navigation_controller.h"
#include "ui/view_manager.h"

namespace {

constexpr float kOpenProjectBarHeight = 60;

ui::UINavigationController* openProjectNavigation() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? dynamic_cast<ui::UINavigationController*>(manager->getRootViewController())
                              : nullptr;
}

} // namespace

OpenProjectViewController::OpenProjectViewController(std::unique_ptr<project::Project> project,
                                                     bool openSettings, NotificationsManager* notifications)
    : project_(std::move(project)), openSettings_(openSettings), notifications_(notifications) {}

OpenProjectViewController::~OpenProjectViewController() {
    headerBar_.reset();
    project_.reset();
}

std::shared_ptr<ui::UIView> OpenProjectViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    headerBar_ = ui::makeSharedView<ProjectHeaderBar>("openpr48-1#ProjectHeaderBar", math::vec2{0, 0},
                                                      UISize{root->getSize().width, kOpenProjectBarHeight},
                                                      project_->info_, notifications_);
    headerBar_->build();
    const bool single = project_->type == project::Project::kAuxiliary;
    for (int index = single ? 2 : 0; index < 3; ++index) {
        headerBar_->setMenuItemVisible(index, true);
    }
    headerBar_->setTitle(project_->info_.label);
    headerBar_->onBackPressed = [this](ui::UINavigationBar*) {
        ui::UINavigationController* navigation = openProjectNavigation();
        if (navigation != nullptr && navigation->getTopViewController() == this) {
            navigation->popViewController(1);
        }
    };
    root->addChild(headerBar_);
    return root;
}

void OpenProjectViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (headerBar_) {
        headerBar_->setSize({size.width, headerBar_->getSize().height});
    }
}

void openProjectWorkspace(std::unique_ptr<project::Project> project, bool openSettings,
                          NotificationsManager* notifications) {
    ui::UINavigationController* navigation = openProjectNavigation();
    if (!project || navigation == nullptr) {
        return;
    }
    navigation->pushViewController(
        std::make_shared<OpenProjectViewController>(std::move(project), openSettings, notifications), 2,
        nullptr);
}

ProjectScreenContext makeProjectScreenContext(app::ApplicationServices* services, UserSettings* userSettings,
                                              ProjectsManager* projects,
                                              NotificationsManager* notifications) {
    ProjectScreenContext context;
    context.services = services;
    context.userSettings = userSettings;
    context.projects = projects;
    context.openWorkspace = [notifications](std::unique_ptr<project::Project> project, bool openSettings) {
        openProjectWorkspace(std::move(project), openSettings, notifications);
    };
    context.openSingleCamera = [projects, notifications] {
        if (projects != nullptr) {
            openProjectWorkspace(projects->getAuxiliaryProject(), false, notifications);
        }
    };
    return context;
}

std::string droppedProjectFile(void* dropData) {
    auto* drag = static_cast<ui::UIDragAndDropData*>(dropData);
    auto* files = drag != nullptr ? dynamic_cast<ui::UIDragAndDropDataURI*>(drag->payload.get()) : nullptr;
    if (files == nullptr) {
        return {};
    }
    for (const std::string& path : files->paths) {
        if (isProjectFile(path)) {
            return path.substr(0, 255);
        }
    }
    return {};
}
