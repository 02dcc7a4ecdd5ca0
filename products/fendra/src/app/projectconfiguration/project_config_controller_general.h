#pragma once

#include "common/app_services.h"
#include "projectconfiguration/project_settings_tab.h"
#include "projects/project.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

// The "Project settings" tab: the project's name and location, and its password (change it, or forget the
// remembered one). Read-only for a project that another account shares.
//
// Thread: main thread only.

class ProjectConfigControllerGeneral final : public ProjectSettingsTab {
public:
    static constexpr int kMaxTextLength = 128;

    ProjectConfigControllerGeneral(project::Project& project, const AppServices& services);
    ~ProjectConfigControllerGeneral() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    float getHeaderHeight(float width) override;
    void setHeaderHeight(float height) override;

    // Writes the name and the location into the project record.
    void applyGeneralToProject();
    void openChangePassword();
    void forgetPassword();

    std::shared_ptr<ui::UITextField> nameField;
    std::shared_ptr<ui::UITextField> locationField;
    std::shared_ptr<ui::UIButton> changePasswordButton;
    std::shared_ptr<ui::UIButton> forgetPasswordButton;
    std::shared_ptr<ui::UILabel> securityStatus;

private:
    // Name, location and the password's sign-in status from the project record and the keychain.
    void load();
    void showSignInStatus(bool remembered);
    void validate();
    bool readOnly() const;

    project::Project& project_;
    AppServices services_;
    std::shared_ptr<ui::UITextBox> header_;
    std::shared_ptr<ui::UIFormView> form_;
    float headerHeight_ = 50;
};
