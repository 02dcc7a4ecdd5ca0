// The cloud account dialog under a view manager on a headless window, with an account manager whose state
// the test sets and reports and a real cloud error manager and projects manager: the first page for each
// account state, the clean-up refusal of "Connect to Dropbox", the sign-in that turns the start page into
// the settings page, sign-in failures and sign-outs that drop the cloud errors, the "Disconnect" question
// while a project is not yet synchronised, and the errors that enable "Show errors". Goldens of both pages
// in English and the layout-test language.

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "cloud/dropbox_account_manager.h"
#include "projects/dropbox_settings_dialog.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projects_manager_impl.h"
#include "support/project_dialog_golden_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// An account whose state and details the test sets; it reports state changes to its listeners.
class ScriptedAccount final : public DropboxAccountManager {
public:
    void authorize(const DropboxAuthorizeOptions& options) override { authorizations.push_back(options); }
    void handleRedirectURL(const char*, std::uint32_t) override {}
    void cancelAuthorization() override { ++cancels; }
    void revokeAuthorizationToken(const char* token, bool signOut) override {
        revoked.emplace_back(token, signOut);
    }
    void setState(std::int32_t value) override { state = value; }
    std::int32_t getState() const override { return state; }
    void notifyListeners(const DropboxAccountEvent* event) override {
        const auto copy = listeners;
        for (const auto& [callback, userData] : copy) {
            callback(userData, event);
        }
    }
    const DropboxUserAccountInfo* getUserAccountInfo() override { return &info; }
    void restoreAccount(const DropboxUserAccountInfo&) override {}
    bool addListener(DropboxAccountListener callback, void* userData) override {
        listeners.emplace_back(callback, userData);
        return true;
    }
    void removeListener(DropboxAccountListener callback, void* userData) override {
        std::erase(listeners, std::make_pair(callback, userData));
    }
    void updateTokenRefresh(std::uint32_t) override {}
    bool isRenewing() const override { return false; }
    void reportTokenRejected(const char*) override {}

    void change(std::int32_t value) {
        state = value;
        DropboxAccountEvent event;
        event.state = value;
        notifyListeners(&event);
    }
    void signIn() {
        info.displayName = u"Site Team";
        info.email = u"team@example.test";
        info.accessToken = "access-7";
    }

    std::int32_t state = DAS_Disconnected;
    DropboxUserAccountInfo info;
    std::vector<DropboxAuthorizeOptions> authorizations;
    int cancels = 0;
    std::vector<std::pair<std::string, bool>> revoked;
    std::vector<std::pair<DropboxAccountListener, void*>> listeners;
};

class DropboxSettingsDialogTest : public testing_support::fendra::ProjectDialogGoldenTest {
protected:
    UISize rootSize() const override { return {700, 600}; }

    void SetUp() override {
        ProjectDialogGoldenTest::SetUp();
        errors = createCloudErrorManager(nullptr);
        ASSERT_TRUE(manager_->saveProject(*project, 0));
        listed = const_cast<project::ProjectInfo*>(manager_->findProject(project->info_.id));
        ASSERT_NE(listed, nullptr);
        realConnector = listed->connector;
        dropbox = std::make_unique<ConnectorFileSystem>(env.services(), project::PST_Dropbox, "dropbox",
                                                        manager_.get());
    }
    void TearDown() override {
        close();
        listed->connector = realConnector;
        ProjectDialogGoldenTest::TearDown();
        destroyCloudErrorManager(errors);
    }
    void open() {
        dialog = std::make_shared<DropboxSettingsDialog>(account, *errors, manager_.get());
        dialog->show(false);
        settle();
    }
    void close() {
        if (dialog) {
            dialog->dismiss();
            settle();
            dialog.reset();
        }
    }
    ui::UIViewController* top() const { return dialog->getTopViewController(); }
    void addError(std::int32_t code) {
        CloudErrorEntry entry;
        entry.code = code;
        errors->addError(entry);
    }
    static std::u16string text(ui::UILabel* label) { return label->getText().c_str(); }
    std::u16string cancelText() const {
        return dialog->getButton(ui::UIDialog::DDB_Cancel)->getText().c_str();
    }

    ScriptedAccount account;
    CloudErrorManager* errors = nullptr;
    project::ProjectInfo* listed = nullptr;
    IProjectStorageConnector* realConnector = nullptr;
    std::unique_ptr<ConnectorFileSystem> dropbox;
    std::shared_ptr<DropboxSettingsDialog> dialog;
};

