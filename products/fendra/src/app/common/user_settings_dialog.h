#pragma once
// The application's settings dialog: the toolkit's settings dialog with the application's copyright line and
// support page, and rows of its own at the top of the form: the preferred live-video format and the update
// check ("Check for updates" and "Check now", only with an updater). OK writes "user.settings".
//
// Thread: main thread only.

#include "app/about/app_settings_dialog.h"
#include "app/app_fwd.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"

#include <memory>

class UserSettingsDialog : public app::AppSettingsDialog {
public:
    static constexpr float kHeight = 800;

    UserSettingsDialog(UserSettings& settings, app::ApplicationServices* services, app::AutoUpdater* updater,
                       int sections);
    ~UserSettingsDialog() override;

    void onUnloadView() override;
    void addCustomSettings(ui::UIFormView& form) override;
    void loadCustomSettings() override;
    void saveCustomSettings() override;

    // "Check now": a check the user asked for; with Ctrl held, the diagnostic check.
    void onCheckNow(const ui::UIEvent& event);

    const std::shared_ptr<ui::UIDropDownList>& getVideoFormatList() const { return videoFormat_; }
    const std::shared_ptr<ui::UICheckbox>& getUpdateCheckbox() const { return updateCheck_; }
    const std::shared_ptr<ui::UIButton>& getCheckNowButton() const { return checkNow_; }
    // The result of the last save of "user.settings".
    bool lastSaveSucceeded() const { return saved_; }

private:
    UserSettings& settings_;
    std::shared_ptr<ui::UIDropDownList> videoFormat_;
    app::AutoUpdater* updater_;
    std::shared_ptr<ui::UIButton> checkNow_;
    std::shared_ptr<ui::UICheckbox> updateCheck_;
    bool saved_ = true;
};
