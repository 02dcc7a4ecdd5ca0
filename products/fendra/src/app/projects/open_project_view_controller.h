#pragma once

#include "projects/project.h"
#include "projects/project_screen_context.h"
#include "ui/view_controller.h"

#include <memory>

// The screen of an open project until the project workspace takes its place: the project header bar with
// the project's name over an empty area. It owns the project record; going back pops the screen and with it
// closes the project. openProjectWorkspace is the one place through which the project screens open a
// project.
//
// Main thread only.

namespace app {
struct ApplicationServices;
}
class NotificationsManager;
class ProjectHeaderBar;

class OpenProjectViewController final : public ui::UIViewController {
public:
    OpenProjectViewController(std::unique_ptr<project::Project> project, bool openSettings,
                              NotificationsManager* notifications);
    ~OpenProjectViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;

    project::Project* getProject() const { return project_.get(); }
    bool opensSettings() const { return openSettings_; }
    ProjectHeaderBar* getHeaderBar() const { return headerBar_.get(); }

private:
    std::unique_ptr<project::Project> project_;
    bool openSettings_;
    NotificationsManager* notifications_;
    std::shared_ptr<ProjectHeaderBar> headerBar_;
};

// Pushes the screen of the project onto the root navigation controller; the record is dropped when there
// is no navigation.
void openProjectWorkspace(std::unique_ptr<project::Project> project, bool openSettings,
                          NotificationsManager* notifications);

// The context the application root hands to the start screen: the services, settings and projects manager,
// and the steps that open a project and the single-camera project.
ProjectScreenContext makeProjectScreenContext(app::ApplicationServices* services, UserSettings* userSettings,
                                              ProjectsManager* projects, NotificationsManager* notifications);
