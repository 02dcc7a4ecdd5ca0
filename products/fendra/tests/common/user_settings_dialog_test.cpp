// The application's settings dialog under a view manager on a headless window: its own rows above the
// toolkit's, "Check now" asking the updater (the diagnostic check with Ctrl held), the update check box and
// the video format saved into "user.settings" on OK and left alone by Cancel; and its view tree drawn in
// English and the layout-test language.

#include "common/user_settings_dialog.h"

#include "app/platform/application_common.h"
#include "app/platform/autoupdater.h"
#include "common/user_settings.h"
#include "io/io_manager_linux.h"
#include "support/managed_view_golden_fixture.h"
#include "support/temp_folder.h"
#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An updater that records the checks it is asked for.
struct UserSetDlgUpdater final : app::AutoUpdater {
    std::vector<app::UpdateCheckMode> checks;

    bool checkNow(app::UpdateCheckMode mode) override {
        checks.push_back(mode);
        return true;
    }
    bool isBusy() override { return false; }
    bool startUpdate() override { return false; }
    bool cancelDownload() override { return true; }
    void onCheckUpdateTimer() override {}
    void confirmAlert(app::UpdateAlert) override {}
    bool install() override { return false; }
    app::AutoUpdateInfo getUpdateInfo() const override { return {}; }
    void setUI(app::AutoUpdaterUI*) override {}
};

// "user.settings" in a temporary folder.
struct UserSetDlgWorld {
    UserSetDlgWorld()
        : io(utils::defaultHeap(), "kelvaratest", "Kelvara Test"),
          settings(folder.path() + "/user.settings", &io) {
        services.io = &io;
    }
    testing_support::TempFolder folder;
    io::IOManagerLinux io;
    UserSettings settings;
    app::ApplicationServices services;
};

constexpr int kUserSetDlgSections =
    app::AppSettingsDialog::kSectionUsageMode | app::AppSettingsDialog::kSectionDialogDecisions;

class UserSettingsDialogTest : public testing_support::ViewManagerFixture {
protected:
    ui::UIEvent at(ui::UIView& view, ui::UIPointerPhase phase, std::uint32_t modifiers) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        ui::UIEvent event =
            testing_support::mouseEvent(phase, x, y, x, y, phase == ui::UIPointerPhase::Up ? 2u : 0u);
        event.pointer.modifiers = modifiers;
        return event;
    }
    void click(ui::UIView& view, std::uint32_t modifiers = 0) {
        send(at(view, ui::UIPointerPhase::Down, modifiers));
        send(at(view, ui::UIPointerPhase::Up, modifiers));
        settleAnimations();
    }
    UserSetDlgWorld world;
};

TEST_F(UserSettingsDialogTest, CheckNowAsksTheUpdaterAndOkSavesTheOwnRowsIntoTheSettingsFile) {
    UserSetDlgUpdater updater;
    world.settings.getPreferences().automaticChecks = true;
    world.settings.getVideoFormat() = 1;
    auto dialog =
        std::make_shared<UserSettingsDialog>(world.settings, &world.services, &updater, kUserSetDlgSections);
    dialog->show(false);
    settleAnimations();
    ASSERT_TRUE(dialog->getCheckNowButton());
    EXPECT_TRUE(dialog->getUpdateCheckbox()->isChecked());
    EXPECT_EQ(dialog->getVideoFormatList()->getSelectedItem()->getViewTag(), 1);

    click(*dialog->getCheckNowButton());
    click(*dialog->getCheckNowButton(), ui::kModifierControl);
    EXPECT_EQ(updater.checks, (std::vector<app::UpdateCheckMode>{app::UpdateCheckMode::User,
                                                                 app::UpdateCheckMode::Diagnostic}));

    // Ticking the box starts no check; Cancel leaves the stored flag alone.
    click(*dialog->getUpdateCheckbox());
    EXPECT_FALSE(dialog->getUpdateCheckbox()->isChecked());
    EXPECT_EQ(updater.checks.size(), 2u);
    click(*dialog->getButton(ui::UIDialog::DDB_Cancel));
    EXPECT_TRUE(world.settings.getPreferences().automaticChecks);

    // OK writes the flag, the format and the base rows' usage mode into "user.settings".
    auto again =
        std::make_shared<UserSettingsDialog>(world.settings, &world.services, &updater, kUserSetDlgSections);
    again->show(false);
    settleAnimations();
    EXPECT_TRUE(again->getUpdateCheckbox()->isChecked());
    click(*again->getUpdateCheckbox());
    again->getVideoFormatList()->selectIndex(0);
    again->getUsageModeList()->selectIndex(1);
    click(*again->getButton(ui::UIDialog::DDB_OK));
    EXPECT_FALSE(again->isShowing());
    EXPECT_TRUE(again->lastSaveSucceeded());
    UserSettings reread(world.folder.path() + "/user.settings", &world.io);
    ASSERT_TRUE(reread.load());
    EXPECT_FALSE(reread.getPreferences().automaticChecks);
    EXPECT_EQ(reread.getVideoFormat(), 0);
    EXPECT_EQ(reread.getPreferences().usageMode, 1);
}

TEST_F(UserSettingsDialogTest, WithoutAnUpdaterTheGeneralSectionHasNoRows) {
    auto dialog =
        std::make_shared<UserSettingsDialog>(world.settings, &world.services, nullptr, kUserSetDlgSections);
    dialog->show(false);
    settleAnimations();
    EXPECT_FALSE(dialog->getCheckNowButton());
    EXPECT_FALSE(dialog->getUpdateCheckbox());
    // "General settings" is followed directly by the toolkit's network rows.
    const auto& rows = dialog->getForm()->getRows();
    const std::u16string general = ui::localized(ui::TextId::GeneralSettings);
    std::size_t at = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const auto& item : rows[i].items) {
            auto* label = dynamic_cast<ui::UILabel*>(item.view);
            if (label != nullptr && std::u16string(label->getText().c_str()) == general) {
                at = i;
            }
        }
    }
    ASSERT_LT(at + 1, rows.size());
    for (const auto& item : rows[at + 1].items) {
        EXPECT_EQ(dynamic_cast<ui::UICheckbox*>(item.view), nullptr);
        EXPECT_EQ(dynamic_cast<ui::UIButton*>(item.view), nullptr);
    }
}

struct UserSetDlgGoldenCase {
    const char* language;
    const char* golden;
};

class UserSettingsDialogGoldensTest : public testing_support::ManagedViewGoldenTest,
                                      public ::testing::WithParamInterface<UserSetDlgGoldenCase> {
protected:
    UISize rootSize() const override { return {600, 900}; }
};

TEST_P(UserSettingsDialogGoldensTest, TheProgramsRowsAboveTheToolkits) {
    ui::chooseUiLanguage(GetParam().language, false);
    UserSetDlgWorld world;
    UserSetDlgUpdater updater;
    auto dialog = std::make_shared<UserSettingsDialog>(world.settings, &world.services, &updater,
                                                       kUserSetDlgSections |
                                                           app::AppSettingsDialog::kSectionDateFormat);
    dialog->show(false);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Languages, UserSettingsDialogGoldensTest,
                         ::testing::Values(UserSetDlgGoldenCase{"en-US", "user_settings_dialog_en"},
                                           UserSetDlgGoldenCase{"xx-XX", "user_settings_dialog_xx"}));

} // namespace
