// The application settings dialog shown through the real view manager and driven through its event
// dispatch: the proxy mode choosing its group of fields, a typed port, the reset of dialog decisions acting
// at once, and OK saving into the services' proxy settings and the preferences; and its view tree drawn in
// English and the layout-test language.

#include "app/about/app_settings_dialog.h"

#include "app/platform/application_common.h"
#include "app/settings/settings_dictionary.h"
#include "app/settings/user_preferences.h"
#include "io/io_manager_linux.h"
#include "support/managed_view_golden_fixture.h"
#include "support/temp_folder.h"
#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "sys/uuid.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/date_format.h"
#include "ui/drop_down_list.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The services with proxy settings in a temporary folder, the preferences and one remembered decision.
struct AppSetDlgWorld {
    AppSetDlgWorld()
        : io(utils::defaultHeap(), "kelvaratest", "Kelvara Test"),
          proxy(folder.path() + "/app.settings", &io) {
        services.io = &io;
        services.proxySettings = &proxy;
        sys::uuid_t key{};
        sys::generateUUID(&key);
        decisions.set(key, "1");
        setup = {&preferences, &decisions, &services, 780};
    }
    testing_support::TempFolder folder;
    io::IOManagerLinux io;
    app::ProxySettings proxy;
    app::ApplicationServices services;
    app::UserPreferences preferences;
    app::SettingsDictionary decisions;
    app::AppSettingsDialogSetup setup;
};

constexpr int kAppSetDlgSections = app::AppSettingsDialog::kSectionUsageMode |
                                   app::AppSettingsDialog::kSectionDialogDecisions |
                                   app::AppSettingsDialog::kSectionCertificates;

class AppSettingsDialogTest : public testing_support::ViewManagerFixture {
protected:
    void click(ui::UIView& view) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        press(x, y);
        release(x, y);
        settleAnimations();
    }
    void type(const char16_t* text) {
        for (const char16_t* c = text; *c != 0; ++c) {
            send(ui::UIEvent::makeCharacter(ui::UET_Character, *c));
        }
    }
    AppSetDlgWorld world;
};

TEST_F(AppSettingsDialogTest, ProxyModeResetAndSaveOnOk) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(world.setup, kAppSetDlgSections);
    int changed = 0;
    dialog->settingsChanged = [&changed](app::UserPreferences&) { ++changed; };
    dialog->show(false);
    settleAnimations();
    auto& form = *dialog->getForm();
    EXPECT_FALSE(form.isGroupVisible(dialog->getManualGroup())); // "Use system settings" shows no field
    EXPECT_FALSE(form.isGroupVisible(dialog->getAutoConfigGroup()));

    // The reset acts at once.
    click(*dialog->getResetButton());
    EXPECT_TRUE(world.decisions.isEmpty());
    EXPECT_FALSE(dialog->getResetButton()->isEnabled());

    dialog->getProxyList()->selectIndex(3); // "Manual"
    settleAnimations();
    EXPECT_TRUE(form.isGroupVisible(dialog->getManualGroup()));
    EXPECT_FALSE(form.isGroupVisible(dialog->getAutoConfigGroup()));
    dialog->getProxyList()->selectIndex(4); // "PAC"
    settleAnimations();
    EXPECT_FALSE(form.isGroupVisible(dialog->getManualGroup()));
    EXPECT_TRUE(form.isGroupVisible(dialog->getAutoConfigGroup()));
    dialog->getProxyList()->selectIndex(3);
    settleAnimations();

    // The port field: the second text field of the form.
    std::vector<ui::UITextField*> fields;
    for (const auto& row : form.getRows()) {
        for (const auto& item : row.items) {
            if (auto* field = dynamic_cast<ui::UITextField*>(item.view)) {
                fields.push_back(field);
            }
        }
    }
    ASSERT_GE(fields.size(), 2u);
    fields[1]->setText(u"", false);
    click(*fields[1]);
    type(u"80a12345");
    EXPECT_EQ(std::u16string(fields[1]->getText()), u"80a12"); // at most five characters
    EXPECT_EQ(dialog->getProxyCopy().port, 80);

    dialog->getUsageModeList()->selectIndex(2);
    click(*dialog->getButton(ui::UIDialog::DDB_OK));
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(world.preferences.usageMode, 2);
    app::ProxySettings reread(world.folder.path() + "/app.settings", &world.io);
    EXPECT_EQ(reread.record().mode, app::ProxyRecord::kManual);
    EXPECT_EQ(reread.record().port, 80);
}

