#pragma once

#include "fendra_fwd.h"
#include "ui/dialog.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The cloud account dialog: connects the program to a Dropbox account and shows the connection and the
// synchronisation. Its navigation stack holds one page: the start page (not connected, "Connect to
// Dropbox"), the settings page (connected: account, e-mail, connection state, "Disconnect", errors) or the
// cloud error list. The dialog does no network work: the account manager signs in and out, the cloud error
// manager keeps the errors.
//
// Main thread only; the managers' events are expected there.

// The texts and colours of an account state in the connection row; false where the state changes neither.
struct DropboxStateText {
    ui::TextId textId = ui::TextId::Unknown;
    int corporateColor = 0;
};
bool dropboxStateText(std::int32_t state, DropboxStateText& out);
// Name and e-mail both known.
bool dropboxAccountComplete(DropboxAccountManager& account);

class DropboxStartViewController final : public ui::UIViewController {
public:
    static constexpr int kSignedIn = 1;
    static constexpr int kSignedOut = 2;

    DropboxStartViewController(DropboxAccountManager& account, ProjectsManager* projects);
    ~DropboxStartViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // "Connect to Dropbox".
    void connect();

    ui::UIButton* getConnectButton() const { return connectButton_.get(); }
    // The sign-in's state under the button; hidden while no sign-in runs.
    ui::UILabel* getStateLabel() const { return stateLabel_.get(); }
    const std::shared_ptr<ui::UIDialog>& getAlert() const { return alert_; }

    utils::FixedFunction<void(int)> eventHandler;

private:
    static void accountListener(void* userData, const DropboxAccountEvent* event);
    void unsubscribe();
    void showSignInState(std::int32_t state);

    std::shared_ptr<ui::UIImageView> brandImage_;
    std::shared_ptr<ui::UILabel> welcomeLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UILabel> startLabel_;
    std::shared_ptr<ui::UIButton> connectButton_;
    std::shared_ptr<ui::UILabel> stateLabel_;
    std::shared_ptr<ui::UIDialog> alert_;
    DropboxAccountManager& account_;
    ProjectsManager* projects_;
    bool listening_ = false;
};

class DropboxSettingsViewController final : public ui::UIViewController {
public:
    DropboxSettingsViewController(DropboxAccountManager& account, CloudErrorManager& errors);
    ~DropboxSettingsViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // Errors the user can act on here: those of the service and of the program's folders.
    bool hasListedErrors() const;

    ui::UILabel* getAccountLabel() const { return accountLabel_.get(); }
    ui::UILabel* getEmailLabel() const { return emailLabel_.get(); }
    ui::UILabel* getConnectionStateLabel() const { return connectionStateLabel_.get(); }
    ui::UILabel* getSyncStateLabel() const { return syncStateLabel_.get(); }
    ui::UIButton* getShowErrorsButton() const { return showErrorsButton_.get(); }
    ui::UIButton* getDisconnectButton() const { return disconnectButton_.get(); }
    std::int32_t getAccountState() const { return accountState_; }

    utils::FixedFunction<void(std::int32_t)> stateChangedHandler;
    utils::FixedFunction<void()> showErrorsHandler;
    utils::FixedFunction<void()> disconnectHandler;

private:
    static void accountListener(void* userData, const DropboxAccountEvent* event);
    static void errorListener(void* userData, const CloudErrorEvent* event);
    void unsubscribe();
    void fillAccount();
    void showState(std::int32_t state);
    void refreshSyncRow();

    std::shared_ptr<ui::UIImageView> providerImage_;
    std::shared_ptr<ui::UILabel> accountLabel_;
    std::shared_ptr<ui::UILabel> emailLabel_;
    std::shared_ptr<ui::UILabel> connectionStateLabel_;
    std::shared_ptr<ui::UILabel> syncStateLabel_;
    std::shared_ptr<ui::UIButton> showErrorsButton_;
    std::shared_ptr<ui::UIButton> disconnectButton_;
    DropboxAccountManager& account_;
    std::int32_t accountState_ = 4;
    CloudErrorManager& errors_;
    bool listening_ = false;
};

class DropboxSettingsDialog final : public ui::UIDialog {
public:
    static constexpr float kWidth = 600;
    static constexpr float kHeight = 480;

    DropboxSettingsDialog(DropboxAccountManager& account, CloudErrorManager& errors,
                          ProjectsManager* projects);
    ~DropboxSettingsDialog() override;

    void updateNavigationBar(ui::UIViewController* controller) override;
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;

    // "Disconnect": asks first while a project is not yet synchronised.
    void disconnect();

    const std::shared_ptr<DropboxStartViewController>& getStartPage() const { return startPage_; }
    const std::shared_ptr<DropboxSettingsViewController>& getSettingsPage() const { return settingsPage_; }
    const std::shared_ptr<CloudErrorViewController>& getErrorPage() const { return errorPage_; }
    const std::shared_ptr<ui::UIDialog>& getAlert() const { return alert_; }

private:
    void revoke();

    std::shared_ptr<DropboxStartViewController> startPage_;
    std::shared_ptr<DropboxSettingsViewController> settingsPage_;
    std::shared_ptr<CloudErrorViewController> errorPage_;
    std::shared_ptr<ui::UITextBox> messageTextBox_;
    std::shared_ptr<ui::UIDialog> alert_;
    DropboxAccountManager& account_;
    CloudErrorManager& errors_;
    ProjectsManager* projects_;
};