TEST_F(DropboxSettingsDialogTest, TheAccountStateChoosesTheFirstPage) {
    enum class Page { Start, Settings, None };
    const struct {
        std::int32_t state;
        bool complete;
        Page page;
    } cases[] = {
        {DAS_Connected, true, Page::Settings},         {DAS_DisconnectingFailed, true, Page::Settings},
        {DAS_Authorized, true, Page::Settings},        {DAS_Authorized, false, Page::None},
        {DAS_Disconnected, false, Page::Start},        {DAS_WaitingForConfirmation, false, Page::Start},
        {DAS_AuthorizationFailed, false, Page::Start}, {DAS_ConnectionTimeout, false, Page::Start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        account.info = {};
        if (c.complete) {
            account.signIn();
        }
        account.state = c.state;
        open();
        const ui::UIViewController* expected = nullptr;
        if (c.page == Page::Start) {
            expected = dialog->getStartPage().get();
        } else if (c.page == Page::Settings) {
            expected = dialog->getSettingsPage().get();
        }
        EXPECT_EQ(top(), expected);
        if (c.page == Page::Settings) {
            // Failed disconnects and a signed-in account both count as connected.
            EXPECT_EQ(dialog->getSettingsPage()->getAccountState(), DAS_Connected);
            EXPECT_EQ(text(dialog->getSettingsPage()->getConnectionStateLabel()), u"Connected");
            EXPECT_TRUE(dialog->getSettingsPage()->getDisconnectButton()->isEnabled());
        }
        close();
    }
}

TEST_F(DropboxSettingsDialogTest, ConnectWaitsForTheCleanUpOfAnEarlierConnection) {
    listed->connector = dropbox.get();
    open();
    dialog->getStartPage()->connect();
    settle();
    auto* alert = dynamic_cast<ui::UIAlertDialog*>(dialog->getStartPage()->getAlert().get());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(account.authorizations.empty()) << "no sign-in while old Dropbox projects are listed";
    alert->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent{}, false);
    settle();

    listed->connector = realConnector;
    dialog->getStartPage()->connect();
    ASSERT_EQ(account.authorizations.size(), 1u);
    EXPECT_EQ(account.authorizations[0].forceReapprove, 1);
    EXPECT_EQ(account.authorizations[0].disableSignup, 0);
}

// Once "Connect to Dropbox" has opened the browser, the start page says where the sign-in stands, also
// when the dialog is opened again while it waits.
TEST_F(DropboxSettingsDialogTest, TheStartPageShowsTheSignInsState) {
    open();
    ui::UILabel* state = dialog->getStartPage()->getStateLabel();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isHidden()) << "no sign-in yet";
    dialog->getStartPage()->connect();
    ASSERT_EQ(account.authorizations.size(), 1u);
    const struct {
        std::int32_t state;
        const char16_t* shown;
    } steps[] = {
        {DAS_WaitingForConfirmation, u"Waiting for confirmation"},
        {DAS_ConnectionTimeout, u"Connection timeout"},
        {DAS_AuthorizationFailed, u"Authorization failed"},
        {DAS_WaitingForConfirmation, u"Waiting for confirmation"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        account.change(step.state);
        settle();
        EXPECT_FALSE(state->isHidden());
        EXPECT_EQ(text(state), step.shown);
    }
    close();
    EXPECT_EQ(account.cancels, 1) << "closing the dialog gives up the waiting sign-in";
    open();
    state = dialog->getStartPage()->getStateLabel();
    EXPECT_FALSE(state->isHidden());
    EXPECT_EQ(text(state), u"Waiting for confirmation");
    account.change(DAS_Disconnected);
    EXPECT_TRUE(state->isHidden());
}

