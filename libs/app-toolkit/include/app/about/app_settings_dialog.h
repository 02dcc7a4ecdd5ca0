#pragma once
// The application settings dialog: the network proxy (its mode and the fields of the manual and the PAC
// mode), the usage mode, the date and time format with the 24-hour clock, the reset of remembered dialog
// decisions and the reset of the certificate store.
// Flags choose the optional sections; a subclass adds its own rows at the top of the form. OK saves and
// closes; Cancel discards the edits, except for the two reset buttons, which act at once.
//
// Thread: main thread only.

#include "app/app_fwd.h"
#include "app/settings/proxy_settings.h"
#include "ui/dialog.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <memory>
#include <string>

namespace app {

struct AppSettingsDialogSetup {
    UserPreferences* preferences = nullptr;
    SettingsDictionary* decisions = nullptr; // may be absent
    ApplicationServices* services = nullptr;
    float height = 600;
};

class AppSettingsDialog : public ui::UIDialog {
public:
    static constexpr int kSectionUsageMode = 1;
    static constexpr int kSectionDateFormat = 2;
    static constexpr int kSectionDialogDecisions = 4;
    static constexpr int kSectionCertificates = 8;

    AppSettingsDialog(const AppSettingsDialogSetup& setup, int sections);
    ~AppSettingsDialog() override;

    void onUnloadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void buildContent(ui::UIView& container) override;
    // The header band: the copyright line with "Get support..." and "Show information..." at its right.
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // Rows of a subclass at the top of the form, filled at every appearance and written back by the save.
    virtual void addCustomSettings(ui::UIFormView& form) { (void)form; }
    virtual void loadCustomSettings() {}
    virtual void saveCustomSettings() {}

    // The OK handler before the dismissal.
    void save();

    // Before the view is loaded.
    void setCopyrightText(const char16_t* text) { copyright_ = text != nullptr ? text : u""; }
    // The about dialog in information mode with every document.
    void showInformation();
    // The support callback, or the default support page in the browser.
    void openSupportLink();

    // Replaces the default support link.
    utils::FixedFunction<void()> supportCallback;
    // Called by the save with the preferences.
    utils::FixedFunction<void(UserPreferences&)> settingsChanged;

    const ProxyRecord& getProxyCopy() const { return proxy_; }
    const std::shared_ptr<ui::UIFormView>& getForm() const { return form_; }
    const std::shared_ptr<ui::UIDropDownList>& getProxyList() const { return proxyList_; }
    const std::shared_ptr<ui::UIDropDownList>& getUsageModeList() const { return usageModeList_; }
    const std::shared_ptr<ui::UIDropDownList>& getDateFormatList() const { return dateFormatList_; }
    const std::shared_ptr<ui::UICheckbox>& getClockCheckbox() const { return clockCheckbox_; }
    const std::shared_ptr<ui::UIButton>& getResetButton() const { return resetButton_; }
    const std::shared_ptr<ui::UIButton>& getClearCertificatesButton() const { return clearButton_; }
    const std::shared_ptr<ui::UIButton>& getInformationButton() const { return infoButton_; }
    const std::shared_ptr<ui::UIButton>& getSupportButton() const { return supportButton_; }
    const std::shared_ptr<ui::UILabel>& getCopyrightLabel() const { return copyrightLabel_; }
    ui::UIFormView::GroupHandle getManualGroup() const { return manualGroup_; }
    ui::UIFormView::GroupHandle getAutoConfigGroup() const { return pacGroup_; }

private:
    void addProxyRows(ui::UIFormView& form);
    void onProxyModeChanged(std::uint32_t code);
    void markNoHiddenDialogs();
    void addDateFormatRows(ui::UIFormView& form);
    void onDateFormatChanged(int locale);
    void saveDateFormat();
    // "Changes will only take effect after restarting the app.", once per appearance.
    void showRestartNotice();
    void copyProxyFromServices();

    UserPreferences* preferences_;
    SettingsDictionary* decisions_;
    ApplicationServices* services_;
    int sections_;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UIDropDownList> proxyList_;
    std::shared_ptr<ui::UIDropDownList> usageModeList_;
    std::shared_ptr<ui::UIButton> resetButton_;
    std::shared_ptr<ui::UIButton> clearButton_;
    std::shared_ptr<ui::UIDropDownList> dateFormatList_;
    std::shared_ptr<ui::UICheckbox> clockCheckbox_;
    bool restartNoticeShown_ = false;
    // The 24-hour clock follows the locale's convention (no explicit choice is stored).
    bool followLocale_ = true;
    // Set while the controls are filled from the settings: their callbacks do nothing then.
    bool loading_ = false;
    ui::UIFormView::GroupHandle manualGroup_{};
    ui::UIFormView::GroupHandle pacGroup_{};
    ProxyRecord proxy_;
    std::u16string copyright_;
    std::shared_ptr<ui::UIView> header_;
    std::shared_ptr<ui::UILabel> copyrightLabel_;
    std::shared_ptr<ui::UIButton> supportButton_;
    std::shared_ptr<ui::UIButton> infoButton_;
    float widestButtonText_ = 0;
};

} // namespace app
