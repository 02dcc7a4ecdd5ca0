// The project settings and the change-password dialog shown by a view manager on a headless window: the
// guided "Next" then "Done", Done writing the name and saving, Cancel changing nothing, an over-long name
// keeping Done disabled, the dialog's verdicts as the user types and a confirmed change after which only the
// new password opens the project. Goldens of both in English and the layout-test language.

#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_config_controller.h"
#include "projectconfiguration/project_config_controller_basic_setup.h"
#include "projectconfiguration/project_config_controller_general.h"
#include "projectconfiguration/project_password_change.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_dialog_golden_fixture.h"
#include "support/project_test_support.h"
#include "sys/keychain.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ProjectSettingsTest : public testing_support::fendra::ProjectDialogGoldenTest {
protected:
    UISize rootSize() const override { return {640, 860}; }

    void SetUp() override {
        ProjectDialogGoldenTest::SetUp();
        project::copyText(project->info_.location, u"Quay 4");
        ASSERT_TRUE(manager_->saveProject(*project, 0));
        projectId = project->info_.id;
    }
    void TearDown() override { ProjectDialogGoldenTest::TearDown(); }
    static void typeInto(ui::UITextField& field, const char16_t* text) { field.setText(text, true); }
    std::unique_ptr<project::Project> reopen(const char* password) {
        project.reset();
        return manager_->openProject(*manager_->findProject(projectId), password, nullptr);
    }

    sys::uuid_t projectId{};
};

TEST_F(ProjectSettingsTest, GuidedSetUpGoesNextThenDoneAndDoneSavesTheName) {
    auto settings =
        std::make_shared<ProjectConfigController>(*project, env.services(), ProjectConfigController::kGuided);
    int applied = 0;
    std::uint32_t changed = 0xFFFF;
    settings->onApplied = [&] { ++applied; };
    settings->onCameraDefaultsApplied = [&](std::uint32_t bits) { changed = bits; };
    settings->present();
    settle();
    ui::UIButton* done = settings->getDoneButton();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(std::u16string(done->getText().c_str()), u"Next");
    EXPECT_TRUE(done->isEnabled());
    settings->general().nameField->setText(u"Depot South", true);
    settings->pressDone();
    settle();
    EXPECT_EQ(settings->getSelectedIndex(), 1);
    EXPECT_EQ(std::u16string(done->getText().c_str()), u"Done");
    EXPECT_EQ(applied, 0);
    settings->selectTab(0, false);
    EXPECT_EQ(std::u16string(done->getText().c_str()), u"Next");
    settings->selectTab(1, false);
    settings->pressDone();
    settle();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(std::u16string(project->info_.label), u"Depot South");
    EXPECT_EQ(std::u16string(manager_->findProject(project->info_.id)->label), u"Depot South");
}

// The security section shows whether the password is remembered; forgetting it removes the keychain
// entry and shows the status of a password that must be typed.
TEST_F(ProjectSettingsTest, ForgettingTheRememberedPasswordRemovesItFromTheKeychain) {
    const std::string folder = env.appData();
    const std::u16string path = std::u16string(folder.begin(), folder.end()) + u"settings.keychain";
    std::unique_ptr<sys::Keychain, void (*)(sys::Keychain*)> keychain(
        sys::createKeychain(utils::defaultHeap(), path.c_str()), sys::destroyKeychain);
    ASSERT_NE(keychain, nullptr);
    const char16_t stored[] = u"Depot#Pass1";
    ASSERT_TRUE(
        keychain->write(&project->info_.id, sizeof project->info_.id, stored, sizeof stored, nullptr));
    AppServices services = env.services();
    services.keychain = keychain.get();
    auto settings =
        std::make_shared<ProjectConfigController>(*project, services, ProjectConfigController::kNormal);
    settings->present();
    settle();
    ProjectConfigControllerGeneral& general = settings->general();
    EXPECT_EQ(
        std::u16string(general.securityStatus->getText().c_str()),
        u"Currently, the project password is stored securely for automatic sign-in. No need to enter it "
        u"manually to open the project.");
    EXPECT_EQ(std::u16string(general.forgetPasswordButton->getText().c_str()), u"Forget password");
    ASSERT_TRUE(general.forgetPasswordButton->isEnabled());
    general.forgetPasswordButton->onClicked(general.forgetPasswordButton.get(), ui::UIEvent{});
    EXPECT_FALSE(hasRememberedPassword(*project, keychain.get()));
    EXPECT_EQ(std::u16string(general.securityStatus->getText().c_str()),
              u"Currently, the project password is not stored for automatic sign-in. You have to enter it "
              u"manually to open the project.");
    EXPECT_EQ(std::u16string(general.forgetPasswordButton->getText().c_str()), u"Auto-sign-in is disabled");
    EXPECT_FALSE(general.forgetPasswordButton->isEnabled());
    settings->pressCancel();
    settle();
}