TEST_F(DropboxSettingsDialogTest, ASignInShowsTheAccountAndASignOutGoesBackAndDropsTheErrors) {
    open();
    ASSERT_EQ(top(), dialog->getStartPage().get());
    // Signed in, but the account details are still on their way: nothing changes yet.
    account.change(DAS_Connected);
    settle();
    EXPECT_EQ(top(), dialog->getStartPage().get());
    account.signIn();
    account.change(DAS_Connected);
    settle();
    DropboxSettingsViewController& page = *dialog->getSettingsPage();
    ASSERT_EQ(top(), &page);
    EXPECT_EQ(cancelText(), u"Done");
    EXPECT_EQ(text(page.getAccountLabel()), u"Site Team");
    EXPECT_EQ(text(page.getEmailLabel()), u"team@example.test");
    EXPECT_EQ(text(page.getConnectionStateLabel()), u"Connected");

    // Each state shows its text; disconnecting disables the button until it failed.
    const struct {
        std::int32_t state;
        const char16_t* shown;
        bool disconnectEnabled;
    } states[] = {
        {DAS_Disconnecting, u"Is disconnecting...", false},
        {DAS_DisconnectingFailed, u"Disconnecting failed", true},
        {DAS_ConnectionTimeout, u"Connection timeout", true},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        account.change(s.state);
        EXPECT_EQ(text(page.getConnectionStateLabel()), s.shown);
        EXPECT_EQ(page.getDisconnectButton()->isEnabled(), s.disconnectEnabled);
    }

    addError(24);
    account.change(DAS_AuthorizationFailed);
    EXPECT_TRUE(errors->getErrors().empty()) << "a failed sign-in drops the cloud errors";
    EXPECT_EQ(text(page.getAccountLabel()), u"");
    addError(24);
    account.change(DAS_Disconnected);
    settle();
    EXPECT_TRUE(errors->getErrors().empty());
    EXPECT_EQ(top(), dialog->getStartPage().get()) << "signed out: back to the start page";
}

TEST_F(DropboxSettingsDialogTest, DisconnectAsksWhileAProjectIsNotYetSynchronised) {
    account.signIn();
    account.state = DAS_Connected;
    open();
    dialog->disconnect();
    ASSERT_EQ(account.revoked.size(), 1u) << "every project synchronised: no question";
    EXPECT_EQ(account.revoked[0], std::make_pair(std::string("access-7"), true));
    EXPECT_EQ(dialog->getAlert(), nullptr);

    listed->syncStatus = 2;
    dialog->disconnect();
    settle();
    auto* alert = dynamic_cast<ui::UIAlertDialog*>(dialog->getAlert().get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(std::u16string(alert->getButton(ui::UIDialog::DDB_OK)->getText().c_str()), u"Disconnect");
    EXPECT_EQ(account.revoked.size(), 1u);
    alert->handleButton(ui::UIDialog::DDB_Cancel, ui::UIEvent{}, false);
    settle();
    EXPECT_EQ(account.revoked.size(), 1u) << "Cancel only closes the question";
    ASSERT_TRUE(dialog->isShowing());

    dialog->disconnect();
    settle();
    alert = dynamic_cast<ui::UIAlertDialog*>(dialog->getAlert().get());
    ASSERT_NE(alert, nullptr);
    alert->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent{}, false);
    settle();
    EXPECT_EQ(account.revoked.size(), 2u);
    EXPECT_FALSE(dialog->isShowing()) << "a confirmed disconnect closes the dialog";
}

TEST_F(DropboxSettingsDialogTest, OnlyServiceAndFolderErrorsEnableShowErrors) {
    account.signIn();
    account.state = DAS_Connected;
    addError(9);
    addError(17);
    open();
    DropboxSettingsViewController& page = *dialog->getSettingsPage();
    EXPECT_FALSE(page.getShowErrorsButton()->isEnabled());
    EXPECT_EQ(text(page.getSyncStateLabel()), u"No errors");
    for (const std::int32_t code : {2, 16, 24, 31, 42}) {
        SCOPED_TRACE(code);
        errors->removeAllErrors();
        addError(code);
        EXPECT_TRUE(page.getShowErrorsButton()->isEnabled());
        EXPECT_EQ(text(page.getSyncStateLabel()), u"Errors");
    }
    page.getShowErrorsButton()->onClicked(page.getShowErrorsButton(), ui::UIEvent{});
    settle();
    EXPECT_EQ(top(), dialog->getErrorPage().get());
    // Removing the last listed error takes the list away.
    dialog->getErrorPage()->onAction(0);
    settle();
    EXPECT_TRUE(errors->getErrors().empty());
    EXPECT_EQ(top(), &page);
}

TEST_P(DropboxSettingsDialogTest, BothPagesGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    open();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("dropbox_settings_start_") + GetParam().suffix).c_str());
    close();
    account.signIn();
    account.state = DAS_Connected;
    addError(24);
    open();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("dropbox_settings_page_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, DropboxSettingsDialogTest,
                         ::testing::Values(testing_support::fendra::LanguageGoldenCase{"en-US", "en"},
                                           testing_support::fendra::LanguageGoldenCase{"xx-XX", "xx"}));

} // namespace
