// The Dropbox settings of an open project under a view manager on a headless window, over a project saved
// by a real projects manager whose listing is made to look kept in Dropbox: the progress and the errors
// row as the page appears, the synchronisation reported by notifications, the error list opened from the
// red status icon, switching off refused while Dropbox cannot be reached, the share notice that can be
// switched off, and "Done" after switching on. Goldens in English and the layout-test language.

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/file_sync_status_view.h"
#include "model/project_model_host.h"
#include "notificationsmanager/notifications_manager.h"
#include "projectconfiguration/cloud_project_settings_dialog.h"
#include "projectconfiguration/cloud_project_settings_view_controller.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projects_manager_impl.h"
#include "support/project_dialog_golden_fixture.h"
#include "support/project_test_support.h"
#include "support/view_search.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::findShownButton;

class SettingsKeys final : public model::IUserSettings {
public:
    bool hasKey(const sys::uuid_t& key) const override {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    void storeKey(const sys::uuid_t& key) override { keys.push_back(key); }
    bool syncCameraTimeWithConfiguration() const override { return false; }
    std::vector<sys::uuid_t> keys;
};

// Only the state is read by the settings.
class SignedInAccount final : public DropboxAccountManager {
public:
    void authorize(const DropboxAuthorizeOptions&) override {}
    void handleRedirectURL(const char*, std::uint32_t) override {}
    void cancelAuthorization() override {}
    void revokeAuthorizationToken(const char*, bool) override {}
    void setState(std::int32_t value) override { state = value; }
    std::int32_t getState() const override { return state; }
    void notifyListeners(const DropboxAccountEvent*) override {}
    const DropboxUserAccountInfo* getUserAccountInfo() override { return nullptr; }
    void restoreAccount(const DropboxUserAccountInfo&) override {}
    bool addListener(DropboxAccountListener, void*) override { return true; }
    void removeListener(DropboxAccountListener, void*) override {}
    void updateTokenRefresh(std::uint32_t) override {}
    bool isRenewing() const override { return false; }
    void reportTokenRejected(const char*) override {}
    std::int32_t state = DAS_Connected;
};

class CloudProjectSettingsTest : public testing_support::fendra::ProjectDialogGoldenTest {
protected:
    UISize rootSize() const override { return {700, 900}; }

    void SetUp() override {
        ProjectDialogGoldenTest::SetUp();
        errors = createCloudErrorManager(nullptr);
        ASSERT_TRUE(manager_->saveProject(*project, 0));
        listed = const_cast<project::ProjectInfo*>(manager_->findProject(project->info_.id));
        ASSERT_NE(listed, nullptr);
        realConnector = listed->connector;
        dropbox = std::make_unique<ConnectorFileSystem>(env.services(), project::PST_Dropbox, "dropbox",
                                                        manager_.get());
        context.errors = errors;
        context.notifications = &notifications;
        context.projects = manager_.get();
        context.settings = &keys;
        context.openWebPage = [this](const std::string& address) { opened.push_back(address); };
    }
    void TearDown() override {
        if (dialog) {
            dialog->dismiss();
            settle();
            dialog.reset();
        }
        listed->connector = realConnector;
        project->info_.connector = realConnector;
        ProjectDialogGoldenTest::TearDown();
        destroyCloudErrorManager(errors);
    }
    // Makes the listing (and the open record) look kept in Dropbox with `total` files, `pending` of them
    // still to transfer.
    void keepInDropbox(std::uint32_t total, std::int32_t pending, std::uint8_t share) {
        listed->connector = dropbox.get();
        project->info_.connector = dropbox.get();
        project->info_.storageType = project::PST_Dropbox;
        listed->syncItemCount = total;
        listed->syncPendingCount = pending;
        listed->shareState = share;
        project->info_.shareState = share;
    }
    CloudProjectSettingsViewController& open() {
        dialog = std::make_shared<CloudProjectSettingsDialog>(*project, context);
        dialog->show(false);
        settle();
        return *dialog->getSettingsPage();
    }
    void addError(std::int32_t code, const sys::uuid_t& owner) {
        CloudErrorEntry entry;
        entry.code = code;
        entry.projUUID = owner;
        errors->addError(entry);
    }
    static std::u16string text(ui::UILabel* label) { return label->getText().c_str(); }

