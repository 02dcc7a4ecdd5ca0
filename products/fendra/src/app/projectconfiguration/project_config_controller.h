#pragma once

#include "common/app_services.h"
#include "projects/project.h"
#include "ui/tab_controller.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The project settings: a "Project settings" tab (name, location, password) and a "Camera defaults" tab,
// with Cancel and Done under them. The tabs edit copies; only Done writes them into the project record,
// saves the project, tells the workspace through its two callbacks and posts the settings-closed
// notification. In the guided mode of a new project the button reads "Next" on the first tab.
//
// Thread: main thread only.

namespace ui {
class UIButton;
class UICheckbox;
class UIPopoverController_Deprecated;
class UILabel;
class UITextBox;
class UITextField;
} // namespace ui

// A tab of the settings: aligns its header with the other tab and reports whether its values are valid.
class ProjectSettingsTab : public ui::UIViewController, public ui::ITabSubController {
public:
    bool isValid() const { return valid_; }
    utils::FixedFunction<void(bool valid)> validityChanged;

protected:
    void setValid(bool valid);

private:
    bool valid_ = false;
};

class ProjectGeneralSettingsTab final : public ProjectSettingsTab {
public:
    static constexpr int kMaxTextLength = 128;

    ProjectGeneralSettingsTab(project::Project& project, const AppServices& services);
    ~ProjectGeneralSettingsTab() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    float getHeaderHeight(float width) override;
    void setHeaderHeight(float height) override;

    // Writes the name and the location into the project record.
    void applyToProject();
    void openChangePassword();
    void forgetPassword();

    std::shared_ptr<ui::UITextField> nameField;
    std::shared_ptr<ui::UITextField> locationField;
    std::shared_ptr<ui::UIButton> changePasswordButton;
    std::shared_ptr<ui::UIButton> forgetPasswordButton;

private:
    void validate();
    bool readOnly() const;

    project::Project& project_;
    AppServices services_;
    std::shared_ptr<ui::UITextBox> header_;
    std::shared_ptr<ui::UIView> form_;
    float headerHeight_ = 50;
};

class ProjectCameraDefaultsTab final : public ProjectSettingsTab {
public:
    explicit ProjectCameraDefaultsTab(project::Project& project);
    ~ProjectCameraDefaultsTab() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    float getHeaderHeight(float width) override;
    void setHeaderHeight(float height) override;

    // Writes the defaults into the project record; the network and time bits that changed.
    std::uint32_t applyToProject();

private:
    project::Project& project_;
    project::ProjectDefaults defaults_;
    std::shared_ptr<ui::UITextBox> header_;
    float headerHeight_ = 50;
};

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

    ProjectGeneralSettingsTab& general() { return *general_; }
    ProjectCameraDefaultsTab& cameraDefaults() { return *defaults_; }
    ui::UIButton* getDoneButton() const { return done_.get(); }

    utils::FixedFunction<void()> onApplied;
    utils::FixedFunction<void(std::uint32_t changed)> onCameraDefaultsApplied;

private:
    void updateDoneTitle();
    void close();

    project::Project& project_;
    std::int32_t mode_;
    std::shared_ptr<ProjectGeneralSettingsTab> general_;
    std::shared_ptr<ProjectCameraDefaultsTab> defaults_;
    std::shared_ptr<ui::UIButton> done_;
    std::shared_ptr<ui::UIButton> cancel_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> popover_;
};
