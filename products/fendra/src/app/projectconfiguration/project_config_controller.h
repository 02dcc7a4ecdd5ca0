#pragma once

#include "common/app_services.h"
#include "common/network_issues_callout.h"
#include "projects/project.h"
#include "ui/form_view.h"
#include "ui/password_policy.h"
#include "ui/tab_controller.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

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

// The defaults that cameras take over when they are added: portal credentials, the three passwords, DHCP
// or a static address range with subnet, gateway and DNS server, and the time settings. The tab edits a
// copy; `applyToProject` writes it back. Read-only for a project that another account shares.
class ProjectCameraDefaultsTab final : public ProjectSettingsTab {
public:
    // The widest address range new cameras may take addresses from.
    static constexpr std::uint32_t kMaxRangeSize = 500;

    explicit ProjectCameraDefaultsTab(project::Project& project);
    ~ProjectCameraDefaultsTab() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;
    float getHeaderHeight(float width) override;
    void setHeaderHeight(float height) override;

    // Writes the defaults into the project record; the network and time bits that changed.
    std::uint32_t applyToProject();

    const project::ProjectDefaults& getWorkingCopy() const { return defaults_; }
    // The text field registered under a parameter bit; null when there is none.
    ui::UITextField* field(std::uint32_t bit) const;
    bool isFieldValid(std::uint32_t bit) const;
    ui::UICheckbox* getDhcpBox() const { return dhcp_.get(); }
    ui::UICheckbox* getSyncTimeBox() const { return syncTime_.get(); }
    bool isNetworkGroupVisible() const;
    NetworkIssuesCallout* getCallout() const { return callout_.get(); }
    bool isReadOnly() const;

private:
    struct FieldEntry {
        std::uint32_t bit;
        std::shared_ptr<ui::UITextField> field;
        bool valid;
    };
    void registerField(std::uint32_t bit, const std::shared_ptr<ui::UITextField>& field);
    void loadValues();
    void fieldChanged(std::uint32_t bit);
    void rangeChanged(std::uint32_t bit);
    void refreshCallout();
    void autoFill(std::uint32_t bit);
    void setPresent(std::uint32_t bit, bool present);
    void markField(std::uint32_t bit, bool valid);
    void recomputeValidity();
    FieldEntry* findEntry(std::uint32_t bit);

    project::Project& project_;
    project::ProjectDefaults defaults_;
    std::shared_ptr<ui::UITextBox> header_;
    std::shared_ptr<ui::UIFormView> form_;
    ui::PasswordPolicyCheck passwords_[3];
    ui::UIFormTextFieldEntry email_;
    ui::UIFormTextFieldEntry portalPassword_;
    ui::UIFormTextFieldEntry subnet_;
    ui::UIFormTextFieldEntry gateway_;
    ui::UIFormTextFieldEntry dns_;
    ui::UIFormTextFieldEntry timeServer_;
    std::shared_ptr<ui::UITextField> rangeStart_;
    std::shared_ptr<ui::UITextField> rangeEnd_;
    std::shared_ptr<ui::UICheckbox> syncTime_;
    std::shared_ptr<ui::UICheckbox> dhcp_;
    std::shared_ptr<NetworkIssuesCallout> callout_;
    ui::UIFormView::GroupHandle dhcpGroup_{};
    std::vector<FieldEntry> fields_;
    bool rangeValid_ = true;
    bool loaded_ = false;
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
    std::shared_ptr<ProjectGeneralSettingsTab> general_;
    std::shared_ptr<ProjectCameraDefaultsTab> defaults_;
    std::shared_ptr<ui::UIButton> done_;
    std::shared_ptr<ui::UIButton> cancel_;
    std::weak_ptr<ui::UIPopoverController_Deprecated> popover_;
};
