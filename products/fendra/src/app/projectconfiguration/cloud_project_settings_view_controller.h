#pragma once

#include "cloud/cloud_error_rows.h"
#include "fendra_fwd.h"
#include "projects/project.h"
#include "ui/dialog.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The page of the cloud project settings dialog: the synchronisation switch, its progress and errors, and
// the share and download-again buttons. It changes the project's requested storage and saves the project
// through the projects manager, posts and observes notifications and reads the account and error lists.
//
// Main thread only.

struct CloudProjectSettingsContext {
    // Required.
    CloudErrorManager* errors = nullptr;
    NotificationsManager* notifications = nullptr;
    DropboxAccountManager* account = nullptr;
    ProjectsManager* projects = nullptr;
    model::IUserSettings* settings = nullptr;
    // The Dropbox web site, ending in "/".
    std::string webBaseURL = "https://www.dropbox.com/";
    // Switching on without an account: opens the Dropbox account settings.
    std::function<void()> openAccountSettings;
    // Opens a web address with the desktop's handler (the shell by default).
    std::function<void(const std::string&)> openWebPage;
};

class CloudProjectSettingsViewController final : public ui::UIViewController {
public:
    static constexpr int kShowErrors = 0;
    static constexpr int kRedownload = 1;
    static constexpr int kSwitched = 2;

    // `project` is the open project's record, where the switch writes its requests.
    CloudProjectSettingsViewController(project::Project& project, const CloudProjectSettingsContext& context);
    ~CloudProjectSettingsViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    bool hasBlockingErrors() const;
    // The switch and the buttons, as the user works them.
    void switchChanged(bool on);
    void requestRedownload();
    void share();

    const std::shared_ptr<CloudSyncToggleButton>& getSwitch() const { return switch_; }
    ui::UIButton* getShareButton() const { return shareButton_.get(); }
    ui::UIButton* getRedownloadButton() const { return redownloadButton_.get(); }
    ui::UIButton* getShowErrorsButton() const { return showErrorsButton_.get(); }
    ui::UILabel* getProgressLabel() const { return progressLabel_.get(); }
    ui::UILabel* getErrorsLabel() const { return errorsLabel_.get(); }
    bool isShowErrorsVisible() const;
    bool isSynchronised() const { return projectFileSynced_ && databaseSynced_; }
    const std::shared_ptr<ui::UIDialog>& getAlert() const { return alert_; }

    utils::FixedFunction<void(int)> onPageEvent;

private:
    static void onFileSynced(void* observer, void* data);
    static void onProjectLeftCloud(void* observer, void* data);
    static void onProjectChanged(void* observer, void* data);
    static void accountListener(void* userData, const DropboxAccountEvent* event);
    static void errorListener(void* userData, const CloudErrorEvent* event);
    void onErrorsChanged(bool removed);
    void unsubscribe();
    const project::ProjectInfo* managerRecord() const;
    std::int32_t managerConnectorKind() const;
    bool ownsProject() const;
    void updateErrorsRow();
    void updateProgress(const project::ProjectInfo& info);
    void setButtonsEnabled(bool share, bool redownload);
    void setChecked(bool checked);
    void showAlert(std::shared_ptr<ui::UIDialog> alert);

    project::Project& project_;
    CloudProjectSettingsContext context_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<CloudSyncToggleButton> switch_;
    std::shared_ptr<ui::UIButton> shareButton_;
    std::shared_ptr<ui::UIButton> showErrorsButton_;
    std::shared_ptr<ui::UIButton> redownloadButton_;
    std::shared_ptr<ui::UILabel> progressLabel_;
    std::shared_ptr<ui::UILabel> errorsLabel_;
    std::shared_ptr<ui::UIDialog> alert_;
    ui::UIFormView::GroupHandle errorsGroup_{};
    bool signedIn_ = false;
    bool projectFileSynced_ = false;
    bool databaseSynced_ = false;
    bool listening_ = false;
};