    CloudErrorManager* errors = nullptr;
    NotificationsManager notifications;
    SettingsKeys keys;
    project::ProjectInfo* listed = nullptr;
    IProjectStorageConnector* realConnector = nullptr;
    std::unique_ptr<ConnectorFileSystem> dropbox;
    CloudProjectSettingsContext context;
    std::shared_ptr<CloudProjectSettingsDialog> dialog;
    std::vector<std::string> opened;
};

TEST_F(CloudProjectSettingsTest, TheProgressAndTheSynchronisationFollowTheProject) {
    keepInDropbox(10, 7, 1);
    CloudProjectSettingsViewController& page = open();
    EXPECT_EQ(text(page.getProgressLabel()), u"3 / 10");
    EXPECT_TRUE(page.isSynchronised());
    EXPECT_TRUE(page.getSwitch()->getCheckbox()->isChecked());
    dialog->dismiss();
    settle();

    // Two files both transferred: synchronised only once the project file and the database are reported.
    keepInDropbox(2, 0, 1);
    CloudProjectSettingsViewController& again = open();
    EXPECT_EQ(text(again.getProgressLabel()), u"2 / 2");
    EXPECT_FALSE(again.isSynchronised());
    SyncFileName file;
    file.fileType = 1;
    notifications.postNotification(NID_CloudJobStatus, &file);
    EXPECT_FALSE(again.isSynchronised());
    file.fileType = 5;
    notifications.postNotification(NID_CloudJobStatus, &file);
    EXPECT_TRUE(again.isSynchronised());
    EXPECT_TRUE(again.getRedownloadButton()->isEnabled());
    // A changed record of the project updates the count; another project's does not.
    listed->syncItemCount = 4;
    listed->syncPendingCount = 1;
    notifications.postNotification(NID_CloudProjectStateChanged, listed);
    EXPECT_EQ(text(again.getProgressLabel()), u"3 / 4");
    project::ProjectInfo other;
    other.syncItemCount = 9;
    notifications.postNotification(NID_CloudProjectStateChanged, &other);
    EXPECT_EQ(text(again.getProgressLabel()), u"3 / 4");
}

TEST_F(CloudProjectSettingsTest, ErrorsDecideTheErrorsRowTheSwitchAndTheButtons) {
    keepInDropbox(5, 0, 1);
    // A refused import alone does not block, but the project cannot be switched.
    addError(14, project->info_.id);
    CloudProjectSettingsViewController& page = open();
    EXPECT_FALSE(page.hasBlockingErrors());
    EXPECT_NE(text(page.getErrorsLabel()).find(u"No errors"), std::u16string::npos);
    EXPECT_FALSE(page.getSwitch()->getCheckbox()->isEnabled());
    EXPECT_FALSE(page.isShowErrorsVisible());

    // A second error blocks: red icon, "Show errors", both buttons disabled; the icon opens the list.
    addError(9, project->info_.id);
    settle();
    EXPECT_TRUE(page.hasBlockingErrors());
    EXPECT_NE(text(page.getErrorsLabel()).find(u"Errors"), std::u16string::npos);
    EXPECT_TRUE(page.isShowErrorsVisible());
    FileSyncStatusView& status = *page.getSwitch()->getStatusView();
    EXPECT_FALSE(status.isHidden());
    EXPECT_EQ(status.getState(), FileSyncStatusView::kError);
    EXPECT_TRUE(status.isTappable());
    EXPECT_FALSE(page.getShareButton()->isEnabled());
    EXPECT_FALSE(page.getRedownloadButton()->isEnabled());
    ASSERT_TRUE(page.getSwitch()->onStatusTap);
    page.getSwitch()->onStatusTap();
    settle();
    EXPECT_EQ(dialog->getTopViewController(), dialog->getErrorList().get());
    // The list goes back to the settings when its last error is gone.
    errors->removeProjectErrors(project->info_.id);
    settle();
    EXPECT_EQ(dialog->getTopViewController(), dialog->getSettingsPage().get());
}

TEST_F(CloudProjectSettingsTest, SwitchingOffIsRefusedWhileDropboxCannotBeReached) {
    keepInDropbox(5, 0, 1);
    addError(11, sys::uuid_t{{5, 5}});
    CloudProjectSettingsViewController& page = open();
    ui::UICheckbox& checkbox = *page.getSwitch()->getCheckbox();
    ASSERT_TRUE(checkbox.isChecked());
    checkbox.setChecked(false, true);
    settle();
    auto* alert = dynamic_cast<ui::UIAlertDialog*>(page.getAlert().get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(std::u16string(alert->getMessageBox()->getLabel()->getText().c_str())
                  .rfind(u"Dropbox is currently not reachable", 0),
              0u);
    EXPECT_EQ(alert->getButton(ui::UIDialog::DDB_OK), nullptr);
    ui::UIButton* cancel = alert->getButton(ui::UIDialog::DDB_Cancel).get();
    ASSERT_NE(cancel, nullptr);
    alert->handleButton(ui::UIDialog::DDB_Cancel, ui::UIEvent{}, false);
    settle();
    EXPECT_TRUE(checkbox.isChecked());
    EXPECT_EQ(project->info_.storageType, project::PST_Dropbox);
}

TEST_F(CloudProjectSettingsTest, TheShareNoticeCanBeSwitchedOffAndSwitchingOnEndsWithDone) {
    keepInDropbox(5, 0, 2);
    CloudProjectSettingsViewController& page = open();
    page.share();
    settle();
    auto* notice = dynamic_cast<ui::UIAlertDialog*>(page.getAlert().get());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(opened.empty());
    notice->getCheckbox()->setChecked(true, true);
    notice->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent{}, false);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://www.dropbox.com/home/VarnethKelvara/ProjectData/", 0), 0u);
    // The second share opens the page without the notice.
    page.share();
    settle();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(page.getAlert().get(), notice);
    dialog->dismiss();
    settle();

    // A local project switched on by a signed-in user: the switch waits, the dialog's button reads "Done".
    listed->connector = realConnector;
    project->info_.connector = realConnector;
    project->info_.storageType = project::PST_FileSystem;
    SignedInAccount account;
    context.account = &account;
    CloudProjectSettingsViewController& local = open();
    ui::UICheckbox& checkbox = *local.getSwitch()->getCheckbox();
    EXPECT_FALSE(checkbox.isChecked());
    checkbox.setChecked(true, true);
    settle();
    EXPECT_FALSE(checkbox.isEnabled());
    EXPECT_EQ(local.getSwitch()->getStatusView()->getState(), FileSyncStatusView::kBusy);
    EXPECT_EQ(std::u16string(dialog->getButton(ui::UIDialog::DDB_Cancel)->getText().c_str()), u"Done");
    dialog->dismiss();
    settle();
    dialog.reset();
}

// "Delete local version and download again", confirmed: the dialog goes and asks the Dropbox store for the
// project by its id; cancelled, it asks nothing.
TEST_F(CloudProjectSettingsTest, DownloadingAgainAsksTheStoreForTheProjectByItsId) {
    struct Store {
        static void onRemoveLocal(void* self, void* data) {
            static_cast<Store*>(self)->asked.push_back(*static_cast<const sys::uuid_t*>(data));
        }
        std::vector<sys::uuid_t> asked;
    } store;
    notifications.addObserver(&store, NID_CloudProjectRemoveLocal, &Store::onRemoveLocal);
    keepInDropbox(5, 0, 1);
    for (const bool confirm : {false, true}) {
        CloudProjectSettingsViewController& page = open();
        ui::UIButton* button = page.getRedownloadButton();
        ASSERT_TRUE(button->isEnabled());
        button->onClicked(button, ui::UIEvent{});
        settle();
        auto* alert = dynamic_cast<ui::UIAlertDialog*>(page.getAlert().get());
        ASSERT_NE(alert, nullptr);
        alert->handleButton(confirm ? ui::UIDialog::DDB_OK : ui::UIDialog::DDB_Cancel, ui::UIEvent{}, false);
        settle();
        EXPECT_EQ(store.asked.size(), confirm ? 1u : 0u);
        if (!confirm) {
            dialog->dismiss();
            settle();
        }
    }
    ASSERT_EQ(store.asked.size(), 1u);
    EXPECT_EQ(store.asked[0], project->info_.id);
    dialog.reset();
    notifications.removeObserver(&store);
}

TEST_P(CloudProjectSettingsTest, SettingsGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    keepInDropbox(10, 7, 1);
    // A fixed id, so that the identifier shown stays the same.
    const sys::uuid_t fixed{{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}};
    project->info_.id = fixed;
    listed->id = fixed;
    addError(9, fixed);
    addError(17, fixed);
    open();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("cloud_project_settings_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, CloudProjectSettingsTest,
                         ::testing::Values(testing_support::fendra::LanguageGoldenCase{"en-US", "en"},
                                           testing_support::fendra::LanguageGoldenCase{"xx-XX", "xx"}));

} // namespace