TEST_F(AppSettingsDialogTest, CancelKeepsTheSettingsButNotTheDecisions) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(world.setup, kAppSetDlgSections);
    dialog->show(false);
    settleAnimations();
    dialog->getProxyList()->selectIndex(0); // "Off"
    click(*dialog->getResetButton());
    click(*dialog->getButton(ui::UIDialog::DDB_Cancel));
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(world.proxy.record().mode, app::ProxyRecord::kSystem);
    EXPECT_TRUE(world.decisions.isEmpty());
}

TEST_F(AppSettingsDialogTest, HeaderButtonsOpenSupportAndTheInformation) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(world.setup, kAppSetDlgSections);
    dialog->setCopyrightText(u"Copyright 2026 Kelvara");
    int support = 0;
    dialog->supportCallback = [&support] { ++support; };
    dialog->show(false);
    settleAnimations();
    EXPECT_EQ(std::u16string(dialog->getCopyrightLabel()->getText().c_str()), u"Copyright 2026 Kelvara");
    click(*dialog->getSupportButton());
    EXPECT_EQ(support, 1);
    const std::size_t layers = manager->getModalLayer()->getChildren().size();
    click(*dialog->getInformationButton());
    EXPECT_GT(manager->getModalLayer()->getChildren().size(), layers); // the about dialog above the settings
}

std::u16string appSetDlgHelp(const ui::UIView& view) {
    ui::UIHelpAnnotation annotation;
    return view.getHelpAnnotations(&annotation, 1) == 1 && annotation.title != nullptr ? annotation.title
                                                                                       : u"";
}

// The date-format locale and clock of the process, set back after each case.
class AppSettingsDateFormatTest : public AppSettingsDialogTest {
protected:
    void SetUp() override {
        AppSettingsDialogTest::SetUp();
        setenv("LC_ALL", "en_US.UTF-8", 1);
        locale = ui::getDateLocale();
        use24Hour = ui::getUse24Hour();
        ui::setDateLocaleIndex(ui::matchDateLocale("en-US"));
        ui::setUse24Hour(false);
    }
    void TearDown() override {
        ui::setDateLocaleIndex(locale);
        ui::setUse24Hour(use24Hour);
        unsetenv("LC_ALL");
        AppSettingsDialogTest::TearDown();
    }
    // Alerts above the settings dialog.
    std::size_t modalCount() { return manager->getModalLayer()->getChildren().size(); }

    int locale = 0;
    bool use24Hour = false;
};

