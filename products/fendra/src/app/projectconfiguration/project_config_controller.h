#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projects/project.h"
#include "ui/tab_controller.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The project settings: a "Project settings" tab (name, location, password) and a "Camera defaults" tab,
// with Cancel and Done under them. The tabs edit copies; only Done writes them into the project record,
// saves the project, tells the workspace through its two callbacks and posts the settings-closed
// notification. In the guided mode of a new project the button reads "Next" on the first tab.
//
// Thread: main thread only.

class ProjectConfigController final : public ui::UITabController {
public:
    static constexpr std::int32_t kNormal = 1;
    static constexpr std::int32_t kGuided = 2;
    static constexpr std::int32_t kCameraDefaults = 3;

    ProjectConfigController(project::Project& project, const AppServices& services, std::int32_t mode);
    ~ProjectConfigController() override;

    void onTabViewLoaded(ui::UIView& root) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // Shows the settings in a modal popover of 500 x 800.
    void present();
    void pressDone();
    void pressCancel();

    ProjectConfigControllerGeneral& general() { return *general_; }
    ProjectConfigControllerBasicSetup& cameraDefaults() { return *defaults_; }
    // The popover the settings are shown in while presented.
    std::shared_ptr<ui::UIPopoverController_Deprecated> getPopover() const { return popover_.lock(); }
    ui::UIButton* getDoneButton() const { return done_.get(); }

    utils::FixedFunction<void()> onApplied;
    utils::FixedFunction<void(std::uint32_t changed)> onCameraDefaultsApplied;

private:
    void updateDoneTitle();
    void close();

    project::Project& project_;
    std::int32_t mode_;
    // Told when the settings were saved; null: nobody is.
    NotificationsManager* notifications_ = nullptr;
    std::shared_ptr<ProjectConfigControllerGeneral> general_;
    std::shared_ptr<ProjectConfigControllerBasicSetup> defaults_;
    std::shared_ptr<ui::UIButton> done_;
    std::shared_ptr<ui::UIButton> cancel_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> popover_;
};
