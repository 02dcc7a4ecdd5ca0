#pragma once

#include "common/app_services.h"
#include "common/network_issues_callout.h"
#include "projectconfiguration/project_settings_tab.h"
#include "projects/project.h"
#include "ui/form_view.h"
#include "ui/password_policy.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>
#include <vector>

// Thread: main thread only.

// The defaults that cameras take over when they are added: portal credentials, the three passwords, DHCP
// or a static address range with subnet, gateway and DNS server, and the time settings. The tab edits a
// copy; `applyToProject` writes it back. Read-only for a project that another account shares.
class ProjectConfigControllerBasicSetup final : public ProjectSettingsTab {
public:
    // The widest address range new cameras may take addresses from.
    static constexpr std::uint32_t kMaxRangeSize = 500;

    explicit ProjectConfigControllerBasicSetup(project::Project& project);
    ~ProjectConfigControllerBasicSetup() override;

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
