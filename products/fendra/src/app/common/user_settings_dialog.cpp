#include "common/user_settings_dialog.h"

#include "app/about/app_settings_values.h"
#include "app/platform/application_common.h"
#include "app/platform/autoupdater.h"
#include "app/settings/service_hosts.h"
#include "common/user_settings.h"
#include "sys/shell.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/event.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

// The maker's copyright line: a name, the same in every language.
constexpr char16_t kUserSettingsCopyright[] = u"\u00A9 2026 Varneth Systems";

void userSettingsSetHelp(ui::UIView& view, ui::TextId text) {
    ui::UIHelpAnnotation annotation;
    annotation.title = ui::localized(text);
    view.setHelpAnnotation(annotation);
}

app::AppSettingsDialogSetup userSettingsSetup(UserSettings& settings, app::ApplicationServices* services) {
    app::AppSettingsDialogSetup setup;
    setup.preferences = &settings.getPreferences();
    setup.decisions = &settings.getDictionary();
    setup.services = services;
    setup.height = UserSettingsDialog::kHeight;
    return setup;
}

} // namespace

UserSettingsDialog::UserSettingsDialog(UserSettings& settings, app::ApplicationServices* services,
                                       app::AutoUpdater* updater, int sections)
    : AppSettingsDialog(userSettingsSetup(settings, services), sections), settings_(settings),
      updater_(updater) {
    setCopyrightText(kUserSettingsCopyright);
    supportCallback = [services] {
        const app::ServiceHosts hosts = app::loadServiceHosts(services != nullptr ? services->io : nullptr);
        sys::shellOpen(
            app::makeSupportLink(hosts.supportHost.c_str(), "kv", "2.0", ui::getCurrentLanguageCode())
                .c_str());
    };
}

UserSettingsDialog::~UserSettingsDialog() = default;

void UserSettingsDialog::onUnloadView() {
    AppSettingsDialog::onUnloadView();
    videoFormat_.reset();
    checkNow_.reset();
    updateCheck_.reset();
}

void UserSettingsDialog::addCustomSettings(ui::UIFormView& form) {
    form.addSectionTitle(ui::localized(ui::TextId::LiveVideoSettings));
    const char16_t* formats[2] = {ui::localized(ui::TextId::Video),
                                  ui::localized(ui::TextId::SingleFrameJpeg)};
    videoFormat_ = form.addDropDownList(ui::localized(ui::TextId::PreferredVideoFormat), formats, 2, 0);
    for (int i = 0; i < 2; ++i) {
        videoFormat_->getItem(i)->setViewTag(i);
    }
    form.addSectionTitle(ui::localized(ui::TextId::GeneralSettings));
    if (updater_ == nullptr) {
        return;
    }
    updateCheck_ = form.addCheckbox(ui::localized(ui::TextId::CheckForUpdates));
    userSettingsSetHelp(*updateCheck_, ui::TextId::SelectCheckUpdatesAutomatically);
    checkNow_ = form.addButton(ui::localized(ui::TextId::CheckNow));
    ui::UIStyle::applyActionButtonStyle(checkNow_.get(), 1, nullptr);
    userSettingsSetHelp(*checkNow_, ui::TextId::TapToCheckForUpdates);
    checkNow_->onClicked = [this](ui::UIButton*, const ui::UIEvent& event) { onCheckNow(event); };
}

void UserSettingsDialog::loadCustomSettings() {
    if (videoFormat_) {
        videoFormat_->selectItemWithTag(settings_.getVideoFormat());
    }
    if (updateCheck_) {
        updateCheck_->setChecked(settings_.getPreferences().automaticChecks, false);
    }
}

void UserSettingsDialog::saveCustomSettings() {
    if (videoFormat_ && videoFormat_->getSelectedItem()) {
        settings_.getVideoFormat() =
            static_cast<std::uint16_t>(videoFormat_->getSelectedItem()->getViewTag());
    }
    if (updateCheck_) {
        settings_.getPreferences().automaticChecks = updateCheck_->isChecked();
    }
    saved_ = settings_.save();
}

void UserSettingsDialog::onCheckNow(const ui::UIEvent& event) {
    if (updater_ == nullptr) {
        return;
    }
    const bool control = (event.pointer.modifiers & ui::kModifierControl) != 0;
    updater_->checkNow(control ? app::UpdateCheckMode::Diagnostic : app::UpdateCheckMode::User);
}