// A new date format presets the clock box to that locale's convention and tells once that a restart is
// needed; OK stores the locale's code and the explicit clock choice, and makes both current.
TEST_F(AppSettingsDateFormatTest, ANewFormatAndTheClockAskForARestartOnceAndAreSavedOnOk) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(
        world.setup, kAppSetDlgSections | app::AppSettingsDialog::kSectionDateFormat);
    dialog->show(false);
    settleAnimations();
    ASSERT_TRUE(dialog->getDateFormatList());
    auto& clock = *dialog->getClockCheckbox();
    EXPECT_FALSE(clock.isChecked());
    EXPECT_EQ(appSetDlgHelp(clock), ui::localized(ui::TextId::SelectBoxSwitch24HourTimeFormat));
    EXPECT_EQ(appSetDlgHelp(*dialog->getClearCertificatesButton()),
              ui::localized(ui::TextId::RemovePreviouslyAccepted));
    EXPECT_EQ(appSetDlgHelp(*dialog->getResetButton()), ui::localized(ui::TextId::DialogsHiddenShownAgain));
    const std::size_t before = modalCount();

    const int german = ui::matchDateLocale("de-DE");
    dialog->getDateFormatList()->selectItemWithTag(german);
    settleAnimations();
    // The current format is the system's: the box shows the system's clock, which follows the locale.
    EXPECT_FALSE(clock.isChecked());
    EXPECT_GT(modalCount(), before) << "the restart notice";
    key(ui::UET_KeyDown, ui::UIKeyCode::Enter); // its OK
    key(ui::UET_KeyUp, ui::UIKeyCode::Enter);
    settleAnimations();
    ASSERT_EQ(modalCount(), before);
    click(clock);
    EXPECT_TRUE(clock.isChecked());
    EXPECT_EQ(modalCount(), before) << "shown once while the dialog stays open";

    click(*dialog->getButton(ui::UIDialog::DDB_OK));
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_STREQ(world.preferences.dateLocale, "de-DE");
    EXPECT_EQ(world.preferences.clockFormat, 2);
    EXPECT_EQ(ui::getDateLocale(), german);
    EXPECT_TRUE(ui::getUse24Hour());

    // The next appearance shows what is current; the system's format again stores no name, and an untouched
    // clock box stores no explicit choice.
    auto again = std::make_shared<app::AppSettingsDialog>(
        world.setup, kAppSetDlgSections | app::AppSettingsDialog::kSectionDateFormat);
    world.preferences.clockFormat = 0;
    again->show(false);
    settleAnimations();
    EXPECT_EQ(again->getDateFormatList()->getSelectedItem()->getViewTag(), german);
    EXPECT_TRUE(again->getClockCheckbox()->isChecked());
    again->getDateFormatList()->selectItemWithTag(ui::matchDateLocale("en-US"));
    settleAnimations();
    EXPECT_FALSE(again->getClockCheckbox()->isChecked()) << "en-US's own convention";
    key(ui::UET_KeyDown, ui::UIKeyCode::Enter);
    key(ui::UET_KeyUp, ui::UIKeyCode::Enter);
    settleAnimations();
    click(*again->getButton(ui::UIDialog::DDB_OK));
    EXPECT_STREQ(world.preferences.dateLocale, "");
    EXPECT_EQ(world.preferences.clockFormat, 1) << "preset by the new format: an explicit 12-hour choice";
}

// After "Reset" the button is disabled and its help says that no dialog is hidden.
TEST_F(AppSettingsDialogTest, TheResetButtonsHelpSaysWhenNoDialogIsHidden) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(world.setup, kAppSetDlgSections);
    dialog->show(false);
    settleAnimations();
    click(*dialog->getResetButton());
    EXPECT_FALSE(dialog->getResetButton()->isEnabled());
    EXPECT_EQ(appSetDlgHelp(*dialog->getResetButton()),
              ui::localized(ui::TextId::YouHaveNotHiddenAnyDialogsYet));
}

struct AppSetDlgGoldenCase {
    const char* language;
    const char* golden;
};

class AppSettingsDialogGoldensTest : public testing_support::ManagedViewGoldenTest,
                                     public ::testing::WithParamInterface<AppSetDlgGoldenCase> {
protected:
    UISize rootSize() const override { return {600, 860}; }
};

TEST_P(AppSettingsDialogGoldensTest, ManualProxy) {
    ui::chooseUiLanguage(GetParam().language, false);
    AppSetDlgWorld world;
    world.proxy.record().mode = app::ProxyRecord::kManual;
    auto dialog = std::make_shared<app::AppSettingsDialog>(world.setup, kAppSetDlgSections);
    dialog->setCopyrightText(u"Copyright 2026 Kelvara");
    dialog->show(false);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Languages, AppSettingsDialogGoldensTest,
                         ::testing::Values(AppSetDlgGoldenCase{"en-US", "app_settings_dialog_en"},
                                           AppSetDlgGoldenCase{"xx-XX", "app_settings_dialog_xx"}));

} // namespace