TEST_F(ProjectSettingsTest, CancelChangesNothingAndAnOverlongNameKeepsDoneDisabled) {
    auto settings =
        std::make_shared<ProjectConfigController>(*project, env.services(), ProjectConfigController::kNormal);
    int applied = 0;
    settings->onApplied = [&] { ++applied; };
    settings->present();
    settle();
    ui::UIButton* done = settings->getDoneButton();
    EXPECT_EQ(std::u16string(done->getText().c_str()), u"Done");
    // A modal sheet from below, as every popover of an open project.
    ASSERT_NE(settings->getPopover(), nullptr);
    const ui::UIPopoverOptions& options = settings->getPopover()->getOptions();
    EXPECT_FLOAT_EQ(options.contentSize.width, 500);
    EXPECT_FLOAT_EQ(options.contentSize.height, 800);
    EXPECT_TRUE(options.modal);
    EXPECT_FLOAT_EQ(options.backgroundColor.a, 0);
    EXPECT_EQ(options.appearAnimation, 2);
    EXPECT_EQ(options.layoutMode, 1);
    const std::u16string longest(ProjectConfigControllerGeneral::kMaxTextLength, u'n');
    settings->general().nameField->setText((longest + u"x").c_str(), true);
    EXPECT_FALSE(done->isEnabled());
    settings->general().nameField->setText(longest.c_str(), true);
    EXPECT_TRUE(done->isEnabled());
    settings->general().locationField->setText((longest + u"y").c_str(), true);
    EXPECT_FALSE(done->isEnabled());
    settings->pressCancel();
    settle();
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(std::u16string(project->info_.label), u"Depot North");
    EXPECT_EQ(std::u16string(project->info_.location), u"Quay 4");
    // Opened on the camera defaults, the button reads "Done" at once.
    auto defaults = std::make_shared<ProjectConfigController>(*project, env.services(),
                                                              ProjectConfigController::kCameraDefaults);
    EXPECT_EQ(defaults->getSelectedIndex(), 1);
    EXPECT_EQ(std::u16string(defaults->getDoneButton()->getText().c_str()), u"Done");
}

TEST_F(ProjectSettingsTest, TheDialogFollowsTheTypingAndAConfirmedChangeReplacesThePassword) {
    auto dialog = std::make_shared<UIChangePasswordDialog>(*project, nullptr);
    int changed = 0;
    dialog->onPasswordChanged = [&] { ++changed; };
    dialog->show(false);
    settle();
    EXPECT_EQ(dialog->getState(), PasswordChangeState::EnterCurrent);
    EXPECT_FALSE(dialog->newField->isEnabled());
    EXPECT_FALSE(dialog->getButton(ui::UIDialog::DDB_OK)->isEnabled());
    typeInto(*dialog->currentField, u"Old#Pass2");
    EXPECT_EQ(dialog->getState(), PasswordChangeState::CurrentMismatch);
    EXPECT_FALSE(dialog->confirm());
    typeInto(*dialog->currentField, u"Old#Pass1");
    EXPECT_EQ(dialog->getState(), PasswordChangeState::EnterNew);
    EXPECT_TRUE(dialog->newField->isEnabled());
    typeInto(*dialog->newField, u"weak");
    EXPECT_EQ(dialog->getState(), PasswordChangeState::NewInvalid);
    typeInto(*dialog->newField, u"New#Pass22");
    typeInto(*dialog->repeatField, u"New#Pass22");
    typeInto(*dialog->hintField, u"was New#Pass22");
    EXPECT_EQ(dialog->getState(), PasswordChangeState::HintInvalid);
    EXPECT_FALSE(dialog->getButton(ui::UIDialog::DDB_OK)->isEnabled());
    typeInto(*dialog->hintField, u"the quay");
    EXPECT_EQ(dialog->getState(), PasswordChangeState::Valid);
    EXPECT_TRUE(dialog->getButton(ui::UIDialog::DDB_OK)->isEnabled());
    EXPECT_TRUE(dialog->confirm());
    settle();
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(reopen("Old#Pass1"), nullptr);
    std::unique_ptr<project::Project> opened = reopen("New#Pass22");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(std::u16string(opened->passwordHint), u"the quay");
}

TEST_P(ProjectSettingsTest, GuidedSettingsGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    auto settings =
        std::make_shared<ProjectConfigController>(*project, env.services(), ProjectConfigController::kGuided);
    settings->present();
    settle();
    expectViewGolden(*root, rootSize(), 1, (std::string("project_settings_") + GetParam().suffix).c_str());
    settings->pressCancel();
    settle();
}

TEST_P(ProjectSettingsTest, ChangePasswordWithAWrongCurrentPasswordGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    auto dialog = std::make_shared<UIChangePasswordDialog>(*project, nullptr);
    dialog->show(false);
    settle();
    typeInto(*dialog->currentField, u"Old#Pass2");
    settle();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("change_password_mismatch_") + GetParam().suffix).c_str());
    dialog->dismiss();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, ProjectSettingsTest,
                         ::testing::Values(testing_support::fendra::LanguageGoldenCase{"en-US", "en"},
                                           testing_support::fendra::LanguageGoldenCase{"xx-XX", "xx"}));

} // namespace
